/*
 * Serves history, quotes, a connection test and resampled history for the broker hub, each
 * starting from openalgo_payload and calling post_json_url. History requests turn a day count and
 * an optional 'before' instant into calendar dates, accept several row and envelope shapes from
 * the hub, convert each row to a bar and normalise the series. Quote lists try one multi-quote
 * call and fall back to one call per symbol, keeping per-symbol failures as error rows. Other
 * intervals go to resampled together with OPENALGO_NATIVE, openalgo_history and india_offset,
 * which sets the Indian trading grid.
 */
#include "sources/openalgo_market_data.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "candles/interval.hpp"
#include "candles/normalise.hpp"
#include "candles/numbers.hpp"
#include "candles/resample.hpp"
#include "candles/timestamp.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "sources/openalgo_client.hpp"

// Resampling builds other timeframes from these; "1d" is sent to the hub as "D".
const std::vector<std::string> OPENALGO_NATIVE = {"1m", "3m", "5m", "15m", "30m", "1h", "4h", "1d"};

namespace {

constexpr double QUOTE_TIMEOUT = 18;
// History calls get a longer timeout than the 18 s used for quotes and pings.
constexpr double HISTORY_TIMEOUT = 30;
// Only the first 50 entries of a quote list are examined, whether valid or not.
constexpr size_t MAX_QUOTE_SYMBOLS = 50;
// India Standard Time leads UTC by 5 h 30 min; the cash market opens at 09:15 India time,
// which is 03:45 UTC.
constexpr int64_t INDIA_MIDNIGHT_SHIFT = 19800;
constexpr int64_t INDIA_OPEN_SHIFT = -13500;
constexpr int64_t DAY = 86400;

std::string hub_symbol(const json::Value& body) {
  // A missing symbol falls back to NIFTY and then goes through the same cleaning as user symbols.
  return clean_hub_symbol(json::Value(json::field_text(body, "symbol", "NIFTY")));
}

std::string hub_exchange(const json::Value& body) {
  // A missing exchange means NSE.
  return clean_hub_exchange(json::Value(json::field_text(body, "exchange", "NSE")));
}

json::Value object_or_empty(const json::Value& value) {
  // Lets later field reads work on an object even when the hub sent none.
  return value.is_object() ? value : json::Value::object();
}

int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::year_month_day local_date(std::time_t instant) {
  // tzset makes localtime_r follow the current TZ setting, so dates are in the process's local
  // zone, not India time.
  tzset();
  std::tm parts{};
  // Years outside 1..9999 are refused as a UserError, so the ISO text below keeps four year
  // digits.
  if (!localtime_r(&instant, &parts) || parts.tm_year + 1900 < 1 || parts.tm_year + 1900 > 9999)
    throw UserError("The history end time 'before' is outside the calendar.");
  return std::chrono::year_month_day{std::chrono::year(parts.tm_year + 1900),
                                     std::chrono::month(unsigned(parts.tm_mon + 1)),
                                     std::chrono::day(unsigned(parts.tm_mday))};
}

std::string iso_date(const std::chrono::year_month_day& date) {
  // The start is the end minus up to 3650 days, so an early 'before' can push it below year 1.
  if (int(date.year()) < 1) throw UserError("The history start date is outside the calendar.");
  // 16 bytes hold "YYYY-MM-DD" and its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                unsigned(date.day()));
  return text;
}

json::Value bar(json::Value time, const json::Value& open, const json::Value& high,
                const json::Value& low, const json::Value& close, json::Value volume) {
  return json::Value{
      {"time", std::move(time)},    {"open", open}, {"high", high}, {"low", low}, {"close", close},
      {"volume", std::move(volume)}};
}

const json::Array& history_rows(const json::Value& answer) {
  const json::Value& data = answer["data"];
  const json::Value* rows = &data;
  // The candle list may be data itself, data.candles, or data.data when candles is null or absent.
  if (data.is_object()) rows = data["candles"].is_null() ? &data["data"] : &data["candles"];
  if (!rows->is_array())
    throw UserError("Broker returned no historical candle list for this symbol/interval.");
  return rows->as_array();
}

bool before_limit(const json::Value& time, int64_t before) {
  // Rows whose time is not a number never pass, and the bound is strict: a bar exactly at 'before'
  // is dropped.
  return time.is_number() && time.as_double() < double(before);
}

json::Value quote_fields(const json::Value& quote, double price) {
  // Open, high and low fall back to the price when not finite; volume is floored at zero.
  return json::Value{{"price", price},
                     {"open", finite(quote["open"], price)},
                     {"high", finite(quote["high"], price)},
                     {"low", finite(quote["low"], price)},
                     {"volume", std::max(0.0, finite(quote["volume"]))}};
}

void append_members(json::Value& target, const json::Value& source) {
  for (const json::Member& m : source.as_object()) target.set(m.key, m.value);
}

struct QuoteTarget {
  std::string symbol;
  std::string exchange;
};

std::vector<QuoteTarget> quote_targets(const json::Value& symbols) {
  if (!symbols.is_array() || symbols.as_array().empty())
    throw UserError("At least one Indian market symbol is required.");
  std::vector<QuoteTarget> targets;
  const json::Array& items = symbols.as_array();
  for (size_t i = 0; i < items.size() && i < MAX_QUOTE_SYMBOLS; ++i) {
    // Entries that are not objects or whose cleaned symbol is empty are skipped without error;
    // each kept one carries its own exchange, NSE by default.
    if (!items[i].is_object()) continue;
    std::string symbol = clean_hub_symbol(items[i]["symbol"]);
    if (symbol.empty()) continue;
    targets.push_back({std::move(symbol), hub_exchange(items[i])});
  }
  if (targets.empty()) throw UserError("No valid Indian market symbols were supplied.");
  return targets;
}

json::Array multi_quote_rows(const HubAccess& access, const std::vector<QuoteTarget>& targets) {
  json::Value payload = access.payload;
  json::Value list = json::Value::array();
  for (const QuoteTarget& t : targets)
    list.push_back(json::Value{{"symbol", t.symbol}, {"exchange", t.exchange}});
  payload.set("symbols", std::move(list));
  // Uses the default 18 s timeout; any UserError from here sends openalgo_quotes to the per-symbol
  // fallback.
  const json::Value answer = post_json_url(access.base_url + "/api/v1/multiquotes", payload);
  // The result list is looked for in results, then in data itself, then data.results, else
  // data.quotes.
  const json::Value* rows = &answer["results"];
  if (!rows->is_array()) {
    rows = &answer["data"];
    if (rows->is_object())
      rows = (*rows)["results"].is_null() ? &(*rows)["quotes"] : &(*rows)["results"];
  }
  if (!rows->is_array()) throw UserError("Broker Hub returned an invalid multi-quote response.");
  return rows->as_array();
}

json::Value single_quote(const HubAccess& access, const std::string& symbol,
                         const std::string& exchange) {
  json::Value payload = access.payload;
  payload.set("symbol", symbol);
  payload.set("exchange", exchange);
  return post_json_url(access.base_url + "/api/v1/quotes", payload, QUOTE_TIMEOUT);
}

// Asks for each symbol on its own after the multi-quote call failed.
json::Array single_quote_rows(const HubAccess& access, const std::vector<QuoteTarget>& targets,
                              const std::string& multi_error) {
  json::Array rows;
  bool any_success = false;
  for (const QuoteTarget& t : targets) {
    json::Value row{{"symbol", t.symbol}, {"exchange", t.exchange}};
    try {
      // A successful answer keeps its data, or an empty object without one; quote_row later turns
      // a row without a finite ltp into an error row.
      row.set("data", object_or_empty(single_quote(access, t.symbol, t.exchange)["data"]));
      any_success = true;
    } catch (const UserError& e) {
      // A failed symbol keeps its message, already masked of the key, as an error row instead of
      // failing the list.
      row.set("error", e.what());
    }
    rows.push_back(std::move(row));
  }
  // Only when every symbol failed does the whole request fail, with the multi-quote error as the
  // reason.
  if (!any_success) throw UserError("Indian live quotes are unavailable: " + multi_error);
  return rows;
}

json::Value quote_row(const json::Value& row, int64_t stamp) {
  const json::Value quote = object_or_empty(row["data"]);
  // A missing or non-numeric ltp yields NaN, which selects the error row below.
  const double price = finite(quote["ltp"], NOT_A_NUMBER);
  if (!std::isfinite(price))
    return json::Value{{"symbol", row["symbol"]},
                       {"exchange", row["exchange"]},
                       {"error", json::field_text(row, "error", "No LTP returned")}};
  // Successful rows uppercase symbol and exchange; error rows pass them through as they came.
  json::Value out{{"symbol", json::to_upper_ascii(json::text_of(row["symbol"]))},
                  {"exchange", json::to_upper_ascii(json::text_of(row["exchange"]))},
                  {"time", stamp}};
  append_members(out, quote_fields(quote, price));
  return out;
}

}  // namespace

int64_t india_offset(int64_t bucket_seconds) {
  // E.g. 1d (86400 s) and weekly buckets use 19800 s, while a 15-minute bucket uses -13500 s.
  return bucket_seconds >= DAY ? INDIA_MIDNIGHT_SHIFT : INDIA_OPEN_SHIFT;
}

std::pair<std::string, std::string> history_dates(int64_t days, int64_t before) {
  const std::chrono::year_month_day end =
      local_date(before > 0 ? std::time_t(before) : std::time(nullptr));
  // Day arithmetic runs on sys_days, so e.g. 30 days back lands on the date 30 calendar days
  // before the end, across month and year boundaries.
  const std::chrono::year_month_day start{std::chrono::sys_days(end) - std::chrono::days(days)};
  return {iso_date(start), iso_date(end)};
}

json::Value openalgo_history_bar(const json::Value& row) {
  if (row.is_object()) {
    // An object row takes "timestamp" when present, else "time", and volume 0 when absent; price
    // fields are passed on as they are for normalise_candles.
    const json::Value* stamp = row.find("timestamp");
    const json::Value* volume = row.find("volume");
    return bar(timestamp_value(stamp ? *stamp : row["time"]), row["open"], row["high"], row["low"],
               row["close"], volume ? *volume : json::Value(0));
  }
  // Array rows are [time, open, high, low, close, volume?]; fewer than five cells yields null,
  // which openalgo_history skips.
  if (row.is_array() && row.size() >= 5) {
    const json::Array& cells = row.as_array();
    return bar(timestamp_value(cells[0]), cells[1], cells[2], cells[3], cells[4],
               cells.size() > 5 ? cells[5] : json::Value(0));
  }
  return json::Value();
}

json::Value openalgo_test(const json::Value& body) {
  const HubAccess access = openalgo_payload(body);
  // The ping carries only the key, so a success shows that URL and key work together.
  const json::Value answer = post_json_url(access.base_url + "/api/v1/ping", access.payload);
  const json::Value data = object_or_empty(answer["data"]);
  // A broker name given in the request wins over the one the hub reports.
  std::string broker = json::field_text(body, "broker");
  if (broker.empty()) broker = json::field_text(data, "broker", "Indian broker");
  return json::Value{{"ok", true},
                     {"provider", "openalgo"},
                     {"broker", broker},
                     {"message", json::field_text(answer, "message", "Broker Hub authenticated.")}};
}

json::Value openalgo_history(const json::Value& body) {
  const HubAccess access = openalgo_payload(body);
  const std::string symbol = hub_symbol(body);
  const std::string exchange = hub_exchange(body);
  const std::string interval = json::text_of(body["interval"]);
  // Days default to 30, are clamped to 1..3650 and truncated; e.g. 45.9 becomes 45.
  const int64_t days = truncate(clamp(finite(body["days"], 30), 1, 3650));
  // A 'before' that is absent or 0 means no upper bound and an end date of today.
  const int64_t before = truncate(finite(body["before"], 0));
  const auto [start_date, end_date] = history_dates(days, before);

  json::Value payload = access.payload;
  payload.set("symbol", symbol);
  payload.set("exchange", exchange);
  // The hub names the daily interval "D"; every other interval text is sent unchanged.
  payload.set("interval", interval == "1d" ? "D" : interval);
  payload.set("start_date", start_date);
  payload.set("end_date", end_date);
  payload.set("source", "api");
  const json::Value answer =
      post_json_url(access.base_url + "/api/v1/history", payload, HISTORY_TIMEOUT);

  json::Value bars = json::Value::array();
  for (const json::Value& row : history_rows(answer)) {
    json::Value converted = openalgo_history_bar(row);
    if (converted.is_null()) continue;
    // With a bound, only bars strictly earlier than 'before' are kept, though the end date names
    // its whole local day.
    if (before > 0 && !before_limit(converted["time"], before)) continue;
    bars.push_back(std::move(converted));
  }
  const CandleSeries candles = normalise_candles(bars);
  // Fewer than two candles is an error only without a bound; with 'before', a short or empty list
  // is returned as it is.
  if (candles.size() < 2 && before <= 0)
    throw UserError(
        "Not enough broker history was returned. Check symbol, exchange, interval and data "
        "entitlement.");
  json::Value history{{"provider", "openalgo"},
                      {"broker", json::field_text(body, "broker", "Indian broker")},
                      {"symbol", symbol + " \xC2\xB7 " + exchange}};
  history.set("candles", candle_objects(candles));  // by move: an initialiser list would copy
  history.set("meta", json::Value{{"source", "OpenAlgo"}, {"historyBars", candles.size()}});
  return history;
}

json::Value openalgo_resampled(const json::Value& body) {
  const int64_t seconds = interval_seconds(body["interval"]);
  double days = finite(body["days"], 30);
  // Daily and longer intervals ask for at least 250 days per bucket day, capped at 3650; e.g. 1d
  // asks for 250 days and a 7-day bucket for 1750, unless more were requested.
  if (seconds >= DAY) days = std::max(days, std::min(3650.0, double(seconds) / DAY * 250));
  json::Value request = body;
  request.set("days", days);
  // The widened request is handed to resampled with the native list, the history loader and the
  // grid shift.
  return resampled(request, OPENALGO_NATIVE, openalgo_history, india_offset);
}

json::Value openalgo_quote(const json::Value& body) {
  const HubAccess access = openalgo_payload(body);
  const std::string symbol = hub_symbol(body);
  const json::Value answer = single_quote(access, symbol, hub_exchange(body));
  const json::Value quote = object_or_empty(answer["data"]);
  const double price = finite(quote["ltp"], NOT_A_NUMBER);
  // Unlike the list call, a single quote without a finite LTP fails the request.
  if (!std::isfinite(price)) throw UserError("Broker quote did not contain a valid LTP.");
  // The time is this process's clock when answering, not a time sent by the hub.
  json::Value out{{"provider", "openalgo"}, {"symbol", symbol}, {"time", now_seconds()}};
  append_members(out, quote_fields(quote, price));
  return out;
}

json::Value openalgo_quotes(const json::Value& body) {
  const HubAccess access = openalgo_payload(body);
  const std::vector<QuoteTarget> targets = quote_targets(body["symbols"]);
  json::Array rows;
  try {
    // Any UserError of the multi-quote call, a malformed answer included, switches to one call per
    // symbol.
    rows = multi_quote_rows(access, targets);
  } catch (const UserError& e) {
    rows = single_quote_rows(access, targets, e.what());
  }
  // One stamp, taken after all calls, is shared by every quote row.
  const int64_t stamp = now_seconds();
  json::Value quotes = json::Value::array();
  for (const json::Value& row : rows)
    if (row.is_object()) quotes.push_back(quote_row(row, stamp));
  return json::Value{{"provider", "openalgo"}, {"quotes", std::move(quotes)}};
}

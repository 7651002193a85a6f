/*
 * Fetches candlestick history from the exchange's klines endpoint by paging backward in time and
 * answers candle objects. binance_route calls binance_history, which reads the query (symbol,
 * interval, count, before) and passes interval and count through resampled. The callback given to
 * resampled calls binance_klines with the interval and count from the request it receives.
 * binance_klines checks the interval and fetches pages newest first through the given
 * ExchangeFetch, which is kline_page by default and can be swapped in tests. It parses each page
 * with simdjson, merges the pages in time order and keeps the newest rows. Any exception on this
 * path becomes a 502 answer.
 */
#include "sources/binance_feed.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <simdjson.h>

#include "candles/numbers.hpp"
#include "candles/resample.hpp"
#include "host/json_response.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"
#include "json/parser.hpp"
#include "net/http_client.hpp"

// Only these intervals are fetched; the same list is handed to resampled.
const std::vector<std::string> BINANCE_INTERVALS = {"1m", "3m", "5m", "15m", "30m", "1h", "2h",
                                                    "4h", "6h", "8h", "12h", "1d",  "3d", "1w"};

namespace {

constexpr std::string_view DEFAULT_EXCHANGE_URL = "https://api.binance.com";
// The most klines asked for in one request.
constexpr int64_t PAGE_LIMIT = 1000;
// Upper bound on the klines binance_klines will collect for one call.
constexpr double MAX_WANTED = 10000;
// Seconds allowed for connecting and for each wait for data on a page request.
constexpr double KLINE_TIMEOUT = 12;
// Positions 0 to 9 of a kline are read: open time, prices, volume and taker-buy volume.
constexpr size_t KLINE_FIELDS_READ = 10;

// open_ms is in milliseconds; buy is the taker-buy volume read from position 9.
struct Kline {
  int64_t open_ms;
  double open, high, low, close, volume, buy;
};

[[noreturn]] void unexpected_answer(std::string_view what) {
  throw std::runtime_error("the exchange sent an unexpected answer (" + std::string(what) + ")");
}

double decimal(simdjson::dom::element cell) {
  double value = 0;
  // Prices are accepted as JSON numbers or as decimal strings; surrounding whitespace is trimmed,
  // and a partial parse such as "1.5x" is rejected.
  if (cell.is_number()) {
    value = double(cell);
  } else if (cell.is_string()) {
    const std::string_view text = json::trim(std::string_view(cell));
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
      unexpected_answer("a price is not a number");
  } else {
    unexpected_answer("a price is not a number");
  }
  // Non-finite values are rejected whichever form they arrived in.
  if (!std::isfinite(value)) unexpected_answer("a price is not a number");
  return value;
}

int64_t open_time(simdjson::dom::element cell) {
  if (cell.is_int64()) return int64_t(cell);
  // Integers are taken as they are; other finite numbers go through truncate.
  if (cell.is_number() && std::isfinite(double(cell))) return truncate(double(cell));
  unexpected_answer("an open time is not a number");
}

// Pages are read straight into bars with the thread's reusable parser: ten pages of a thousand
// klines would otherwise build and free a tree of a hundred thousand values.
std::vector<Kline> parse_page(const std::string& body) {
  // The parser is reused on each thread and keeps its buffers between calls; the elements it
  // returns point into those buffers, so every value is copied into a Kline before the next parse.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (const auto error = parser.parse(body.data(), body.size()).get(root))
    unexpected_answer(std::string("not JSON: ") + simdjson::error_message(error));
  simdjson::dom::array page;
  if (root.get_array().get(page)) unexpected_answer("not a list of klines");
  std::vector<Kline> rows;
  rows.reserve(page.size());
  for (const simdjson::dom::element row : page) {
    simdjson::dom::array cells;
    if (row.get_array().get(cells)) unexpected_answer("a kline is not a list");
    // Only the first ten cells are kept; any further cells in a kline are ignored.
    simdjson::dom::element cell[KLINE_FIELDS_READ];
    size_t count = 0;
    for (const simdjson::dom::element c : cells) {
      if (count == KLINE_FIELDS_READ) break;
      cell[count++] = c;
    }
    // One short kline fails the whole page.
    if (count < KLINE_FIELDS_READ) unexpected_answer("a kline is too short");
    // Positions 6 to 8 are not read.
    rows.push_back({open_time(cell[0]), decimal(cell[1]), decimal(cell[2]), decimal(cell[3]),
                    decimal(cell[4]), decimal(cell[5]), decimal(cell[9])});
  }
  return rows;
}

std::string page_url(std::string_view symbol, const std::string& interval, int64_t limit,
                     std::optional<int64_t> end_ms) {
  // Symbol and interval are escaped for the query; the limit is a plain number.
  std::string url = binance_base_url() + "/api/v3/klines?symbol=" + net::query_escape(symbol) +
                    "&interval=" + net::query_escape(interval) + "&limit=" + std::to_string(limit);
  // Without an end time the exchange answers its newest klines.
  if (end_ms) url += "&endTime=" + std::to_string(*end_ms);
  return url;
}

// Pages arrive newest first; the bars come out oldest first, each open time once, holding the
// values of its last occurrence at the place of its first.
std::vector<Kline> joined_pages(const std::vector<std::vector<Kline>>& pages) {
  std::vector<Kline> rows;
  std::unordered_map<int64_t, size_t> position;
  // Pages are visited in reverse, oldest page first, so rows come out in ascending time.
  for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
    for (const Kline& k : *page) {
      // If page B holds t1..t5 and the newer page A holds t5..t9, A's t5 overwrites slot 4 and
      // t6..t9 are appended after it.
      const auto [at, fresh] = position.try_emplace(k.open_ms, rows.size());
      if (fresh) {
        rows.push_back(k);
      } else {
        rows[at->second] = k;
      }
    }
  }
  return rows;
}

json::Value candle(const Kline& k) {
  json::Object o;
  o.reserve(7);
  // Milliseconds become whole seconds by integer division: 90500 becomes 90.
  o.push_back({"time", json::Value(k.open_ms / 1000)});
  o.push_back({"open", json::Value(k.open)});
  o.push_back({"high", json::Value(k.high)});
  o.push_back({"low", json::Value(k.low)});
  o.push_back({"close", json::Value(k.close)});
  o.push_back({"volume", json::Value(k.volume)});
  o.push_back({"buy", json::Value(k.buy)});
  return json::Value(std::move(o));
}

json::Value query_value(const QueryString& query, std::string_view name) {
  const std::string* value = query.get(name);
  // An absent parameter becomes null, which lets the callers' finite() defaults apply.
  return value ? json::Value(*value) : json::Value();
}

// Seconds to the exchange's milliseconds, one before the given second; saturates instead of
// overflowing for absurd inputs.
int64_t end_before(int64_t before_seconds) {
  // Above max / 1000 the multiplication would overflow; for example, a before of 100 gives 99999
  // ms.
  constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max() / 1000;
  return before_seconds > LIMIT ? std::numeric_limits<int64_t>::max() : before_seconds * 1000 - 1;
}

std::string kline_page(const std::string& url) {
  return fetch_exchange(url, "Velmora/1.0", KLINE_TIMEOUT);
}

}  // namespace

std::string clean_exchange_symbol(std::string_view text) {
  // Letters are upper-cased and only A to Z and 0 to 9 are kept, so "btc-usdt" becomes "BTCUSDT".
  return json::keep_chars(
      json::to_upper_ascii(text),
      [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }, 20);
}

std::string binance_base_url() {
  const char* configured = std::getenv("VELMORA_BINANCE_URL");
  // An empty VELMORA_BINANCE_URL counts as unset; trailing slashes are stripped so paths join
  // cleanly.
  std::string url = (configured && *configured) ? configured : std::string(DEFAULT_EXCHANGE_URL);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string fetch_exchange(const std::string& url, std::string_view user_agent, double timeout) {
  net::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(user_agent)}};
  request.timeout_seconds = timeout;
  net::HttpAnswer answer = net::send(request);
  if (answer.status >= 400) {
    // The message names the status and reason phrase; a JSON error body with a non-empty "msg"
    // adds it in parentheses.
    std::string message = "HTTP Error " + json::format_int(answer.status) + ": " + answer.reason;
    try {
      const json::Value detail = json::parse(answer.text());
      if (detail.is_object() && !json::field_text(detail, "msg").empty())
        message += " (" + json::field_text(detail, "msg") + ")";
    } catch (const std::exception&) {
      // An error page that is no JSON adds nothing to the status.
    }
    throw std::runtime_error(message);
  }
  // The body is moved out, since the answer is not used again.
  return std::move(answer.body);
}

json::Array binance_klines(std::string_view symbol, const std::string& interval, double wanted,
                           std::optional<int64_t> end_ms, const ExchangeFetch& fetch) {
  const std::string pair = clean_exchange_symbol(symbol);
  // An unlisted interval is rejected before any request is sent.
  if (std::find(BINANCE_INTERVALS.begin(), BINANCE_INTERVALS.end(), interval) ==
      BINANCE_INTERVALS.end())
    throw std::runtime_error("Unsupported interval");
  // wanted is bounded to 1..10000 before truncating, so 25000 asks for 10000 klines.
  const int64_t target = truncate(clamp(wanted, 1, MAX_WANTED));

  std::vector<std::vector<Kline>> pages;
  int64_t collected = 0;
  std::optional<int64_t> end = end_ms;
  while (collected < target) {
    // Each request asks for what is still missing, up to 1000: a target of 2500 gives requests of
    // 1000, 1000 and 500.
    const int64_t page_size = std::min(PAGE_LIMIT, target - collected);
    std::vector<Kline> page = parse_page(fetch(page_url(pair, interval, page_size, end)));
    // An empty page means nothing older is left.
    if (page.empty()) break;
    collected += int64_t(page.size());
    // The next page ends one millisecond before this page's oldest open time, so it holds only
    // older klines.
    end = page.front().open_ms - 1;
    // A page shorter than requested means the exchange ran out of history.
    const bool exhausted = int64_t(page.size()) < page_size;
    pages.push_back(std::move(page));
    if (exhausted) break;
  }

  const std::vector<Kline> rows = joined_pages(pages);
  // Only the newest target rows are kept.
  const size_t first = rows.size() > size_t(target) ? rows.size() - size_t(target) : 0;
  json::Array candles;
  candles.reserve(rows.size() - first);
  for (size_t i = first; i < rows.size(); ++i) candles.push_back(candle(rows[i]));
  return candles;
}

json::Array binance_klines(std::string_view symbol, const std::string& interval, double wanted,
                           std::optional<int64_t> end_ms) {
  // The default fetch is kline_page, which uses the live exchange and its fixed User-Agent.
  return binance_klines(symbol, interval, wanted, end_ms, kline_page);
}

json::Value binance_history(const QueryString& query, const ExchangeFetch& fetch) {
  const std::string* given_symbol = query.get("symbol");
  // The symbol defaults to BTCUSDT and is cleaned like any other symbol.
  const std::string symbol = clean_exchange_symbol(given_symbol ? *given_symbol : "BTCUSDT");
  const json::Value interval = query_value(query, "interval");  // absent: the resampler's "1h"
  // count defaults to 3000 and is bounded to 100..3000.
  const int64_t count = truncate(clamp(finite(query_value(query, "count"), 3000), 100, 3000));
  // A before that is absent or not positive fetches up to the newest klines.
  const int64_t before = truncate(finite(query_value(query, "before"), 0));
  const std::optional<int64_t> end_ms =
      before > 0 ? std::optional<int64_t>(end_before(before)) : std::nullopt;

  const json::Value request{{"interval", interval}, {"count", count}};
  json::Value answer = resampled(request, BINANCE_INTERVALS, [&](const json::Value& r) {
    // Members are set by move: an initialiser list would copy every candle.
    json::Value data = json::Value::object();
    // Interval and count come from the request the callback receives, not from the query.
    data.set("candles", binance_klines(symbol, json::text_of(r["interval"]),
                                       double(truncate(finite(r["count"]))), end_ms, fetch));
    return data;
  });
  json::Value history{{"symbol", symbol}};
  // The candles are moved out of the answer rather than copied.
  history.set("candles", std::move(*answer.find("candles")));
  return history;
}

HttpResponse binance_route(const QueryString& query) {
  try {
    // Any exception on this path, whether a bad interval, an HTTP error or a malformed page,
    // becomes a 502 answer whose message starts with the same prefix.
    return json_response(binance_history(query, kline_page));
  } catch (const std::exception& e) {
    return json_error(502, std::string("Live data unavailable: ") + e.what());
  }
}

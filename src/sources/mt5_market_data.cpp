/*
 * Reads market data from a MetaTrader 5 terminal through the Mt5Terminal that mt5_module returns.
 * Each route takes MT5_LOCK, connects with initialise_mt5, maps the requested symbol to the
 * broker's name with mt5_resolve_symbol, then calls the terminal. All terminal calls and the alias
 * map stay inside that lock. mt5_history and mt5_quote parse the request before the lock and build
 * their answer after it. mt5_history turns rate columns into normalised candle objects, mt5_quote
 * picks a price from the current tick, and mt5_test reports the logged-in account.
 */
#include "sources/mt5_market_data.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "candles/interval.hpp"
#include "candles/normalise.hpp"
#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "mt5/mt5_module.hpp"

// Every timeframe that can be requested from the terminal directly. The second value is appended
// to "TIMEFRAME_" to look up the library constant.
const std::vector<std::pair<std::string, std::string>> MT5_NATIVE = {
    {"1m", "M1"},   {"2m", "M2"},   {"3m", "M3"},   {"4m", "M4"},   {"5m", "M5"},
    {"6m", "M6"},   {"10m", "M10"}, {"12m", "M12"}, {"15m", "M15"}, {"20m", "M20"},
    {"30m", "M30"}, {"1h", "H1"},   {"2h", "H2"},   {"3h", "H3"},   {"4h", "H4"},
    {"6h", "H6"},   {"8h", "H8"},   {"12h", "H12"}, {"1d", "D1"},   {"1w", "W1"}};

namespace {

constexpr const char* DEFAULT_BROKER = "MT5 Broker";
// How many names from the symbol search a not-found message lists.
constexpr size_t SUGGESTED_NAMES = 8;

// MT5_SYMBOL_ALIASES: requested name -> the broker's name that last resolved for it. Read and
// written only by mt5_resolve_symbol, under MT5_LOCK.
std::map<std::string, std::string>& symbol_aliases() {
  static std::map<std::string, std::string> aliases;
  return aliases;
}

std::string text_field(const json::Value& record, std::string_view key, std::string_view fallback) {
  // A record that is not an object, or one without the key, gives the fallback. A present key is
  // read with text_of whatever its type.
  const json::Value* v = record.is_object() ? record.find(key) : nullptr;
  return v ? json::text_of(*v) : std::string(fallback);
}

std::string broker_name(const json::Value& account) {
  return text_field(account, "company", DEFAULT_BROKER);
}

// "XAUUSDm" -> "XAUUSD": the display name drops one trailing lower-case m.
std::string display_label(std::string symbol) {
  // Only one trailing lower-case m is dropped before upper-casing: "xauusdm" gives "XAUUSD", while
  // "XAUUSDM" stays as it is.
  if (!symbol.empty() && symbol.back() == 'm') symbol.pop_back();
  return json::to_upper_ascii(symbol);
}

std::vector<std::string> names_of(const json::Value& records) {
  std::vector<std::string> names;
  // A result that is not an array gives no names, and a record without a name gives an empty
  // string.
  if (!records.is_array()) return names;
  for (const json::Value& record : records.as_array())
    names.push_back(text_field(record, "name", ""));
  return names;
}

std::vector<std::string> resolution_candidates(const std::vector<std::string>& names,
                                               const std::string& symbol) {
  const std::string wanted = json::to_upper_ascii(symbol);
  std::vector<std::string> candidates;
  for (const std::string& name : names)
    if (json::to_upper_ascii(name).starts_with(wanted)) candidates.push_back(name);
  if (candidates.empty()) candidates = names;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return candidates;
}

std::string not_found_message(const std::string& symbol, const std::vector<std::string>& names) {
  std::string message = "MT5 symbol '" + symbol + "' was not found.";
  // With no names from the search, the message carries no suggestions.
  if (names.empty()) return message;
  message += " Try: ";
  // Lists up to SUGGESTED_NAMES names, comma-separated, in the order the terminal returned them.
  for (size_t i = 0; i < names.size() && i < SUGGESTED_NAMES; ++i)
    message += (i ? ", " : "") + names[i];
  return message;
}

int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The rate rows as candle objects; with `before` > 0 only those older than it.
json::Array rate_rows(const Mt5Columns& rates, int64_t before) {
  json::Array rows;
  // Absent rates or zero rows give an empty array.
  if (!rates.present || rates.rows == 0) return rows;
  const auto time = rates.column("time"), open = rates.column("open"), high = rates.column("high"),
             low = rates.column("low"), close = rates.column("close"),
             volume = rates.column("tick_volume");
  rows.reserve(rates.rows);
  for (size_t i = 0; i < rates.rows; ++i) {
    // Times are truncated to whole seconds; volume comes from the tick_volume column.
    const int64_t t = truncate(time[i]);
    if (before > 0 && t >= before) continue;
    rows.push_back(json::Value{{"time", json::Value(t)},
                               {"open", open[i]},
                               {"high", high[i]},
                               {"low", low[i]},
                               {"close", close[i]},
                               {"volume", volume[i]}});
  }
  return rows;
}

}  // namespace

const std::vector<std::string>& mt5_native_intervals() {
  // Built once, on the first call, in MT5_NATIVE order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& entry : MT5_NATIVE) out.push_back(entry.first);
    return out;
  }();
  return names;
}

std::string mt5_requested_symbol(const json::Value& body) {
  // The symbol is trimmed before being cut to 64 characters, so surrounding spaces do not use up
  // the length.
  return json::cut_text(json::trim(json::field_text(body, "symbol", "XAUUSD")), 64);
}

Mt5Terminal& initialise_mt5(const json::Value& body) {
  Mt5Terminal& mt5 = mt5_module();
  const std::string path(json::trim(json::field_text(body, "terminalPath")));
  // A failed connection throws a UserError with the terminal's last error text, so callers get a
  // connected terminal or an exception.
  if (!mt5.initialize(path))
    throw UserError("MT5 terminal connection failed: " + mt5.last_error() +
                    ". Open MT5 and log in first.");
  return mt5;
}

int64_t mt5_timeframe(Mt5Terminal& mt5, const json::Value& value) {
  // The interval is first put into canonical form and must then match an MT5_NATIVE entry exactly.
  // For example, "1h" becomes the constant named TIMEFRAME_H1; anything else throws.
  const std::string interval = canonical_interval(value);
  const auto entry = std::find_if(MT5_NATIVE.begin(), MT5_NATIVE.end(),
                                  [&](const auto& e) { return e.first == interval; });
  if (entry == MT5_NATIVE.end()) throw UserError("MT5 interval " + interval + " is not supported.");
  return mt5.constant("TIMEFRAME_" + entry->second);
}

std::string mt5_resolve_symbol(Mt5Terminal& mt5, const std::string& symbol) {
  auto& aliases = symbol_aliases();
  const auto cached = aliases.find(symbol);
  // Resolution tries, in order: the cached alias if the terminal still selects it, then the name
  // as given, then names from a wildcard search. Each success is stored as the alias. A stale
  // alias is not erased; it is overwritten on the next success.
  if (cached != aliases.end() && mt5.symbol_select(cached->second)) return cached->second;
  if (mt5.symbol_select(symbol)) {
    aliases[symbol] = symbol;
    return symbol;
  }
  // The pattern "*XAUUSD*" finds broker variants with any prefix or suffix. The full search result
  // is kept for the not-found suggestions.
  const std::vector<std::string> names = names_of(mt5.symbols_get("*" + symbol + "*"));
  for (const std::string& name : resolution_candidates(names, symbol)) {
    if (mt5.symbol_select(name)) {
      aliases[symbol] = name;
      return name;
    }
  }
  throw UserError(not_found_message(symbol, names));
}

json::Value mt5_test(const json::Value& body) {
  // The whole test, including reading the account and terminal records, runs under MT5_LOCK.
  std::lock_guard lock(MT5_LOCK);
  Mt5Terminal& mt5 = initialise_mt5(body);
  const json::Value account = mt5.account_info();
  const json::Value terminal = mt5.terminal_info();
  if (!account.is_object()) throw UserError("MT5 is open but no broker account is logged in.");
  std::string terminal_name = text_field(terminal, "name", "");
  // The terminal's own name is used only when the terminal record is an object with a non-null
  // name; otherwise "MetaTrader 5".
  if (!terminal.is_object() || !terminal.contains("name") || terminal["name"].is_null())
    terminal_name = "MetaTrader 5";
  return json::Value{{"ok", true},
                     {"provider", "mt5"},
                     {"broker", broker_name(account)},
                     {"message", "Connected to MT5 account " + text_field(account, "login", "") +
                                     " on " + text_field(account, "server", "")},
                     {"terminal", terminal_name}};
}

json::Value mt5_history(const json::Value& body) {
  std::string symbol = mt5_requested_symbol(body);
  // The label is derived from the symbol as requested, before resolution replaces it with the
  // broker's name.
  const std::string label = display_label(symbol);
  // count defaults to 3000 and is kept within 100..50000. before defaults to 0, which requests the
  // latest bars.
  const int64_t count = truncate(clamp(finite(body["count"], 3000), 100, 50000));
  const int64_t before = truncate(finite(body["before"], 0));

  json::Array rows;
  json::Value account;
  {
    std::lock_guard lock(MT5_LOCK);
    Mt5Terminal& mt5 = initialise_mt5(body);
    symbol = mt5_resolve_symbol(mt5, symbol);
    const int64_t timeframe = mt5_timeframe(mt5, body["interval"]);
    // With before, the rates are copied from that time; without it, the newest count bars are
    // copied starting at position 0.
    const Mt5Columns rates = before > 0 ? mt5.copy_rates_from(symbol, timeframe, before, count)
                                        : mt5.copy_rates_from_pos(symbol, timeframe, 0, count);
    // Only the latest-bars request fails on fewer than two rows. A paged request that finds
    // nothing answers with an empty candle list.
    if (before <= 0 && (!rates.present || rates.rows < 2))
      throw UserError("MT5 returned no history for " + symbol + ": " + mt5.last_error());
    rows = rate_rows(rates, before);
    account = mt5.account_info();
  }

  // historyBars counts the rows as read from the terminal, before normalise_candles runs.
  const size_t history_bars = rows.size();
  const CandleSeries candles = normalise_candles(json::Value(std::move(rows)));
  return json::Value{{"provider", "mt5"},
                     {"broker", broker_name(account)},
                     {"symbol", label + " \xC2\xB7 MT5"},
                     {"brokerSymbol", symbol},
                     {"candles", json::Value(candle_objects(candles))},
                     {"meta", json::Value{{"source", "MetaTrader 5"},
                                          {"historyBars", json::Value(history_bars)}}}};
}

json::Value mt5_quote(const json::Value& body) {
  std::string symbol = mt5_requested_symbol(body);
  json::Value tick;
  double price = 0.0;
  int64_t stamp = 0;
  {
    std::lock_guard lock(MT5_LOCK);
    Mt5Terminal& mt5 = initialise_mt5(body);
    symbol = mt5_resolve_symbol(mt5, symbol);
    tick = mt5.symbol_info_tick(symbol);
    if (!tick.is_object()) throw UserError("MT5 has no current tick for " + symbol + ".");
    // The first non-zero value of last, bid and ask is used, so a symbol with no last trade price
    // quotes its bid.
    for (const char* key : {"last", "bid", "ask"}) {
      price = finite(tick[key]);
      if (price != 0.0) break;
    }
    // The request is refused when all three are zero or when the first non-zero value is negative.
    if (price <= 0.0) throw UserError("MT5 returned an empty price for " + symbol + ".");
    stamp = truncate(finite(tick["time"]));
    // A tick without a time is stamped with the current Unix time.
    if (stamp == 0) stamp = unix_seconds_now();
  }
  // Volume in the answer is never negative.
  return json::Value{{"provider", "mt5"},
                     {"symbol", symbol},
                     {"time", json::Value(stamp)},
                     {"price", price},
                     {"volume", std::max(0.0, finite(tick["volume"]))}};
}

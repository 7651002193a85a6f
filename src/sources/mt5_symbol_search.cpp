/*
 * Searches the symbols of the connected MT5 terminal. load_terminal_symbols takes MT5_LOCK,
 * connects, and turns each symbol record into a row of name, description, top-level path group and
 * visibility. mt5_symbol_search gets those rows through cached_symbols under the key "mt5" and
 * ranks them against the query. A blank query is answered by listing instead of ranking.
 */
#include "sources/mt5_symbol_search.hpp"

#include <algorithm>
#include <mutex>

#include "json/fields.hpp"
#include "mt5/mt5_module.hpp"
#include "sources/mt5_market_data.hpp"
#include "sources/symbol_search.hpp"

namespace {

constexpr double MT5_LIST_MAX_AGE = 600;
constexpr size_t QUERY_LENGTH = 40;
constexpr size_t RESULT_LIMIT = 40;

std::string text_or_empty(const json::Value& record, std::string_view key) {
  return json::text_of(record[key]);
}

// Booleans are taken as they are and numbers count as true when non-zero. Anything else is false,
// so a missing visible flag means hidden.
bool flag(const json::Value& v) {
  if (v.is_bool()) return v.as_bool();
  if (v.is_number()) return v.as_double() != 0.0;
  return false;
}

json::Value symbol_row(const json::Value& record) {
  const std::string path = text_or_empty(record, "path");
  // exchange is the path up to its first backslash, so Forex\Majors\EURUSD gives "Forex"; a path
  // without a backslash is used whole.
  return json::Value{{"symbol", text_or_empty(record, "name")},
                     {"name", text_or_empty(record, "description")},
                     {"exchange", path.substr(0, path.find('\\'))},
                     {"visible", flag(record["visible"])}};
}

json::Array load_terminal_symbols(const json::Value& body) {
  std::lock_guard lock(MT5_LOCK);
  Mt5Terminal& mt5 = initialise_mt5(body);
  const json::Value records = mt5.symbols_get();
  json::Array rows;
  if (!records.is_array()) return rows;
  rows.reserve(records.size());
  for (const json::Value& record : records.as_array())
    if (record.is_object()) rows.push_back(symbol_row(record));
  return rows;
}

json::Value answer(json::Array results) {
  return json::Value{{"provider", "mt5"}, {"results", json::Value(std::move(results))}};
}

}  // namespace

json::Value mt5_symbol_search(const json::Value& body) {
  // The query is cut to QUERY_LENGTH characters but, unlike the exchange search, not filtered to
  // letters and digits.
  const std::string query = json::cut_text(json::text_of(body["q"]), QUERY_LENGTH);
  const SymbolRows rows =
      cached_symbols("mt5", MT5_LIST_MAX_AGE, [&] { return load_terminal_symbols(body); });
  if (!json::trim(query).empty()) return answer(rank_symbols(*rows, query));
  // A blank query lists the Market-Watch symbols, or every symbol when none is shown there.
  json::Array shown;
  for (const json::Value& row : *rows) {
    // Lists at most RESULT_LIMIT visible rows, in cached order and without ranking.
    if (shown.size() == RESULT_LIMIT) break;
    if (row["visible"].as_bool()) shown.push_back(row);
  }
  // With no visible rows, a blank query falls back to rank_symbols over every row.
  return answer(shown.empty() ? rank_symbols(*rows, query) : std::move(shown));
}

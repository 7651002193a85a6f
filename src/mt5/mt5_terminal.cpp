/*
 * Implements the named library calls of Mt5Terminal on top of its two virtual entry points. Each
 * wrapper packs its arguments into a positional JSON array and an optional keyword object, and
 * passes the function name through call or call_columns unchanged. Wrappers that answer a flag or
 * a count reduce the reply to a bool or an integer and treat any other shape as false or 0; the
 * others hand back the raw JSON. Mt5Columns then gives access to column answers by name.
 */
#include "mt5/mt5_terminal.hpp"

#include <algorithm>

#include "host/user_error.hpp"
#include "json/fields.hpp"

bool Mt5Columns::has(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// names and values are parallel, so the position of the name also indexes its column: with names
// {"time", "open"}, column("open") answers values[1].
std::span<const double> Mt5Columns::column(std::string_view name) const {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) throw UserError("MT5 data has no field '" + std::string(name) + "'.");
  return values[size_t(it - names.begin())];
}

namespace {

json::Value text(std::string_view s) {
  return json::Value(s);
}

}  // namespace

bool Mt5Terminal::initialize(std::string_view path) {
  json::Array args;
  // An empty path sends no argument at all rather than an empty string.
  if (!path.empty()) args.push_back(text(path));
  const json::Value ok = call("initialize", std::move(args));
  // Only a JSON true counts as success; null, a number or any other reply answers false.
  return ok.is_bool() && ok.as_bool();
}

std::string Mt5Terminal::last_error() {
  const json::Value error = call("last_error");
  // Any reply other than a two-element array is shown as it is; [-10003, "IPC initialize failed"]
  // becomes (-10003, 'IPC initialize failed').
  if (!error.is_array() || error.size() != 2) return json::text_of(error);
  const json::Array& parts = error.as_array();
  return "(" + json::text_of(parts[0]) + ", '" + json::text_of(parts[1]) + "')";
}

json::Value Mt5Terminal::account_info() {
  return call("account_info");
}

json::Value Mt5Terminal::terminal_info() {
  return call("terminal_info");
}

bool Mt5Terminal::symbol_select(std::string_view name, bool enable) {
  const json::Value ok = call("symbol_select", {text(name), json::Value(enable)});
  return ok.is_bool() && ok.as_bool();
}

json::Value Mt5Terminal::symbols_get(std::string_view group) {
  // A group pattern travels as the keyword argument group, not as a positional one.
  if (group.empty()) return call("symbols_get");
  return call("symbols_get", {}, {{"group", text(group)}});
}

json::Value Mt5Terminal::symbol_info(std::string_view name) {
  return call("symbol_info", {text(name)});
}

json::Value Mt5Terminal::symbol_info_tick(std::string_view name) {
  return call("symbol_info_tick", {text(name)});
}

Mt5Columns Mt5Terminal::copy_rates_from(std::string_view name, int64_t timeframe,
                                        int64_t from_seconds, int64_t count) {
  return call_columns("copy_rates_from", {text(name), json::Value(timeframe),
                                          json::Value(from_seconds), json::Value(count)});
}

Mt5Columns Mt5Terminal::copy_rates_from_pos(std::string_view name, int64_t timeframe, int64_t start,
                                            int64_t count) {
  return call_columns("copy_rates_from_pos",
                      {text(name), json::Value(timeframe), json::Value(start), json::Value(count)});
}

Mt5Columns Mt5Terminal::copy_ticks_range(std::string_view name, int64_t from_seconds,
                                         int64_t to_seconds, int64_t flags) {
  return call_columns("copy_ticks_range", {text(name), json::Value(from_seconds),
                                           json::Value(to_seconds), json::Value(flags)});
}

json::Value Mt5Terminal::positions_get(json::Object filter) {
  return call("positions_get", {}, std::move(filter));
}

json::Value Mt5Terminal::orders_get(json::Object filter) {
  return call("orders_get", {}, std::move(filter));
}

int64_t Mt5Terminal::positions_total() {
  const json::Value total = call("positions_total");
  // A reply that is not an integer, such as null, counts as zero open positions.
  return total.is_integer() ? total.as_int() : 0;
}

json::Value Mt5Terminal::history_deals_get(int64_t from_seconds, int64_t to_seconds,
                                           json::Object filter) {
  return call("history_deals_get", {json::Value(from_seconds), json::Value(to_seconds)},
              std::move(filter));
}

json::Value Mt5Terminal::order_calc_margin(int64_t type, std::string_view name, double volume,
                                           double price) {
  return call("order_calc_margin",
              {json::Value(type), text(name), json::Value(volume), json::Value(price)});
}

json::Value Mt5Terminal::order_calc_profit(int64_t type, std::string_view name, double volume,
                                           double price_open, double price_close) {
  return call("order_calc_profit", {json::Value(type), text(name), json::Value(volume),
                                    json::Value(price_open), json::Value(price_close)});
}

json::Value Mt5Terminal::order_check(const json::Value& request) {
  // The whole request object goes as the single positional argument.
  return call("order_check", {request});
}

json::Value Mt5Terminal::order_send(const json::Value& request) {
  return call("order_send", {request});
}

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

// A record array answered by the library (rates, ticks) as named columns of doubles; times in
// seconds and milliseconds, volumes and flags all fit a double exactly.
struct Mt5Columns {
  bool present = false;  // false when the library answered None
  size_t rows = 0;
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;

  bool has(std::string_view name) const;
  // The named column; a column the library did not answer fails with a UserError.
  std::span<const double> column(std::string_view name) const;
};

// The MT5 terminal's library as the service uses it. Records come back as JSON objects by field
// name, sequences of records as arrays, None as null. Every use happens under MT5_LOCK.
class Mt5Terminal {
 public:
  virtual ~Mt5Terminal() = default;

  // Any library function by name, for calls this interface does not name.
  virtual json::Value call(std::string_view function, json::Array args = {},
                           json::Object kwargs = {}) = 0;
  // A function answering a record array, with the answer as columns.
  virtual Mt5Columns call_columns(std::string_view function, json::Array args) = 0;
  // A constant of the library (TIMEFRAME_H1, COPY_TICKS_TRADE, TICK_FLAG_BUY, ...).
  virtual int64_t constant(std::string_view name) const = 0;

  // `path` empty: initialize without arguments.
  bool initialize(std::string_view path);
  // The library's last error as text, for messages: (-10003, 'IPC initialize failed').
  std::string last_error();
  json::Value account_info();
  json::Value terminal_info();
  bool symbol_select(std::string_view name, bool enable = true);
  // `group` empty: every symbol; otherwise a wildcard pattern such as "*EUR*".
  json::Value symbols_get(std::string_view group = {});
  json::Value symbol_info(std::string_view name);
  json::Value symbol_info_tick(std::string_view name);
  Mt5Columns copy_rates_from(std::string_view name, int64_t timeframe, int64_t from_seconds,
                             int64_t count);
  Mt5Columns copy_rates_from_pos(std::string_view name, int64_t timeframe, int64_t start,
                                 int64_t count);
  // Times are UTC seconds; the bridge hands them to the library as UTC date-times.
  Mt5Columns copy_ticks_range(std::string_view name, int64_t from_seconds, int64_t to_seconds,
                              int64_t flags);
  // `filter` holds the optional keyword `symbol`, `ticket` or `group`.
  json::Value positions_get(json::Object filter = {});
  json::Value orders_get(json::Object filter = {});
  int64_t positions_total();
  json::Value history_deals_get(int64_t from_seconds, int64_t to_seconds, json::Object filter = {});
  json::Value order_calc_margin(int64_t type, std::string_view name, double volume, double price);
  json::Value order_calc_profit(int64_t type, std::string_view name, double volume,
                                double price_open, double price_close);
  json::Value order_check(const json::Value& request);
  json::Value order_send(const json::Value& request);
};

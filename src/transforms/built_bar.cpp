/*
 * Appends one built bar, keeping the direction column in step with the price columns, and refuses
 * with UserError once the bar cap is reached.
 */
#include "transforms/built_bar.hpp"

#include <algorithm>
#include <string>

#include "host/user_error.hpp"
#include "json/number_format.hpp"

void push_built_bar(CandleSeries& out, const json::Value& time, double open, double close,
                    double volume, int8_t direction) {
  // Checked before the push, so a series holds at most MAX_BUILT_BARS bars and the next request
  // throws.
  if (out.size() >= MAX_BUILT_BARS)
    throw UserError("Box size is too small for these candles: the chart would need more than " +
                    json::format_int(int64_t(MAX_BUILT_BARS)) + " bars. Choose a larger box size.");
  out.push(time, open, std::max(open, close), std::min(open, close), close, volume);
  out.direction.push_back(direction);
}

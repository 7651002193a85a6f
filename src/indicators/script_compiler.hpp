#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "candles/candle_series.hpp"
#include "json/value.hpp"

namespace indicators {

inline constexpr size_t MAX_SCRIPT_CHARS = 20000;

struct NamedColor {
  std::string_view name;
  std::string_view hex;
};

// The colour names a plot or level may use (color.red and so on).
inline constexpr NamedColor COLORS[] = {
    {"aqua", "#2dd4bf"},   {"blue", "#60a5fa"},    {"green", "#22c55e"}, {"lime", "#84cc16"},
    {"orange", "#fb923c"}, {"purple", "#a78bfa"},  {"red", "#f43f5e"},   {"white", "#e5e7eb"},
    {"yellow", "#facc15"}, {"fuchsia", "#e879f9"}, {"gray", "#94a3b8"}};

// Runs an indicator script once over the candles (at least one) and answers {title, overlay,
// plots, levels}. Lines are read one by one (header, input, multiple assignment, assignment,
// plot or hline); the first line that fails ends the whole run with a UserError.
json::Value compile_indicator(std::string_view script, const CandleSeries& candles);

// Splits at commas outside brackets and quotes; every piece trimmed, and the text after the last
// comma always kept (so "" gives one empty argument).
std::vector<std::string> split_args(std::string_view text);

}  // namespace indicators

#pragma once

#include <cstddef>
#include <cstdint>

#include "candles/candle_series.hpp"
#include "json/value.hpp"

// Renko bricks and range bars multiply: one source bar may emit as many bars as its move holds
// boxes, and a box near the 1e-09 floor (or below the spacing of doubles at that price) would
// emit without end. Past this many output bars the request is refused instead.
inline constexpr size_t MAX_BUILT_BARS = 200000;

// Appends one output bar running from `open` to `close`, with high/low taken from the two ends
// and the source bar's time and full volume. Throws UserError once MAX_BUILT_BARS are reached.
void push_built_bar(CandleSeries& out, const json::Value& time, double open, double close,
                    double volume, int8_t direction);

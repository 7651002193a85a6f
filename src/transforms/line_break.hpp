#pragma once

#include <cstdint>

#include "candles/candle_series.hpp"

inline constexpr int64_t DEFAULT_LINE_COUNT = 3;

// N-line break: a seed bar (the first candle, direction 0) and then a line whenever a close
// breaks above the highest or below the lowest body of the last `lines` output records (clamped
// to 1..10). Fewer than two candles come back unchanged, without direction.
CandleSeries line_break(const CandleSeries& candles, int64_t lines = DEFAULT_LINE_COUNT);

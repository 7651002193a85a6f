#pragma once

#include <cstdint>

#include "candles/candle_series.hpp"

inline constexpr int64_t DEFAULT_REVERSAL_BOXES = 3;

// X (rising) and O (falling) columns on the grid through the first close snapped to `box`. A new
// column needs a move of `reversal_boxes` boxes from the end of the previous one; a column grows
// by whole boxes. At most one column starts per source bar.
CandleSeries point_and_figure(const CandleSeries& candles, double box,
                              int64_t reversal_boxes = DEFAULT_REVERSAL_BOXES);

#pragma once

#include "candles/candle_series.hpp"

// Fixed-size bricks from the closes, on the grid through the first close snapped to the box
// (ties to even). A reversal needs two boxes beyond the last brick's close, a continuation one;
// every brick carries its source bar's time and full volume. Refuses (UserError) beyond
// MAX_BUILT_BARS bricks.
CandleSeries renko(const CandleSeries& candles, double box);

// The value snapped to the nearest multiple of `box`, ties to even.
double snap_to_grid(double value, double box);

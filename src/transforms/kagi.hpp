#pragma once

#include "candles/candle_series.hpp"

// Kagi lines from the closes: a line extends while price keeps its way and a new one starts
// at the previous line's extreme once price turns by at least `reversal`. Fewer than two
// candles come back unchanged, without direction.
CandleSeries kagi(const CandleSeries& candles, double reversal);

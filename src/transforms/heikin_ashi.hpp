#pragma once

#include "candles/candle_series.hpp"

// Smoothed candles, one per source bar: each a copy of its source bar with the four prices
// replaced. No direction column is added.
CandleSeries heikin_ashi(const CandleSeries& candles);

#pragma once

#include "candles/candle_series.hpp"
#include "json/value.hpp"

inline constexpr size_t MAX_BARS = 40000;

// Cleans whatever a client or source delivered into a candle series: the last MAX_BARS items,
// finite prices with low <= open, close <= high, volume >= 0, and only the six candle keys.
// Times are copied unchanged (a missing time becomes the item's position among those kept).
// Anything other than an array of objects is refused with a UserError.
CandleSeries normalise_candles(const json::Value& raw);

#pragma once

#include "candles/candle_series.hpp"

// Bars of exactly `size` from the closes, anchored at the first close (no grid). Every bar carries
// its source bar's time and full volume. Refuses (UserError) beyond MAX_BUILT_BARS bars.
CandleSeries range_bars(const CandleSeries& candles, double size);

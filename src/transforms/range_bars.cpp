/*
 * Cuts the path of closes into bars of exactly `size`, each opening where the last one closed. The
 * inner loop lets one large move emit several bars: anchor 100, size 2 and close 105 give 100→102
 * and 102→104, leaving the anchor at 104.
 */
#include "transforms/range_bars.hpp"

#include <cmath>

#include "transforms/built_bar.hpp"

CandleSeries range_bars(const CandleSeries& candles, double size) {
  CandleSeries out;
  if (candles.empty()) return out;
  double anchor = candles.close[0];
  for (size_t i = 1; i < candles.size(); ++i) {
    const double close = candles.close[i];
    while (std::fabs(close - anchor) >= size) {
      const int8_t direction = close > anchor ? 1 : -1;
      const double bar_close = anchor + direction * size;
      push_built_bar(out, candles.time[i], anchor, bar_close, candles.volume[i], direction);
      anchor = bar_close;
    }
  }
  return out;
}

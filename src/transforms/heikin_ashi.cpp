/*
 * Makes Heikin-Ashi candles in one pass over a copy of the input, so time and volume carry over.
 * Each close is the mean of the four prices. Each open is the mean of the previous smoothed open
 * and close, and the first bar uses its own. High and low widen to cover both.
 */
#include "transforms/heikin_ashi.hpp"

#include <algorithm>

CandleSeries heikin_ashi(const CandleSeries& candles) {
  CandleSeries out = candles;
  double previous_open = 0.0;
  double previous_close = 0.0;
  for (size_t i = 0; i < candles.size(); ++i) {
    const double open =
        i == 0 ? (candles.open[i] + candles.close[i]) / 2 : (previous_open + previous_close) / 2;
    const double close =
        (candles.open[i] + candles.high[i] + candles.low[i] + candles.close[i]) / 4;
    out.open[i] = open;
    out.close[i] = close;
    out.high[i] = std::max({candles.high[i], open, close});
    out.low[i] = std::min({candles.low[i], open, close});
    previous_open = open;
    previous_close = close;
  }
  return out;
}

/*
 * Copies the first candle as a seed bar, then compares each later close with the body range of the
 * last `count` output bars. Only a close beyond that range adds a bar, and the bar opens at the
 * previous bar's close.
 */
#include "transforms/line_break.hpp"

#include <algorithm>

#include "transforms/built_bar.hpp"

namespace {

constexpr int64_t MIN_LINES = 1;
constexpr int64_t MAX_LINES = 10;

struct Bounds {
  double resistance;
  double support;
};

// Highest and lowest body among the last `lines` output records.
Bounds recent_bounds(const CandleSeries& out, size_t lines) {
  // With fewer output bars than `lines`, the window starts at 0; the seed keeps `out` non-empty,
  // so index `first` is always valid.
  const size_t first = out.size() > lines ? out.size() - lines : 0;
  Bounds b{std::max(out.open[first], out.close[first]),
           std::min(out.open[first], out.close[first])};
  for (size_t j = first + 1; j < out.size(); ++j) {
    b.resistance = std::max({b.resistance, out.open[j], out.close[j]});
    b.support = std::min({b.support, out.open[j], out.close[j]});
  }
  return b;
}

}  // namespace

CandleSeries line_break(const CandleSeries& candles, int64_t lines) {
  if (candles.size() < 2) return candles;
  const size_t count = size_t(std::clamp(lines, MIN_LINES, MAX_LINES));
  CandleSeries out;
  out.push(candles.time[0], candles.open[0], candles.high[0], candles.low[0], candles.close[0],
           candles.volume[0]);
  out.direction.push_back(0);
  for (size_t i = 1; i < candles.size(); ++i) {
    const double close = candles.close[i];
    const Bounds bounds = recent_bounds(out, count);
    // Example with count 3 and bodies 10→12, 12→13, 13→14: the range is 10..14, so a close of 15
    // adds 14→15, 9 adds 14→9 and 11 adds nothing.
    const int8_t direction = close > bounds.resistance ? 1 : (close < bounds.support ? -1 : 0);
    if (direction != 0)
      push_built_bar(out, candles.time[i], out.close.back(), close, candles.volume[i], direction);
  }
  return out;
}

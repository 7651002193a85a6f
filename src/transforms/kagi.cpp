/*
 * Walks the closes once, tracking the current line's start (pivot), its farthest price (extreme)
 * and its direction. Direction 0 means no line has started yet, so closes within `reversal` of the
 * first close are skipped.
 */
#include "transforms/kagi.hpp"

#include <cmath>

#include "transforms/built_bar.hpp"

namespace {

// Moves the last line's end (close, and the high or low on its side) to `price`.
void extend_last_line(CandleSeries& out, double price, int8_t direction) {
  out.close.back() = price;
  (direction > 0 ? out.high.back() : out.low.back()) = price;
}

}  // namespace

CandleSeries kagi(const CandleSeries& candles, double reversal) {
  if (candles.size() < 2) return candles;
  CandleSeries out;
  double pivot = candles.close[0];
  double extreme = pivot;
  int8_t direction = 0;
  for (size_t i = 1; i < candles.size(); ++i) {
    const double price = candles.close[i];
    if (direction == 0) {
      if (std::abs(price - pivot) < reversal) continue;
      direction = price > pivot ? 1 : -1;
      extreme = price;
      push_built_bar(out, candles.time[i], pivot, price, candles.volume[i], direction);
    } else if (direction * (price - extreme) > 0) {
      extend_last_line(out, price, direction);
      extreme = price;
    } else if (direction * (extreme - price) >= reversal) {
      pivot = extreme;
      direction = int8_t(-direction);
      extreme = price;
      push_built_bar(out, candles.time[i], pivot, price, candles.volume[i], direction);
    }
  }
  return out;
}

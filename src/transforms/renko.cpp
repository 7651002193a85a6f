#include "transforms/renko.hpp"

#include <cmath>

#include "transforms/built_bar.hpp"

namespace {

// Absolute slack on the two-box reversal test, so a move that is two boxes up to rounding
// still reverses.
constexpr double REVERSAL_TOLERANCE = 1e-12;

int8_t wanted_direction(double move, double box) {
  if (move >= box) return 1;
  if (move <= -box) return -1;
  return 0;
}

}  // namespace

double snap_to_grid(double value, double box) {
  // nearbyint follows the default rounding mode, round-half-to-even.
  return std::nearbyint(value / box) * box;
}

CandleSeries renko(const CandleSeries& candles, double box) {
  CandleSeries out;
  if (candles.empty()) return out;
  double last = snap_to_grid(candles.close[0], box);
  int8_t direction = 0;
  for (size_t i = 1; i < candles.size(); ++i) {
    const double close = candles.close[i];
    for (int8_t wanted = wanted_direction(close - last, box); wanted != 0;
         wanted = wanted_direction(close - last, box)) {
      const bool reversal = direction != 0 && wanted != direction;
      const double threshold = reversal ? 2 * box : box;
      if (std::fabs(close - last) + REVERSAL_TOLERANCE < threshold) break;
      // A reversal brick starts at the far end of the previous brick, its open.
      if (reversal) last += wanted * box;
      const double brick_close = last + wanted * box;
      push_built_bar(out, candles.time[i], last, brick_close, candles.volume[i], wanted);
      last = brick_close;
      direction = wanted;
    }
  }
  return out;
}

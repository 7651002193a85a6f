#include "transforms/point_and_figure.hpp"

#include <algorithm>
#include <cmath>

#include "transforms/built_bar.hpp"
#include "transforms/renko.hpp"

namespace {

// A reversal of zero boxes or less would start a column with no move at all, and a negative one
// would put an X column's top below its bottom: at least one box is always required.
constexpr int64_t MIN_REVERSAL_BOXES = 1;

// Whole boxes in a (non-negative) price distance.
double whole_boxes(double distance, double box) {
  return std::floor(distance / box) * box;
}

}  // namespace

CandleSeries point_and_figure(const CandleSeries& candles, double box, int64_t reversal_boxes) {
  CandleSeries out;
  if (candles.empty()) return out;
  const double reversal = box * double(std::max(reversal_boxes, MIN_REVERSAL_BOXES));
  double top = snap_to_grid(candles.close[0], box);
  double bottom = top;
  int8_t direction = 0;
  for (size_t i = 1; i < candles.size(); ++i) {
    const double price = candles.close[i];
    if (direction <= 0 && price >= bottom + reversal) {
      direction = 1;
      top = bottom + whole_boxes(price - bottom, box);
      push_built_bar(out, candles.time[i], bottom, top, candles.volume[i], direction);
    } else if (direction >= 0 && price <= top - reversal) {
      direction = -1;
      bottom = top - whole_boxes(top - price, box);
      push_built_bar(out, candles.time[i], top, bottom, candles.volume[i], direction);
    } else if (direction == 1 && price >= top + box) {
      top += whole_boxes(price - top, box);
      out.high.back() = out.close.back() = top;
    } else if (direction == -1 && price <= bottom - box) {
      bottom -= whole_boxes(bottom - price, box);
      out.low.back() = out.close.back() = bottom;
    }
  }
  return out;
}

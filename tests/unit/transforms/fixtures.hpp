#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "candles/candle_series.hpp"

// Bars whose open, high, low and close all equal the given close; bar i has time 1000 + i and
// volume 10 * (i + 1), so every output bar shows which source bar made it.
inline CandleSeries closes(std::initializer_list<double> values) {
  CandleSeries s;
  int64_t i = 0;
  for (double c : values) {
    s.push(json::Value(1000 + i), c, c, c, c, 10.0 * double(i + 1));
    ++i;
  }
  return s;
}

struct Bar {
  int64_t time;
  double open, high, low, close, volume;
  int direction;
  friend bool operator==(const Bar&, const Bar&) = default;
};

inline std::vector<Bar> bars_of(const CandleSeries& s) {
  std::vector<Bar> out;
  for (size_t i = 0; i < s.size(); ++i)
    out.push_back({s.time[i].as_int(), s.open[i], s.high[i], s.low[i], s.close[i], s.volume[i],
                   s.direction.empty() ? 99 : int(s.direction[i])});
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const Bar& b) {
  return os << "{t " << b.time << " o " << b.open << " h " << b.high << " l " << b.low << " c "
            << b.close << " v " << b.volume << " d " << b.direction << "}";
}

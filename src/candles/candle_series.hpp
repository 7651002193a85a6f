#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "json/writer.hpp"

// A candle series held as columns: the transforms, indicators and writers walk contiguous
// arrays instead of one object per bar. `time` keeps whatever JSON value the bar carried (almost
// always an integer), since cleaned series copy times unchanged.
struct CandleSeries {
  std::vector<json::Value> time;
  std::vector<double> open, high, low, close, volume;
  // Optional columns: empty when no bar has them. `buy` holds NaN for a bar without one.
  std::vector<double> buy;
  std::vector<int8_t> direction;

  size_t size() const { return close.size(); }
  bool empty() const { return close.empty(); }
  void reserve(size_t n);
  void push(json::Value t, double o, double h, double l, double c, double v);
};

// Writes the series as a JSON array of candle objects, keys in the order time, open, high, low,
// close, volume, buy (where present), direction (where present).
void write_candles(json::Writer& writer, const CandleSeries& series);
// The six-key candle objects as values, for answers that a resampler still works on.
json::Array candle_objects(const CandleSeries& series);
// The same array as a ready-made JSON value to place into an answer.
json::Value candles_value(const CandleSeries& series);

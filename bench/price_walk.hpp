#pragma once

// The benchmarks' common fixture: minute candles with two-decimal prices wandering near `start`,
// written as the JSON array a chart request carries (about 100 bytes a candle).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

inline std::string price_walk_candles_json(int count, uint64_t seed, double start = 2000.0) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 0.6);
  std::string text = "[";
  double price = start;
  for (int i = 0; i < count; ++i) {
    const double open = std::round(price * 100) / 100;
    price += step(rng);
    const double close = std::round(price * 100) / 100;
    const double high = std::max(open, close) + double(rng() % 80) / 100.0;
    const double low = std::min(open, close) - double(rng() % 80) / 100.0;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  R"({"time":%d,"open":%.2f,"high":%.2f,"low":%.2f,"close":%.2f,"volume":%.2f},)",
                  1700000000 + 60 * i, open, high, low, close, double(rng() % 100000) / 100.0);
    text += buf;
  }
  if (count > 0) text.pop_back();
  return text + "]";
}

// The footprint engine alone (no HTTP, no terminal).
//   Ticks/N: N ticks over 300 one-minute bars with automatic rows; run at 1,000,000 and
//     2,000,000 ticks to show that the time grows linearly with the ticks.
//   BaselineTickPass/N: one pass that reads the same four columns and sums them; the floor any
//     engine pays for touching the ticks once. Compare Ticks/N against it.
//   Candles: 18,000 one-minute candles (posted JSON objects) into 300 one-hour bars with
//     automatic rows.
//   BaselineCandleRead: reading the six fields of the same 18,000 candle objects with `finite`.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_main.hpp"
#include "candles/numbers.hpp"
#include "footprint/footprint_engine.hpp"
#include "json/value.hpp"

namespace {

constexpr int64_t START = 1'700'000'040;
constexpr int64_t BAR_SECONDS = 60;
constexpr int64_t BARS = 300;

struct TickColumns {
  std::vector<int64_t> times;
  std::vector<double> prices, volumes;
  std::vector<int8_t> sides;
};

// A random walk on a 0.01 grid, ticks spread evenly over 300 minutes.
TickColumns make_ticks(size_t n) {
  std::mt19937_64 rng(42);
  TickColumns t;
  t.times.reserve(n);
  t.prices.reserve(n);
  t.volumes.reserve(n);
  t.sides.reserve(n);
  int64_t cents = 200000;
  for (size_t i = 0; i < n; ++i) {
    cents += int64_t(rng() % 3) - 1;
    t.times.push_back(START + int64_t(i * BARS * BAR_SECONDS / n));
    t.prices.push_back(double(cents) / 100.0);
    t.volumes.push_back(double(1 + rng() % 5) / 100.0);
    t.sides.push_back(rng() % 2 ? 1 : -1);
  }
  return t;
}

void Ticks(benchmark::State& state) {
  const auto t = make_ticks(size_t(state.range(0)));
  for (auto _ : state) {
    json::Value result = footprint::footprint_from_ticks(t.times, t.prices, t.volumes, t.sides,
                                                         BAR_SECONDS, 0.0, 0.01, 300);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Ticks)->Arg(1'000'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

void BaselineTickPass(benchmark::State& state) {
  const auto t = make_ticks(size_t(state.range(0)));
  for (auto _ : state) {
    double sum = 0.0;
    for (size_t i = 0; i < t.times.size(); ++i)
      sum += double(t.times[i]) + t.prices[i] + t.volumes[i] + t.sides[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BaselineTickPass)->Arg(1'000'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

json::Value make_candles() {
  std::mt19937_64 rng(7);
  json::Array out;
  out.reserve(18000);
  double price = 2000.0;
  for (int64_t i = 0; i < 18000; ++i) {
    const double open = price;
    price += double(int64_t(rng() % 201) - 100) / 100.0;
    const double high = std::max(open, price) + double(rng() % 50) / 100.0;
    const double low = std::min(open, price) - double(rng() % 50) / 100.0;
    out.push_back(json::Value{{"time", START + i * 60},
                              {"open", open},
                              {"high", high},
                              {"low", low},
                              {"close", price},
                              {"volume", double(1 + rng() % 500)}});
  }
  return json::Value(std::move(out));
}

void Candles(benchmark::State& state) {
  const json::Value candles = make_candles();
  for (auto _ : state) {
    json::Value result = footprint::footprint_from_bars(candles, 3600, 0.0, 0.0, 300);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(Candles)->Unit(benchmark::kMillisecond);

void BaselineCandleRead(benchmark::State& state) {
  const json::Value candles = make_candles();
  for (auto _ : state) {
    double sum = 0.0;
    for (const json::Value& c : candles.as_array())
      for (const char* key : {"time", "open", "high", "low", "close", "volume"})
        sum += finite(c[key]);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BaselineCandleRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_benchmarks(argc, argv);
}

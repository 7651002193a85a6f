// /api/transform for renko with ATR boxes over 40,000 candles, in-process: the whole request
// (parse the body, clean the candles, size the box, build the bricks, write the answer) next to
// its parts measured in the same run. The builders must stay small beside the JSON work: the
// ratio computation / (parse + write) is printed at the end (target: below 0.10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_main.hpp"
#include "candles/normalise.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "price_walk.hpp"
#include "transforms/box_size.hpp"
#include "transforms/renko.hpp"
#include "transforms/transform.hpp"

namespace {

constexpr int CANDLES = 40000;

// About 4 MB: 40,000 minute candles and ATR renko settings.
const std::string& request_body() {
  static const std::string body =
      R"({"kind":"renko","settings":{"boxMode":"atr","atrLength":14,"atrMultiplier":1},"candles":)" +
      price_walk_candles_json(CANDLES, 7) + "}";
  return body;
}

// The cleaned candles and the settings of the body. The parsed tree is not kept: a request holds
// none beyond its own, and glibc's handling of freed memory (trimming, mmap thresholds) shifts
// with what stays allocated, which would skew the JSON measures.
struct Fixture {
  CandleSeries candles;
  json::Value settings;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    const json::Value body = json::parse(request_body());
    return Fixture{normalise_candles(body["candles"]), body["settings"]};
  }();
  return f;
}

// The box over all but the forming bar, then the bricks: what the route computes.
CandleSeries renko_bricks(const CandleSeries& candles, const json::Value& settings) {
  const double box = resolve_box(candles, settings, candles.size() - 1);
  return renko(candles, box);
}

void WholeRequest(benchmark::State& state) {
  const std::string& body = request_body();
  size_t bricks = 0;
  for (auto _ : state) {
    const json::Value answer = transform_request(json::parse(body));
    const std::string text = json::to_json(answer);
    bricks = size_t(answer["meta"]["resultBars"].as_int());
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bricks"] = double(bricks);
}
BENCHMARK(WholeRequest)->Unit(benchmark::kMillisecond);

void Computation(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    const CandleSeries bricks = renko_bricks(f.candles, f.settings);
    benchmark::DoNotOptimize(bricks.close.data());
  }
}
BENCHMARK(Computation)->Unit(benchmark::kMillisecond);

// Reading the body and writing the answer, without the builders.
void JsonParseAndWrite(benchmark::State& state) {
  const std::string& body = request_body();
  const CandleSeries bricks = renko_bricks(fixture().candles, fixture().settings);
  for (auto _ : state) {
    const json::Value request = json::parse(body);
    json::Value answer = json::Value::object();
    answer.set("candles", candles_value(bricks));
    answer.set("meta", json::Value{{"boxSize", 1.0},
                                   {"sourceBars", CANDLES},
                                   {"resultBars", int64_t(bricks.size())}});
    const std::string text = json::to_json(answer);
    benchmark::DoNotOptimize(request.size());
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(JsonParseAndWrite)->Unit(benchmark::kMillisecond);

// Parsing the body and turning its candle objects into columns, for the record.
void ParseAndNormalise(benchmark::State& state) {
  const std::string& body = request_body();
  for (auto _ : state) {
    const CandleSeries candles = normalise_candles(json::parse(body)["candles"]);
    benchmark::DoNotOptimize(candles.close.data());
  }
}
BENCHMARK(ParseAndNormalise)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_benchmarks(
      argc, argv,
      {{"Computation", "JsonParseAndWrite", 0.10}, {"Computation", "WholeRequest", 0.10}});
}

// The hot path every chart request pays: read a 40,000-candle body, clean it, write it back.
// The floor is a bare simdjson parse of the same bytes plus a std::to_chars write of the same
// numbers; the round trip is reported against it as a ratio in the same run.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <charconv>
#include <random>
#include <string>

#include "bench_main.hpp"
#include "candles/normalise.hpp"
#include "host/json_response.hpp"
#include "host/query_string.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "price_walk.hpp"
#include "sources/demo_market.hpp"

namespace {

// About 4 MB: 40,000 candles, prices with two decimals near 2000.
const std::string& candle_body() {
  static const std::string body = "{\"candles\":" + price_walk_candles_json(40000, 42) + "}";
  return body;
}

void FloorSimdjsonParseAndToChars(benchmark::State& state) {
  const std::string& body = candle_body();
  simdjson::dom::parser parser;
  std::string out;
  for (auto _ : state) {
    simdjson::padded_string padded(body);
    simdjson::dom::element root = parser.parse(padded);
    out.clear();
    char buf[32];
    for (simdjson::dom::object candle : root["candles"].get_array()) {
      for (auto field : candle) {
        out.append(field.key);
        if (field.value.is_int64())
          out.append(buf, std::to_chars(buf, buf + 32, int64_t(field.value.get_int64())).ptr);
        else
          out.append(buf, std::to_chars(buf, buf + 32, double(field.value.get_double())).ptr);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(FloorSimdjsonParseAndToChars)->Unit(benchmark::kMillisecond);

void CandleRoundTrip(benchmark::State& state) {
  const std::string& body = candle_body();
  for (auto _ : state) {
    const json::Value request = json::parse(body);
    const CandleSeries candles = normalise_candles(request["candles"]);
    const HttpResponse answer = json_response(json::Value{{"candles", candles_value(candles)}});
    benchmark::DoNotOptimize(answer.body.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(CandleRoundTrip)->Unit(benchmark::kMillisecond);

void DemoRoute5000(benchmark::State& state) {
  const QueryString query("count=5000&market=NIFTY&interval=15m");
  for (auto _ : state) {
    const HttpResponse answer = demo_route(query);
    benchmark::DoNotOptimize(answer.body.data());
  }
}
BENCHMARK(DemoRoute5000)->Unit(benchmark::kMillisecond);

void DemoHistoryBefore5000(benchmark::State& state) {
  const QueryString query("count=5000&market=XAUUSD&interval=1h&before=1700000000&anchor=2365.5");
  for (auto _ : state) {
    const HttpResponse answer = demo_route(query);
    benchmark::DoNotOptimize(answer.body.data());
  }
}
BENCHMARK(DemoHistoryBefore5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_benchmarks(argc, argv, {{"CandleRoundTrip", "FloorSimdjsonParseAndToChars", 3.0}});
}

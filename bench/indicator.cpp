// Indicator scripts over 40,000 candles, in-process. Two ratios are printed after the run:
// ta.stdev(close, 200) against ta.sma(close, 200) (target: within 5x), and a realistic script
// through the whole /api/indicator operation (parse the body, compile, write the answer) against
// the candle round trip of the same body (parse, clean, write the candles back; target: within 4x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench_main.hpp"
#include "candles/normalise.hpp"
#include "indicators/indicator_request.hpp"
#include "indicators/series_functions.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "price_walk.hpp"

namespace {

constexpr int CANDLES = 40000;

constexpr const char* SCRIPT =
    "indicator('Bench', overlay=false)\n"
    "length = input.int(14)\n"
    "r = ta.rsi(close, length)\n"
    "[m, s, h] = ta.macd(close, 12, 26, 9)\n"
    "e = ta.ema(close, 50) - ta.sma(close, 200)\n"
    "v = ta.stdev(close, 100)\n"
    "hi = ta.highest(high, 200)\n"
    "plot(r, title='RSI', color=color.purple)\n"
    "plot(h, style=plot.style_histogram)\n"
    "plot(e, color=color.orange)\n"
    "plot(v, linewidth=1)\n"
    "hline(70, title='Overbought', color=color.red)\n"
    "hline(30, title='Oversold', color=color.green)\n";

// About 4 MB: 40,000 minute candles and the script.
const std::string& request_body() {
  static const std::string body = [] {
    std::string text = "{\"script\":";
    json::append_string(text, SCRIPT);
    return text + ",\"candles\":" + price_walk_candles_json(CANDLES, 11) + "}";
  }();
  return body;
}

const indicators::Series& close_series() {
  static const indicators::Series close = indicators::Series::of_numbers(
      normalise_candles(json::parse(request_body())["candles"]).close);
  return close;
}

void Sma200(benchmark::State& state) {
  for (auto _ : state) {
    const indicators::Series out = indicators::sma(close_series(), 200);
    benchmark::DoNotOptimize(out.number.data());
  }
}
BENCHMARK(Sma200)->Unit(benchmark::kMicrosecond);

void Stdev200(benchmark::State& state) {
  for (auto _ : state) {
    const indicators::Series out = indicators::stdev(close_series(), 200);
    benchmark::DoNotOptimize(out.number.data());
  }
}
BENCHMARK(Stdev200)->Unit(benchmark::kMicrosecond);

// The request as the route runs it: parse, compile, write.
void IndicatorRequest(benchmark::State& state) {
  const std::string& body = request_body();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = json::to_json(indicator_request(json::parse(body)));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_bytes"] = double(bytes);
}
BENCHMARK(IndicatorRequest)->Unit(benchmark::kMillisecond);

// The floor every candle route pays: read the same body, clean the candles, write them back.
void CandleRoundTrip(benchmark::State& state) {
  const std::string& body = request_body();
  for (auto _ : state) {
    const json::Value request = json::parse(body);
    const CandleSeries candles = normalise_candles(request["candles"]);
    json::Value answer = json::Value::object();
    answer.set("candles", candles_value(candles));
    const std::string text = json::to_json(answer);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(CandleRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_benchmarks(
      argc, argv, {{"Stdev200", "Sma200", 5.0}, {"IndicatorRequest", "CandleRoundTrip", 4.0}});
}

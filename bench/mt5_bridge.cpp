// Calls through the MT5 bridge process to the stand-in terminal (tests/mt5_stand_in).
//   SymbolInfoTick: one small call, a full round trip (request line, Python call, answer line).
//   RatesColumns50000: copy_rates_from_pos of 50,000 one-minute rates, answered as one JSON
//     document of columns; includes the stand-in building the rows in Python.
//   BaselineLastError: the smallest call the library has, the channel's own cost per call.
// The interpreter is VELMORA_MT5_PYTHON (default python3); with numpy there the stand-in answers
// a structured array as the real library does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_main.hpp"
#include "mt5/mt5_bridge.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path REPO = fs::path(__FILE__).parent_path().parent_path();

Mt5Bridge& bridge() {
  static Mt5Bridge* instance = [] {
    const fs::path scenario = fs::temp_directory_path() / "velmora-bench-mt5.json";
    std::ofstream(scenario) << R"({"symbols":[{"name":"XAUUSD","tick":{"time":1700000000,)"
                            << R"("bid":2365.5,"ask":2365.8,"last":0.0,"volume":0}}],)"
                            << R"("rates":{"XAUUSD":{"M1":{"count":50000}}}})";
    ::setenv("PYTHONPATH", (REPO / "tests/mt5_stand_in").c_str(), 1);
    ::setenv("VELMORA_MT5_SCENARIO", scenario.c_str(), 1);
    const char* python = std::getenv("VELMORA_MT5_PYTHON");
    auto* b = new Mt5Bridge(BridgeSettings{python && *python ? python : "python3",
                                           (REPO / "src/mt5/velmora_mt5_bridge.py").string(),
                                           std::chrono::seconds(60)});
    b->load();
    return b;
  }();
  return *instance;
}

void SymbolInfoTick(benchmark::State& state) {
  Mt5Bridge& b = bridge();
  for (auto _ : state) benchmark::DoNotOptimize(b.symbol_info_tick("XAUUSD"));
}
BENCHMARK(SymbolInfoTick)->Unit(benchmark::kMicrosecond);

void BaselineLastError(benchmark::State& state) {
  Mt5Bridge& b = bridge();
  for (auto _ : state) benchmark::DoNotOptimize(b.call("last_error"));
}
BENCHMARK(BaselineLastError)->Unit(benchmark::kMicrosecond);

void RatesColumns50000(benchmark::State& state) {
  Mt5Bridge& b = bridge();
  const int64_t m1 = b.constant("TIMEFRAME_M1");
  for (auto _ : state) {
    const Mt5Columns rates = b.copy_rates_from_pos("XAUUSD", m1, 0, 50000);
    if (rates.rows != 50000) state.SkipWithError("short answer");
    benchmark::DoNotOptimize(rates);
  }
}
BENCHMARK(RatesColumns50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_benchmarks(argc, argv);
}

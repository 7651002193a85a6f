#pragma once

// The common entry point of the benchmarks: the service's allocator settings, then the run, then
// each ratio of a measured benchmark to its baseline in the same run (medians when repeated).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/memory_tuning.hpp"

struct BenchRatio {
  const char* measured;
  const char* baseline;
  double target;  // the ratio the measured one must stay within
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((single || median) && run.iterations > 0) {
        Times& t = times_[run.run_name.function_name];
        t.real = run.real_accumulated_time / double(run.iterations);
        t.cpu = run.cpu_accumulated_time / double(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // CPU time is the steadier measure when other work shares the cores; both are printed.
  void print_ratio(const BenchRatio& ratio) const {
    const auto a = times_.find(ratio.measured), b = times_.find(ratio.baseline);
    if (a == times_.end() || b == times_.end() || b->second.real <= 0 || b->second.cpu <= 0) return;
    std::printf("%s / %s = %.3g real, %.3g CPU (target <= %g)\n", ratio.measured, ratio.baseline,
                a->second.real / b->second.real, a->second.cpu / b->second.cpu, ratio.target);
  }

 private:
  struct Times {
    double real = 0.0, cpu = 0.0;
  };
  std::map<std::string, Times> times_;
};

inline int run_benchmarks(int argc, char** argv, std::initializer_list<BenchRatio> ratios = {}) {
  tune_memory_allocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const BenchRatio& ratio : ratios) reporter.print_ratio(ratio);
  benchmark::Shutdown();
  return 0;
}

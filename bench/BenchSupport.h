// What the benches that compare themselves with a library share: a reporter
// that keeps each benchmark's time so the bench can print ratios after the
// usual table.

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench_support {

// Keeps each benchmark's wall-clock time per iteration; with repetitions the
// median stands for the benchmark. Used on the thread that runs the benchmarks.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }

  // The time of `ours` over the time of `theirs`; nothing when either did not
  // run or `theirs` took no time.
  std::optional<double> Ratio(const std::string& ours, const std::string& theirs) const {
    std::optional<double> a = Time(ours), b = Time(theirs);
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
  }

 private:
  std::optional<double> Time(const std::string& name) const {
    if (auto median = medians_.find(name); median != medians_.end()) return median->second;
    if (auto time = times_.find(name); time != times_.end()) return time->second;
    return std::nullopt;
  }

  std::map<std::string, double> times_, medians_;
};

}  // namespace bench_support

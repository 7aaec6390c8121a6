// What the benches that compare themselves with a baseline share: each pair
// runs as one benchmark whose every round times both sides back to back (the
// side that goes first alternates), so that both see the same machine, cache
// and disk state. The benchmark's own time is our side's; the counters carry
// the baseline's time and the ratio, and the reporter prints the ratios after
// the usual table.

#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

// One side of a pair: `setUp` runs untimed before each timed `run`; a run
// that returns false fails the benchmark.
struct Side {
  std::function<void()> setUp;
  std::function<bool()> run;
};

// Register with ->UseManualTime(). Counters: "theirs_ms" (the baseline's mean
// time a round), "ratio" (our total time over theirs) and "round_ratio" (the
// median of the rounds' own ratios, which one slow round cannot move).
inline void RunPaired(benchmark::State& state, const Side& ours, const Side& theirs) {
  using Clock = std::chrono::steady_clock;
  auto timed = [&](const Side& side, double& seconds) {
    if (side.setUp) side.setUp();
    Clock::time_point start = Clock::now();
    bool ok = side.run();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok;
  };
  double oursTotal = 0, theirsTotal = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    double oursTime = 0, theirsTime = 0;
    bool oursFirst = ratios.size() % 2 == 0;
    bool ok = oursFirst ? timed(ours, oursTime) && timed(theirs, theirsTime)
                        : timed(theirs, theirsTime) && timed(ours, oursTime);
    if (!ok) {
      state.SkipWithError("a side failed");
      break;
    }
    state.SetIterationTime(oursTime);
    oursTotal += oursTime;
    theirsTotal += theirsTime;
    if (theirsTime > 0) ratios.push_back(oursTime / theirsTime);
  }
  if (ratios.empty() || theirsTotal <= 0) return;
  std::sort(ratios.begin(), ratios.end());
  double median = ratios.size() % 2
                      ? ratios[ratios.size() / 2]
                      : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
  state.counters["theirs_ms"] = benchmark::Counter(theirsTotal * 1e3 / double(ratios.size()));
  state.counters["ratio"] = benchmark::Counter(oursTotal / theirsTotal);
  state.counters["round_ratio"] = benchmark::Counter(median);
}

// The usual table, keeping the "ratio" counter of every run that has one and
// did not fail, named after its benchmark, in the order the runs came; a bench
// prints them after the table in its own words.
class RatioCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("ratio");
      if (!run.error_occurred && it != run.counters.end())
        ratios_.emplace_back(run.run_name.function_name, it->second.value);
    }
  }
  const std::vector<std::pair<std::string, double>>& Ratios() const { return ratios_; }

 private:
  std::vector<std::pair<std::string, double>> ratios_;
};

// The usual table, then one line a pair: "<name>: ours/theirs = <ratio>".
// With repetitions, the median repetition's figures stand for the pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      auto ratio = run.counters.find("ratio");
      auto round = run.counters.find("round_ratio");
      if (ratio == run.counters.end() || round == run.counters.end()) continue;
      Line& line = Find(run.run_name.function_name);
      if (median || !line.fromMedian) line = {ratio->second.value, round->second.value, median};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const auto& [name, line] : lines_)
      std::printf("%s: ours/theirs = %.2f (median round %.2f)\n", name.c_str(), line.ratio,
                  line.round);
  }

 private:
  struct Line {
    double ratio = 0, round = 0;
    bool fromMedian = false;
  };
  Line& Find(const std::string& name) {
    for (auto& entry : lines_)
      if (entry.first == name) return entry.second;
    return lines_.emplace_back(name, Line{}).second;
  }
  std::vector<std::pair<std::string, Line>> lines_;  // in the order the pairs ran
};

// Runs the benchmarks that the command line (already given to
// benchmark::Initialize) selects, with each pair's ratio in the report.
inline void RunWithRatios() {
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

}  // namespace bench_support

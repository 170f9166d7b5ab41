// What the benchmarks that print a ratio share: their runs repeated and shuffled together by
// default, and the median of the repetitions.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace quorvel::bench {

// The command line with "--benchmark_repetitions=5" and random interleaving added unless given:
// each benchmark then runs five times, the runs of all of them shuffled together, so that the two
// sides of a ratio meet the same moments of the machine. Keep the object while argv is in use.
class RepeatedRuns {
 public:
  RepeatedRuns(int argc, char** argv) : args_(argv, argv + argc) {
    const auto given = [&](std::string_view flag) {
      return std::any_of(argv + 1, argv + argc, [&](const char* a) { return std::string_view(a).starts_with(flag); });
    };
    if (!given("--benchmark_repetitions")) args_.insert(args_.begin() + 1, repetitions_.data());
    if (!given("--benchmark_enable_random_interleaving")) args_.insert(args_.begin() + 1, interleave_.data());
  }
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return args_.data(); }

 private:
  std::string repetitions_ = "--benchmark_repetitions=5";
  std::string interleave_ = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args_;
};

// The median, which a burst of other work on the machine moves less than the mean; 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The console report, keeping each benchmark's wall-clock and CPU time per operation, one pair for
// each repetition, and answering their medians.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      Times& t = times_[run.run_name.function_name];
      const auto iterations = static_cast<double>(run.iterations);
      t.seconds.push_back(run.real_accumulated_time / iterations);
      t.cpuSeconds.push_back(run.cpu_accumulated_time / iterations);
    }
  }

  // Nothing for a benchmark that did not run, or failed.
  std::optional<double> secondsPerOperation(const std::string& name) const { return middle(name, &Times::seconds); }
  std::optional<double> cpuSecondsPerOperation(const std::string& name) const {
    return middle(name, &Times::cpuSeconds);
  }

 private:
  struct Times {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
  };
  std::optional<double> middle(const std::string& name, std::vector<double> Times::*which) const {
    auto found = times_.find(name);
    if (found == times_.end() || (found->second.*which).empty()) return std::nullopt;
    return median(found->second.*which);
  }
  std::map<std::string, Times> times_;
};

}  // namespace quorvel::bench

// What the benchmarks that print a ratio share: their runs repeated and shuffled together by
// default, and the median of the repetitions.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace quorvel::bench

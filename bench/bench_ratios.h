// The figures the benchmark program compares: each measured time against its anchor from the
// same run, with the limit it is meant to stay within. Benchmark files register their pairs.
#pragma once

#include <string>
#include <vector>

namespace plu::bench {

struct Ratio {
  std::string measured; // benchmark names as Google Benchmark reports them
  std::string anchor;   // empty: the limit is in seconds
  double limit;
  std::string what;
};

[[nodiscard]] inline std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

// A ratio to print after the run; at namespace scope in a benchmark file.
struct RegisterRatio {
  RegisterRatio(Ratio r) { Ratios().push_back(std::move(r)); }
};

// A ratio of one counter (resident memory, say) that two benchmarks report.
struct CounterRatio {
  std::string measured;
  std::string anchor;
  std::string counter;
  double limit;
  std::string what;
};

[[nodiscard]] inline std::vector<CounterRatio>& CounterRatios() {
  static std::vector<CounterRatio> ratios;
  return ratios;
}

struct RegisterCounterRatio {
  RegisterCounterRatio(CounterRatio r) { CounterRatios().push_back(std::move(r)); }
};

} // namespace plu::bench

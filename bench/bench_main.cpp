// The benchmark program's main: runs the benchmarks, then prints every registered ratio with its
// limit. Figures are printed, never asserted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_ratios.h"

namespace plu::bench {
namespace {

// Keeps the seconds per iteration of every plain run beside the console output.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
  // Colour is used on a terminal only, so output sent to a file or a pipe carries no escape codes.
  RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        // The library reports the total over all iterations, so 2 s over 1000 of them is stored as
        // 0.002. Under UseManualTime that total is the manual time. Repetitions share a name, so
        // the last one stays.
        seconds[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
        for (const auto& [name, counter] : run.counters)
          counters[run.benchmark_name() + "#" + name] = counter.value;
      }
    // The base class does the console printing; without this call the results would be recorded
    // but not shown.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> counters; // "benchmark#counter"
};

void printCounterRatio(const CounterRatio& r, const std::map<std::string, double>& counters) {
  const auto m = counters.find(r.measured + "#" + r.counter);
  const auto a = counters.find(r.anchor + "#" + r.counter);
  // A counter absent from this run drops the row, and so does a zero anchor, which could not be
  // divided by.
  if (m == counters.end() || a == counters.end() || a->second == 0) return;
  const double x = m->second / a->second;
  std::printf("%-58s %12.0f %12.0f %8.2f %8.2f %s\n", r.what.c_str(), m->second, a->second, x,
              r.limit, x <= r.limit ? "met" : "NOT MET");
}

void printRatios(const std::map<std::string, double>& seconds,
                 const std::map<std::string, double>& counters) {
  std::printf("\n%-58s %12s %12s %8s %8s\n", "ratio", "measured", "anchor", "x", "limit");
  // Counter rows come first and print plain numbers under the shared heading; the time rows below
  // print milliseconds.
  for (const CounterRatio& r : CounterRatios())
    printCounterRatio(r, counters);
  for (const Ratio& r : Ratios()) {
    const auto m = seconds.find(r.measured);
    if (m == seconds.end()) continue; // filtered out of this run
    // Without an anchor the limit is in seconds.
    const auto a = r.anchor.empty() ? seconds.end() : seconds.find(r.anchor);
    // end() stands both for a ratio without an anchor and for an anchor that did not run; only the
    // second is skipped, and this keeps the next line from dereferencing end().
    if (!r.anchor.empty() && a == seconds.end()) continue;
    const double anchor = r.anchor.empty() ? 1.0 : a->second;
    // With 0.003 s measured against 0.002 s, x is 1.5. A limit equal to x still counts as met, and
    // an infinite limit is met by any finite x.
    const double x = m->second / anchor;
    std::printf("%-58s %10.3fms %10.3fms %8.2f %8.2f %s\n", r.what.c_str(), m->second * 1e3,
                anchor * 1e3, x, r.limit, x <= r.limit ? "met" : "NOT MET");
  }
}

} // namespace
} // namespace plu::bench

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so whatever is left for the next check
  // is unknown and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plu::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The maps fill only while the benchmarks run, so this has to follow the run. The ratios
  // themselves were registered by namespace-scope objects before main began.
  plu::bench::printRatios(reporter.seconds, reporter.counters);
  benchmark::Shutdown();
  return 0;
}

// Loading the module and making its first call, against the test module (the same host code
// with a driver of its own) doing the same: in time and in resident memory, each in a fresh
// process, so that nothing either loaded before is counted for the other.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_ratios.h"

extern char** environ;

namespace plu::bench {
namespace {

struct Probe {
  double seconds = 0;
  double resident_kib = 0;
};

// One run of the load probe on Module; false when it failed.
bool probe(const char* module, Probe& out) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string program = PLU_BENCH_LOAD_PROBE;
  std::string arg = module;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return false;
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text.c_str(), "%lf %lf", &out.seconds, &out.resident_kib) == 2;
}

void loadAndFirstCall(benchmark::State& state, const char* module) {
  double resident = 0;
  for (auto _ : state) {
    Probe p;
    if (!probe(module, p)) {
      state.SkipWithError("the load probe failed");
      return;
    }
    state.SetIterationTime(p.seconds);
    resident += p.resident_kib;
  }
  state.counters["resident_KiB"] =
      benchmark::Counter(resident / static_cast<double>(state.iterations()));
}

void BM_LoadModuleFirstCall(benchmark::State& state) {
  loadAndFirstCall(state, PLU_BENCH_MODULE);
}
void BM_LoadTestModuleFirstCall(benchmark::State& state) {
  loadAndFirstCall(state, PLU_BENCH_TEST_MODULE);
}

BENCHMARK(BM_LoadModuleFirstCall)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTestModuleFirstCall)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

const RegisterRatio load_time{{"BM_LoadModuleFirstCall/iterations:20/manual_time",
                               "BM_LoadTestModuleFirstCall/iterations:20/manual_time", 1.5,
                               "load and first call / the test module's, time"}};
const RegisterCounterRatio load_memory{{"BM_LoadModuleFirstCall/iterations:20/manual_time",
                                        "BM_LoadTestModuleFirstCall/iterations:20/manual_time",
                                        "resident_KiB", 1.5,
                                        "load and first call / the test module's, resident KiB"}};

} // namespace
} // namespace plu::bench

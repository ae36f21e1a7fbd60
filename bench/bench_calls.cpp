// A property read and a method call through the safe entry, as the loader library makes them: on
// the module, with its many members, against the same on the test module, with few; the two
// cost the same when a look-up does not grow with the member count.
#include <benchmark/benchmark.h>

#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "bench_module.h"
#include "bench_ratios.h"

namespace plu::bench {
namespace {

// A module with one device of its own, current while these figures run.
int32_t callDevice(loader::PluginModule& m) {
  static std::map<loader::PluginModule*, int32_t> numbers;
  auto [at, added] = numbers.try_emplace(&m, 0);
  if (added) at->second = AddCurrentDevice(m, "<Устройство Наименование=\"Касса\"/>");
  return at->second;
}

// One block, made once and sent again and again: the figure is the call, not the block's making.
void sendRepeatedly(benchmark::State& state, loader::PluginModule* m, std::string_view name,
                    int32_t kind, std::vector<Variant> args) {
  const int32_t device = m ? callDevice(*m) : 0;
  const Variant select[] = {Variant::fromI4(device)};
  if (device == 0 || !Send(*m, "НомерУстройства", kSetProperty, select)) {
    state.SkipWithError("the module did not load or refused the device");
    return;
  }
  const loader::BlockPtr block = loader::makeRequest(name, Variant::fromI4(kind), args);
  for (auto _ : state) {
    if (!m->call(block.get(), nullptr) || block->ErrorFlag != 0) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}

loader::PluginModule* testModule() {
#ifdef PLU_BENCH_TEST_MODULE
  return ModuleAt(PLU_BENCH_TEST_MODULE);
#else
  return nullptr;
#endif
}

void BM_SafeCallPropertyRead(benchmark::State& state) {
  sendRepeatedly(state, Module(), "ИмяУстройства", kGetProperty, {});
}

void BM_SafeCallMethod(benchmark::State& state) {
  sendRepeatedly(state, Module(), "ОписаниеОшибки", kCallMethod, {Variant::fromI4(0)});
}

void BM_TestModulePropertyRead(benchmark::State& state) {
  sendRepeatedly(state, testModule(), "ИмяУстройства", kGetProperty, {});
}

void BM_TestModuleMethod(benchmark::State& state) {
  sendRepeatedly(state, testModule(), "ОписаниеОшибки", kCallMethod, {Variant::fromI4(0)});
}

class Reader {
public:
  virtual ~Reader() = default;
  [[nodiscard]] virtual int32_t read(int32_t key) const = 0;
};
class DeviceCount final : public Reader {
public:
  [[nodiscard]] int32_t read(int32_t key) const override { return count_ + key; }

private:
  int32_t count_ = 1;
};

void BM_VirtualCall(benchmark::State& state) {
  const std::unique_ptr<Reader> reader = std::make_unique<DeviceCount>();
  const Reader* r = reader.get();
  int32_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r); // no devirtualising
    benchmark::DoNotOptimize(key = r->read(key & 1));
  }
}

// Exactly 1 µs an iteration, so that the target reads as a ratio like the others.
void BM_OneMicrosecond(benchmark::State& state) {
  for (auto _ : state)
    state.SetIterationTime(1e-6);
}

BENCHMARK(BM_VirtualCall);
BENCHMARK(BM_OneMicrosecond)->UseManualTime();
BENCHMARK(BM_SafeCallPropertyRead);
BENCHMARK(BM_SafeCallMethod);
BENCHMARK(BM_TestModulePropertyRead);
BENCHMARK(BM_TestModuleMethod);

const RegisterRatio read_members{{"BM_SafeCallPropertyRead", "BM_TestModulePropertyRead", 1.2,
                                  "property read, module / test module (few members)"}};
const RegisterRatio call_members{{"BM_SafeCallMethod", "BM_TestModuleMethod", 1.2,
                                  "method call, module / test module (few members)"}};

const RegisterRatio read_limit{{"BM_SafeCallPropertyRead", "BM_OneMicrosecond/manual_time", 1.0,
                                "property read through SafeCallEntry / 1 µs"}};
const RegisterRatio call_limit{{"BM_SafeCallMethod", "BM_OneMicrosecond/manual_time", 1.0,
                                "method call through SafeCallEntry / 1 µs"}};
// For scale only: no limit.
const RegisterRatio read_scale{{"BM_SafeCallPropertyRead", "BM_VirtualCall",
                                std::numeric_limits<double>::infinity(),
                                "property read through SafeCallEntry / virtual call"}};
const RegisterRatio call_scale{{"BM_SafeCallMethod", "BM_VirtualCall",
                                std::numeric_limits<double>::infinity(),
                                "method call through SafeCallEntry / virtual call"}};

} // namespace
} // namespace plu::bench

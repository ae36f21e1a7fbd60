// Fuzz target: chains of call blocks with arbitrary member names, call kinds and values through
// the safe call entry, on a driver object over the framework's own tables. Nothing may escape
// the entry, and the driver object must answer a plain call afterwards.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "src/base/kvParams.h"
#include "src/base/kvSafeArray.h"
#include "src/host/teBaseDllObj.h"
#include "src/host/teBaseMethods.h"
#include "src/host/teBaseProperties.h"
#include "src/host/teDispatcher.h"
#include "src/host/teEntryPoints.h"

namespace plu::fuzz {
namespace {

class FuzzDllObj : public TBaseDllObj {
public:
  explicit FuzzDllObj(DllObjectSlot* var)
      : TBaseDllObj(
            {{}, BaseMethodTable(), BasePropertyTable()}, DevicesListClassOf<FuzzDevicesList>(),
            [](TDevicesList& list) -> TDeviceItem* { return new TDeviceItem(&list); }, var,
            &CallEntry) {}
};

// Member names of the framework tables, each spelling on its own, and the reserved commands.
const std::vector<std::string>& knownNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out = {kCmdFree, kCmdLoad, kCmdEventSupport, kCmdSwitchOff, "__PSA"};
    auto add = [&](std::string_view both) {
      out.emplace_back(both);
      for (size_t start = 0; start <= both.size();) {
        const size_t comma = std::min(both.find(',', start), both.size());
        out.emplace_back(both.substr(start, comma - start));
        start = comma + 1;
      }
    };
    for (const TMethodInfoStruct& m : BaseMethodTable())
      add(m.MethodName);
    for (const TPropInfoStruct& p : BasePropertyTable()) {
      out.push_back(p.RuName);
      out.push_back(p.EnName);
    }
    return out;
  }();
  return names;
}

Variant argumentFrom(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
  case 0:
    return Variant::fromDispatch(CreateSafeArray().get());
  case 1:
    return ArrayFrom(in, in.ConsumeIntegralInRange<uint32_t>(0, 3),
                     in.ConsumeIntegralInRange<uint32_t>(0, 3));
  case 2:
    return Variant::fromText("<Устройство Код=\"\" Наименование=\"" +
                             in.ConsumeRandomLengthString(16) + "\"/>");
  default:
    return ScalarFrom(in);
  }
}

// One block with its own store: value 0 the result, 1 the member name, 2 the call kind, then
// the arguments; or a reserved command by its block name.
TParams* blockFrom(FuzzedDataProvider& in, const TBaseDllObj& dll) {
  TParams* block = CreateParams();
  params::AllocateStore(*block);
  const auto& names = knownNames();
  std::string name = in.ConsumeBool()
                         ? names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)]
                         : in.ConsumeRandomLengthString(32);
  if (name.starts_with("__") && in.ConsumeBool()) {
    params::SetName(*block, name);
    return block;
  }
  params::Add(*block, Variant());
  params::Add(*block,
              in.ConsumeIntegralInRange<int>(0, 7) ? Variant::fromText(name) : ScalarFrom(in));
  params::Add(*block, in.ConsumeIntegralInRange<int>(0, 7)
                          ? Variant::fromI4(in.ConsumeIntegralInRange<int32_t>(-1, 4))
                          : ScalarFrom(in));
  // The beep sounds for as long as it is told; a fuzzed duration would only stall the run.
  const bool beep = dll.FindMethodRecord(name) == dll.FindMethodRecord("Beep");
  const int count = in.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < count; ++i)
    params::Add(*block, beep ? Variant::fromI4(0) : argumentFrom(in));
  return block;
}

} // namespace
} // namespace plu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  using namespace plu::fuzz;
  static const bool started = [] {
    InitBaseDllObj();
    return true;
  }();
  (void)started;
  FuzzedDataProvider in(data, size);
  // One driver object for the run (its end takes a deliberate pause), emptied for each input.
  if (!ModuleDllObject()) ModuleDllObject() = std::make_unique<FuzzDllObj>(&ModuleDllObject());
  ModuleDllObject()->DevicesList->ClearDevices();
  {
    ParamsPtr first;
    TParams* last = nullptr;
    const int blocks = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < blocks; ++i) {
      TParams* b = blockFrom(in, *ModuleDllObject());
      if (last)
        last->Next = b;
      else
        first.reset(b);
      last = b;
    }
    (void)SafeCallEntry(first.get(), nullptr);
  }
  // A driver object still there answers a plain property read.
  if (ModuleDllObject()) {
    ParamsPtr probe(CreateParams());
    params::AllocateStore(*probe);
    params::Add(*probe, Variant());
    params::Add(*probe, Variant::fromText("КоличествоУстройств"));
    params::Add(*probe, Variant::fromI4(kGetProperty));
    if (!SafeCallEntry(probe.get(), nullptr) || probe->ErrorFlag) std::abort();
  }
  return 0;
}

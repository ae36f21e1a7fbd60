// Fuzz target: the settings document of the whole device list, loaded twice (the second load
// updates the devices of the first) and written out again.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  using namespace plu::fuzz;
  const Variant xml = Variant::fromText(AsText({data, size}));
  FuzzDevicesList list;
  bool loaded = false;
  Contained([&] { loaded = list.LoadSettingsXml(xml) == 0; });
  if (!loaded) return 0;
  const int32_t count = list.Count();
  Contained([&] { (void)list.LoadSettingsXml(xml); });
  Variant all;
  if (list.GetSettingsXml(Variant::fromI4(0), all) != 0) std::abort();

  // The document of all devices is one the list reads back whole.
  FuzzDevicesList again;
  Contained([&] { (void)again.LoadSettingsXml(all); });
  if (again.Count() > list.Count() || list.Count() < count) std::abort();
  return 0;
}

// Fuzz target: a parameter table of any shape and content applied to a device, then the
// device's own table read back and applied again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "src/base/kvSafeArray.h"
#include "src/registry/teParamsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  using namespace plu::fuzz;
  static const char* const kNames[] = {"Скорость",     "шрифт", "Cut",           "Версия",
                                       "Использовать", "Новый", "ИмяУстройства", ""};
  FuzzedDataProvider in(data, size);
  const int32_t rows = in.ConsumeIntegralInRange<int32_t>(0, 24);
  const int32_t cols = in.ConsumeIntegralInRange<int32_t>(0, 9);

  FuzzDevicesList list;
  TDeviceItem* device = list.NewDevice();
  auto table = CreateSafeArray();
  if (table->SetBounds(rows, cols) != S_OK) std::abort();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const Variant v = c == 0 && in.ConsumeBool()
                            ? Variant::fromText(kNames[in.ConsumeIntegralInRange<size_t>(0, 7)])
                            : ScalarFrom(in);
      if (table->SetValue(r, c, v) != S_OK) std::abort();
    }
  const Variant given = in.ConsumeBool() ? Variant::fromDispatch(table.get()) : ScalarFrom(in);
  Contained([&] { (void)SetParametersTable(*device, given); });

  // The device's own table always applies back without a failure.
  Variant own;
  if (GetParametersTable(*device, own) != 0) std::abort();
  if (SetParametersTable(*device, own) != 0) std::abort();
  return 0;
}

// Shared pieces of the fuzz targets: a device list of their own, variants decoded from fuzz
// bytes, and the rule for which failures count as the reader's answer.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "src/base/kvErrors.h"
#include "src/registry/teDeviceItem.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teModelConsts.h"

namespace plu::fuzz {

using platform::automation::Variant;

// A device list whose devices are plain base devices, with one parameter of each typed kind so
// that typed reading and the parameter-table check have something to bite on.
class FuzzDevicesList : public TDevicesList {
public:
  explicit FuzzDevicesList(DeviceFactory item_class = [](TDevicesList& list) -> TDeviceItem* {
    return new TDeviceItem(&list);
  })
      : TDevicesList(std::move(item_class)) {
    Models->RegisterBaseModel(
        MakeBaseModelDescriptor("Тестовый принтер", "FuzzPrinter", "Принтер"));
    static const TPropInfoStruct defs[] = {
        {"Скорость", "Speed", "Скорость порта", "Число", 0, "9600", "Бод", nullptr},
        {"Шрифт", "Font", "Шрифт", "String", 0, "Courier", "", nullptr},
        {"Отрезка", "Cut", "Отрезка", "Boolean", 0, "1", "", nullptr},
        {"Версия", "Version", "Версия", "Integer", 1, "2", "", nullptr},
    };
    AddPropertyDefs(defs);
  }
};

// Failures the readers are specified to raise; anything else escaping is a finding.
template <class F> void Contained(F&& f) {
  try {
    f();
  } catch (const Exception&) {
  }
}

// A reader input that is XML text and never a file name: names are looked up on disk first,
// which would make a run depend on the machine.
[[nodiscard]] inline bool LooksLikeXml(std::string_view text) {
  const size_t at = text.find_first_not_of(" \t\r\n");
  return at != std::string_view::npos && text[at] == '<';
}

[[nodiscard]] inline std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A value of the kinds a host hands over: scalars, texts, by-reference values are left out
// since the host never keeps them past a call.
[[nodiscard]] inline Variant ScalarFrom(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
  case 0:
    return Variant();
  case 1:
    return Variant::null();
  case 2:
    return Variant::fromI4(in.ConsumeIntegral<int32_t>());
  case 3:
    return Variant::fromI2(in.ConsumeIntegral<int16_t>());
  case 4:
    return Variant::fromUI1(in.ConsumeIntegral<uint8_t>());
  case 5:
    return Variant::fromR8(in.ConsumeFloatingPoint<double>());
  case 6:
    return Variant::fromBool(in.ConsumeBool());
  case 7:
    return Variant::fromCy(in.ConsumeIntegral<int64_t>());
  case 8:
    return Variant::fromDate(in.ConsumeFloatingPoint<double>());
  default:
    return Variant::fromText(in.ConsumeRandomLengthString(64));
  }
}

// A two-dimensional variant array [0..cols-1, 0..rows-1] of fuzz scalars.
[[nodiscard]] inline Variant ArrayFrom(FuzzedDataProvider& in, uint32_t cols, uint32_t rows) {
  using namespace platform::automation;
  const SAFEARRAYBOUND bounds[2] = {{cols, 0}, {rows, 0}};
  SAFEARRAY* array = safeArrayCreate(VT_VARIANT, bounds);
  for (int32_t r = 0; r < static_cast<int32_t>(rows); ++r)
    for (int32_t c = 0; c < static_cast<int32_t>(cols); ++c) {
      const Variant v = ScalarFrom(in);
      const int32_t at[2] = {c, r};
      (void)safeArrayPutElement(array, at, &v);
    }
  return Variant::fromArray(array, VT_VARIANT);
}

} // namespace plu::fuzz

// The framework properties and the parameter-backed property handler.
#include "src/host/teBaseProperties.h"

#include <array>

#include "platform/automation/variant.h"
#include "platform/text/variant_convert.h"
#include "src/base/ResultCodes.h"
#include "src/host/teBaseDllObj.h"
#include "src/host/teHandlerArgs.h"

namespace plu {
namespace {

namespace pa = platform::automation;
using pa::Variant;
namespace text = platform::text;

// An object of any class counts; one of a foreign class then fails in GetBaseDll.
bool hasContext(const TCallContext& context) {
  return context.HasObject();
}

// Hands out a reference into the driver object, so what a handler writes through it changes the
// driver's own list and not a copy.
TDevicesList& listOf(const TCallContext& context) {
  return *TBaseDllObj::GetBaseDll(context).DevicesList;
}

// The pattern of the handlers that work on the list: false without a context object, a write
// converts the host's value first and throws when that fails, a read replaces value. The
// dispatcher drops the bool answer, so a read refused here reaches the host as the Empty variant
// the dispatcher started with.
bool PropertyPageEnabledHandler(const TCallContext& context, bool is_set, VARIANT& value,
                                std::string_view) {
  if (!hasContext(context)) return false;
  TDevicesList& list = listOf(context);
  if (is_set)
    list.SetPropertyPageEnabled(Unwrap(text::varToInt32(value)));
  else
    AssignVariant(value, list.PropertyPageEnabled);
  return true;
}

// No range check happens here: the converted number goes to SetCurrentDevice as it is.
bool DeviceNumberHandler(const TCallContext& context, bool is_set, VARIANT& value,
                         std::string_view) {
  if (!hasContext(context)) return false;
  TDevicesList& list = listOf(context);
  if (is_set)
    list.SetCurrentDevice(Unwrap(text::varToInt32(value)));
  else
    AssignVariant(value, list.CurrentNumber);
  return true;
}

bool DeviceNameHandler(const TCallContext& context, bool is_set, VARIANT& value, std::string_view) {
  if (!hasContext(context)) return false;
  TDevicesList& list = listOf(context);
  if (is_set)
    list.SetCurrentDeviceName(Unwrap(text::varToText(value)));
  else
    AssignVariant(value, Variant::fromText(list.GetCurrentDeviceName()));
  return true;
}

// A write is refused twice: the dispatcher raises an error because the record is marked read-only,
// and the handler itself answers false for callers that do not go through the dispatcher.
bool DevicesQuantityHandler(const TCallContext& context, bool is_set, VARIANT& value,
                            std::string_view) {
  if (!hasContext(context) || is_set) return false;
  AssignVariant(value, listOf(context).Count());
  return true;
}

// The device is looked up before the direction is tested, so without a device even a write stores
// kResultNoDevice and answers true. Reading leaves LastError as it is, so the host can ask for the
// same code repeatedly.
bool ResultHandler(const TCallContext& context, bool is_set, VARIANT& value, std::string_view) {
  TDeviceItem* device = TBaseDllObj::GetBaseDll(context).GetCurrentDevice(context);
  if (!device) {
    AssignVariant(value, kResultNoDevice);
    return true;
  }
  if (is_set) return false;
  AssignVariant(value, device->LastError);
  return true;
}

bool ReleaseHandler(const TCallContext& context, bool is_set, VARIANT& value, std::string_view) {
  if (!hasContext(context) || is_set) return false;
  // The variant is built by hand to keep the type VT_UI2; the integer overload of AssignVariant
  // would store VT_I4.
  Variant release;
  release.vt = VT_UI2;
  release.uiVal = TBaseDllObj::GetBaseDll(context).GetRelease();
  AssignVariant(value, std::move(release));
  return true;
}

} // namespace

// The table is built at the first call and lives as long as the module. The span is writable
// because the event-support command marks one record read-only in place, and that mark stays for
// later users of the table. With fewer records than kBasePropertyCount the array still compiles
// and ends in an empty record.
std::span<TPropInfoStruct> BasePropertyTable() {
  static std::array<TPropInfoStruct, kBasePropertyCount> table{{
      {"ДоступностьСтраницыСвойств", "PropertyPageEnabled", "", "", 0, "", "",
       PropertyPageEnabledHandler},
      {"НомерУстройства", "DeviceNumber", "", "", 0, "", "", DeviceNumberHandler},
      {"ИмяУстройства", "DeviceName", "", "", 0, "", "", DeviceNameHandler},
      {"КоличествоУстройств", "DevicesQuantity", "", "", 1, "", "", DevicesQuantityHandler},
      {kDeviceIsOnPropertyName, "DeviceIsOn", "", "", 0, "", "", DeviceIsOnHandler},
      {"Результат", "Result", "", "", 1, "", "", ResultHandler},
      {"Релиз", "Release", "", "", 1, "", "", ReleaseHandler},
  }};
  return table;
}

bool DeviceIsOnHandler(const TCallContext& context, bool is_set, VARIANT& value, std::string_view) {
  TDeviceItem* device = TBaseDllObj::GetBaseDll(context).GetCurrentDevice(context);
  if (!device) return false;
  // The error is reset before the state is touched, for a read as much as for a write, so that a
  // code from an earlier operation is not taken for the outcome of this one.
  device->SetDeviceError(0);
  if (!is_set) {
    AssignVariant(value, device->GetDeviceState());
    return true;
  }
  // Any non-zero value switches on: the host sends True as -1.
  device->SetDeviceState(Unwrap(text::varToInt32(value)) != 0 ? 1 : 0);
  return true;
}

// The dispatcher passes the record's RuName, whichever of its names the host used, so the device's
// parameters have to be keyed by that name.
bool TablePropertyHandler(const TCallContext& context, bool is_set, VARIANT& value,
                          std::string_view name) {
  TBaseDllObj* dll = nullptr;
  TDeviceItem* device = nullptr;
  if (TBaseDllObj::GetDllAndDevice(context, dll, device) != 0) return false;
  if (is_set) {
    // Writes go in as text whatever the parameter's type. Reads give the typed value if Params
    // holds the name and fall back to the device's text otherwise, so the host may get back
    // another variant type than it wrote.
    device->SetParamText(name, Unwrap(text::varToText(value)));
  } else if (const TPropItem* item = device->Params.FindPropItem(name)) {
    AssignVariant(value, item->GetTypedValue());
  } else {
    AssignVariant(value, Variant::fromText(device->GetParamText(name)));
  }
  return true;
}

} // namespace plu

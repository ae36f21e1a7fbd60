// The receipt printer's driver object: driver methods, overrides, creation and release.
#include "src/driver/teDllP_Quorel2.h"

#include <array>
#include <string>

#include "platform/text/variant_convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvUtils.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/driver/teManagerP_Quorel2List.h"
#include "src/driver/teTemplatePrinting.h"
#include "src/host/teBaseMethods.h"
#include "src/host/teBaseProperties.h"
#include "src/host/teEntryPoints.h"
#include "src/host/teHandlerArgs.h"

namespace plu {
namespace {

using platform::automation::Variant;

// An array variant carries VT_ARRAY combined with its element type, so arrays are recognised by
// that bit and other types by equality. An array of strings, VT_ARRAY | VT_BSTR, therefore passes
// a test for VT_ARRAY and fails one for VT_BSTR.
bool argumentIs(const SAFEARRAY* arguments, int32_t i, VARTYPE type) {
  const VARTYPE t = NormalizedVarType(HandlerArgument(arguments, i));
  return type == VT_ARRAY ? (t & VT_ARRAY) != 0 : t == type;
}

// The driver methods call this after argumentIs has confirmed VT_BSTR, so a wrong type ends as
// result code 4 before the conversion is tried.
std::string textArgument(const SAFEARRAY* arguments, int32_t i) {
  return Unwrap(platform::text::varToText(HandlerArgument(arguments, i)));
}

// The cast gives null both for an empty slot and for a driver object of another class; either way
// the call ends in an error text instead of a result code.
TDllP_Quorel2& moduleDriver() {
  auto* dll = dynamic_cast<TDllP_Quorel2*>(ModuleDllObject().get());
  if (!dll) RaiseErrorText("Обработчик GetDllObject не назначен");
  return *dll;
}

// Turns a member function into a free function that the method table can point to. The object is
// looked up at call time, because the table is built while the driver object is still being
// constructed.
template <void (TDllP_Quorel2::*Method)(const TCallContext&, SAFEARRAY*, VARIANT&)>
void driverEntry(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  (moduleDriver().*Method)(context, arguments, result);
}

} // namespace

// The table is a function-local static, so the returned span stays valid after the call.
std::span<const TMethodInfoStruct> DriverMethodTable() {
  using Self = TDllP_Quorel2;
  // The number after the names matches the arguments its handler uses: 2 for SendToDeviceEx, 0 for
  // BeginPrint. A new row needs kDriverMethodCount raised with it, since the array has exactly
  // that size.
  static const std::array<TMethodInfoStruct, kDriverMethodCount> table{{
      {"ВыбратьУстройство,ChoiceDevice", 1, &ChoiceDeviceHandler, 1},
      {"ПередатьВУстройство,SendToDevice", 1, &driverEntry<&Self::SendToDevice>, 1},
      {"ПередатьВУстройствоРасш,SendToDeviceEx", 2, &driverEntry<&Self::SendToDeviceEx>, 1},
      {"Печать,Print", 1, &driverEntry<&Self::Print>, 1},
      {"НачатьПечать,BeginPrint", 0, &driverEntry<&Self::BeginPrint>, 1},
      {"ВыполнитьПечать,EndPrint", 0, &driverEntry<&Self::EndPrint>, 1},
      {"ОтменитьПечать,CancelPrint", 0, &driverEntry<&Self::CancelPrint>, 1},
      {"ShowSettingsDlg,ОтобразитьФормуНастроек", 0, &driverEntry<&Self::ShowSettingsDlg>, 1},
      {"ЗагрузитьШаблон,LoadTemplate", 2, &driverEntry<&Self::LoadTemplate>, 1},
      {"ПечатьДокументаПоШаблону,PrintTemplateDocument", 1,
       &driverEntry<&Self::PrintTemplateDocument>, 1},
  }};
  return table;
}

// The factory makes TManagerP_Quorel2 items, the class that the casts in currentPrinter and the
// overrides expect; an item of another class would be answered as no device.
TDllP_Quorel2::TDllP_Quorel2(DllObjectSlot* driver_object_var)
    : TBaseDllFR(
          {DriverMethodTable(), BaseMethodTable(), BasePropertyTable()},
          DevicesListClassOf<TManagerP_Quorel2List>(),
          [](TDevicesList& list) -> TDeviceItem* { return new TManagerP_Quorel2(&list); },
          driver_object_var, &CallEntry) {}

// LastDevice is overwritten even when the cast fails, so a call without a printer leaves null
// there and not the printer of an earlier call.
TManagerP_Quorel2* TDllP_Quorel2::currentPrinter(const TCallContext& context) {
  LastDevice = dynamic_cast<TManagerP_Quorel2*>(GetCurrentDevice(context));
  return LastDevice;
}

// Fiscal-printer operations receive their device from the caller, so this casts the parameter
// instead of asking for the context's current device.
void TDllP_Quorel2::OpenCashDrawer(TDeviceItem& device, Variant&, int32_t& result) {
  LastDevice = dynamic_cast<TManagerP_Quorel2*>(&device);
  result = LastDevice ? LastDevice->OpenCashDrawer(0) : kResultNoDevice;
}

void TDllP_Quorel2::PrintThreeParts(TDeviceItem& device, const VARIANT& part1, const VARIANT& part2,
                                    const VARIANT& part3, Variant&, int32_t& result) {
  LastDevice = dynamic_cast<TManagerP_Quorel2*>(&device);
  if (!LastDevice) {
    result = kResultNoDevice;
    return;
  }
  // The three parts are converted before the device is called, so printing starts with the
  // complete set.
  const std::string p1 = Unwrap(platform::text::varToText(part1));
  const std::string p2 = Unwrap(platform::text::varToText(part2));
  const std::string p3 = Unwrap(platform::text::varToText(part3));
  result = LastDevice->PrintThreeParts(p1, p2, p3);
}

// The device is checked before the argument: with no current device and a wrong type the result is
// 3, not 4. The text is printed at once and does not join the lines collected by Print.
void TDllP_Quorel2::SendToDevice(const TCallContext& context, SAFEARRAY* arguments,
                                 VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  if (!device) return AssignVariant(result, kResultNoDevice);
  if (!argumentIs(arguments, 0, VT_BSTR)) return AssignVariant(result, kResultWrongType);
  AssignVariant(result, device->SendToDevice(textArgument(arguments, 0), 0));
}

void TDllP_Quorel2::SendToDeviceEx(const TCallContext& context, SAFEARRAY* arguments,
                                   VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  if (!device) return AssignVariant(result, kResultNoDevice);
  // Both types are checked before either value is converted, so one wrong argument gives 4 and
  // nothing is printed.
  if (!argumentIs(arguments, 0, VT_BSTR) || !argumentIs(arguments, 1, VT_I4))
    return AssignVariant(result, kResultWrongType);
  const int32_t n = Unwrap(platform::text::varToInt32(HandlerArgument(arguments, 1)));
  AssignVariant(result, device->SendToDevice(textArgument(arguments, 0), n));
}

// Collects one line and prints nothing yet. BeginPrint, Print("A"), Print("B"), EndPrint prints a
// single document, "A\r\nB\r\n".
void TDllP_Quorel2::Print(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  if (!device) return AssignVariant(result, kResultNoDevice);
  if (!argumentIs(arguments, 0, VT_BSTR)) return AssignVariant(result, kResultWrongType);
  AssignVariant(result, device->AddLine(textArgument(arguments, 0)));
}

// Drops lines left from an unfinished receipt; without this call, Print appends to whatever is
// still in the buffer.
void TDllP_Quorel2::BeginPrint(const TCallContext& context, SAFEARRAY*, VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  AssignVariant(result, device ? device->BeginPrint() : kResultNoDevice);
}

// Passes no text, which makes the device print the lines collected by Print.
void TDllP_Quorel2::EndPrint(const TCallContext& context, SAFEARRAY*, VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  AssignVariant(result, device ? device->EndPrint() : kResultNoDevice);
}

void TDllP_Quorel2::CancelPrint(const TCallContext& context, SAFEARRAY*, VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  AssignVariant(result, device ? device->CancelPrint() : kResultNoDevice);
}

void TDllP_Quorel2::ShowSettingsDlg(const TCallContext& context, SAFEARRAY*, VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  AssignVariant(result, device ? device->ShowSettings() : kResultNoDevice);
}

// Argument 2 is purely an output, so its type is not checked; only the first argument must be a
// text.
void TDllP_Quorel2::LoadTemplate(const TCallContext& context, SAFEARRAY* arguments,
                                 VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  if (!device) return AssignVariant(result, kResultNoDevice);
  if (!argumentIs(arguments, 0, VT_BSTR)) return AssignVariant(result, kResultWrongType);
  Variant tmpl;
  // The plu:: prefix is required: inside this class the plain name finds the member function,
  // which hides the namespace function. The template goes to a local first, so a failing code
  // leaves the caller's argument untouched.
  const int32_t code = plu::LoadTemplate(*device, textArgument(arguments, 0), tmpl);
  if (code == 0) PutHandlerArgument(arguments, 1, tmpl);
  AssignVariant(result, code);
}

// An array of whatever element type is accepted here and handed on as the whole variant.
void TDllP_Quorel2::PrintTemplateDocument(const TCallContext& context, SAFEARRAY* arguments,
                                          VARIANT& result) {
  TManagerP_Quorel2* device = currentPrinter(context);
  if (!device) return AssignVariant(result, kResultNoDevice);
  if (!argumentIs(arguments, 0, VT_ARRAY)) return AssignVariant(result, kResultWrongType);
  AssignVariant(result, plu::PrintTemplateDocument(*device, HandlerArgument(arguments, 0)));
}

// A repeated call keeps the existing object, and with it the devices it holds.
void CreateDriverObject() {
  DllObjectSlot& var = ModuleDllObject();
  if (var) return;
  try {
    // The slot is assigned after the constructor has finished, so an exception from it leaves the
    // slot empty and later driver calls end in the error raised by moduleDriver.
    var = std::make_unique<TDllP_Quorel2>(&var);
  } catch (...) {
    // No driver object: the loader then finds nothing to call, which it reports itself.
  }
}

// Resetting an empty slot does nothing, so this may also run after a failed start-up or a second
// time.
void FreeDriverObject() {
  DllObjectSlot& var = ModuleDllObject();
  try {
    var.reset();
  } catch (...) {
    // Shut-down goes on whatever the devices did on their way out.
  }
}

} // namespace plu

// The receipt printer's driver object, the one the host talks to: its driver methods, the
// fiscal-printer operations it really performs, and the module's start-up and shut-down of it.
#pragma once

#include <cstdint>
#include <span>

#include "plu/member_info.h"
#include "src/driver/teBaseDllFR.h"

namespace plu {

class TManagerP_Quorel2;

inline constexpr int kDriverMethodCount = 10;
// The driver method table, static data of the module.
[[nodiscard]] std::span<const TMethodInfoStruct> DriverMethodTable();

class TDllP_Quorel2 final : public TBaseDllFR {
public:
  // Driver_object_var is the module-wide reference that will hold the object.
  explicit TDllP_Quorel2(DllObjectSlot* driver_object_var);

  void OpenCashDrawer(TDeviceItem& device, Variant& value, int32_t& result) override;
  void PrintThreeParts(TDeviceItem& device, const VARIANT& part1, const VARIANT& part2,
                       const VARIANT& part3, Variant& table, int32_t& result) override;

  // Driver methods: Result is the device's result code, 3 with no current device, 4 for an
  // argument of the wrong type (the device is then not called).
  void SendToDevice(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  void SendToDeviceEx(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  void Print(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  void BeginPrint(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  void EndPrint(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  void CancelPrint(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  void ShowSettingsDlg(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  // On success argument 2 receives the template value; otherwise both stay as passed.
  void LoadTemplate(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);
  void PrintTemplateDocument(const TCallContext& context, SAFEARRAY* arguments, VARIANT& result);

  // The device the latest driver method or override worked on; not owned, read by nothing of the
  // driver itself.
  TManagerP_Quorel2* LastDevice = nullptr;

private:
  // LastDevice := the call's current device, taken as a printer.
  TManagerP_Quorel2* currentPrinter(const TCallContext& context);
};

// Module start-up: makes the driver object in the module-wide reference unless one is there; a
// failure leaves the reference empty.
void CreateDriverObject();
// Module shut-down: frees the driver object with its devices, ports and plug-in control object.
void FreeDriverObject();

} // namespace plu

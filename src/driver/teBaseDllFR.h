// The framework's fiscal-printer driver base: the fiscal-printer methods and parameters a host
// expects of every fiscal printer, their argument checks, and the operations a driver overrides
// for what its device really does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/member_info.h"
#include "src/base/ResultCodes.h"
#include "src/host/teBaseDllObj.h"

namespace plu {

inline constexpr int kFRMethodCount = 26;
inline constexpr int kFRPropertyCount = 27;

// The fiscal-printer tables, static data of the module.
[[nodiscard]] std::span<const TMethodInfoStruct> FRMethodTable();
[[nodiscard]] std::span<TPropInfoStruct> FRPropertyTable();

// The four outputs of the English-named report operations.
struct FiscalCounters {
  int32_t N1 = 0;
  int32_t N2 = 0;
  int32_t N3 = 0;
  double D = 0; // automation date
};

class TBaseDllFR : public TBaseDllObj {
public:
  using Variant = platform::automation::Variant;

  TBaseDllFR(DriverTables tables, const DevicesListClass& list_class,
             TDevicesList::DeviceFactory item_class, DllObjectSlot* driver_object_var,
             TCallEntry call_entry);

  // Operations of the Russian-named methods; Result holds the method's result code. The base
  // forms raise 21011 naming the function, unless said otherwise.
  virtual void StartShift(TDeviceItem&, Variant&, int32_t&) { FunctionNotSupported("НачатьСмену"); }
  // Checks the structure of the three receipt tables and prints nothing.
  virtual void RegisterReceipt(TDeviceItem& device, const VARIANT& v0, const VARIANT& v1,
                               const VARIANT& v2, Variant& table, int32_t& result);
  virtual void CollectCash(TDeviceItem&, const VARIANT&, const VARIANT&, Variant&, int32_t&) {
    FunctionNotSupported("Инкассировать");
  }
  virtual void XReport(TDeviceItem&, Variant&, int32_t&) { FunctionNotSupported("ХОтчет"); }
  virtual void ZReport(TDeviceItem&, Variant&, int32_t&) { FunctionNotSupported("ZОтчет"); }
  virtual void OpenCashDrawer(TDeviceItem&, Variant&, int32_t&) {
    FunctionNotSupported("ОткрытьДенежныйЯщик");
  }
  virtual void GetDrawerState(TDeviceItem&, Variant&, int32_t&) {
    FunctionNotSupported("СостояниеЯщика");
  }
  virtual void GetKeyState(TDeviceItem&, Variant&, int32_t&) {
    FunctionNotSupported("СостояниеКлюча");
  }
  virtual void GetStatus(TDeviceItem&, Variant&, int32_t&) {
    FunctionNotSupported("ПолучитьСтатус");
  }
  virtual void GetLastDocument(TDeviceItem&, Variant&, int32_t&) {
    FunctionNotSupported("ПоследнийДокумент");
  }
  // 21004 unless all three parts are texts; the base prints nothing.
  virtual void PrintThreeParts(TDeviceItem& device, const VARIANT& part1, const VARIANT& part2,
                               const VARIANT& part3, Variant& table, int32_t& result);
  virtual void GetState(TDeviceItem&, Variant&, int32_t&) {
    FunctionNotSupported("ПолучитьСостояние");
  }

  // Operations of the English-named methods: a result code, 1003 in the base forms.
  [[nodiscard]] virtual int32_t OpenDay(TDeviceItem&, FiscalCounters&) {
    return kResultNotSupported;
  }
  [[nodiscard]] virtual int32_t PrintZReport(TDeviceItem&, FiscalCounters&) {
    return kResultNotSupported;
  }
  [[nodiscard]] virtual int32_t PrintXReport(TDeviceItem&, FiscalCounters&) {
    return kResultNotSupported;
  }
  [[nodiscard]] virtual int32_t PrintReceipt(TDeviceItem&, const VARIANT&, const VARIANT&,
                                             const VARIANT&, FiscalCounters&) {
    return kResultNotSupported;
  }
  [[nodiscard]] virtual int32_t Encash(TDeviceItem&, int32_t, double, FiscalCounters&) {
    return kResultNotSupported;
  }
  [[nodiscard]] virtual int32_t PrintText(TDeviceItem&, std::string_view) {
    return kResultNotSupported;
  }

protected:
  // The body of every fiscal-printer operation the device does not perform: 21011 naming it.
  [[noreturn]] static void FunctionNotSupported(std::string_view function);
};

} // namespace plu

// The receipt printer's device list: its base model, the parameter definitions every printer
// device gets, and the texts of the printer's result codes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "plu/member_info.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teModelConsts.h"

namespace plu {

inline constexpr int kPrinterErrorTextCount = 12;
inline constexpr std::string_view kUndefinedPrinterError = "Неопределенная ошибка";
// Indexed by result code.
extern const std::array<std::string_view, kPrinterErrorTextCount> PrinterErrorTexts;

// The parameters of the driver itself: the template file name, the printer and its font.
[[nodiscard]] std::span<const TPropInfoStruct> DriverProperties();

// The driver's base model, registered as model 0 of every list.
[[nodiscard]] const ModelDescriptor& PrinterModelDescriptor();

class TManagerP_Quorel2List : public TDevicesList {
public:
  explicit TManagerP_Quorel2List(DeviceFactory item_class);

  // PrinterErrorTexts for 0..11, kUndefinedPrinterError for every other code.
  [[nodiscard]] std::string GetErrorText(int32_t code) const override;

private:
  void SetDefaultSettings();
};

} // namespace plu

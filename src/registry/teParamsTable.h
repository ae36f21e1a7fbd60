// A device's parameters as a table object for the host (a device name row, then one row per
// parameter in seven columns) and back, and the device's own parameter array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu {

class TDeviceItem;
using platform::automation::Variant;

inline constexpr int32_t kParamsTableColumns = 7;

// Table := a new table object (the host's when the device has its event interface); result 0.
int32_t GetParametersTable(const TDeviceItem& device, Variant& table);
// Applies each row's name and value, skipping the device name row; a writable "Число" row
// without a number stops with error 20029. Result 0.
int32_t SetParametersTable(TDeviceItem& device, const VARIANT& table);

// One row of a 7 x n parameter array; with Grow a filled last row makes a new one.
void AppendParamRow(Variant& array, const VARIANT& name, const VARIANT& value,
                    const VARIANT& type_text, const VARIANT& default_value, bool read_only,
                    const VARIANT& caption, const VARIANT& description, bool grow);
// "Number" for "Integer" and "Double", otherwise the type name as stored.
[[nodiscard]] std::string ArrayTypeText(std::string_view type_name);
// Texts lose (Unescape) or gain (Escape) the backslash-"n" form of line breaks; any other value
// is copied.
[[nodiscard]] Variant UnescapeCell(const VARIANT& value);
[[nodiscard]] Variant EscapeCell(const VARIANT& cell);

} // namespace plu

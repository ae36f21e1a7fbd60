// Change-type rules of the automation variants as the module's run-time applies them: doubles to
// integers by banker's rounding, text and numbers with "," as the decimal separator, Boolean True
// as -1 and "True"/"False" as text, Empty as 0 or "", Null to anything failing. By-reference
// values are followed. Failures carry the exact texts:
//   "Could not convert variant of type (Null) into type (Integer)"
//   "Overflow while converting variant of type (Double) into type (Integer)"
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/variant.h"
#include "platform/result.h"
#include "plu/automation.h"

namespace plu::platform::text {

// "Integer", "Double", "OleStr", "String" (8-bit), "Array Variant", "ByRef Integer" ...
[[nodiscard]] std::string varTypeAsText(VARTYPE vt);

[[nodiscard]] Result<int32_t> varToInt32(const VARIANT& v);
[[nodiscard]] Result<int64_t> varToInt64(const VARIANT& v);
[[nodiscard]] Result<double> varToDouble(const VARIANT& v);
[[nodiscard]] Result<bool> varToBool(const VARIANT& v);
// An automation date; a text counts only when it reads as a number of days.
[[nodiscard]] Result<double> varToDate(const VARIANT& v);
// A currency value scaled by 10000.
[[nodiscard]] Result<int64_t> varToCurrency(const VARIANT& v);
// The value as text: integers in decimal, floats by floatToStr, currency by currToStr, dates by
// dateTimeToStr, 8-bit strings decoded from CP1251, Empty as "".
[[nodiscard]] Result<std::string> varToText(const VARIANT& v);
[[nodiscard]] Result<std::u16string> varToText16(const VARIANT& v);

// A new variant of type vt (VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_I8, VT_UI1, VT_R4, VT_R8, VT_CY,
// VT_DATE, VT_BSTR, VT_BOOL, VT_VARIANT, or the value's own type); never by reference.
[[nodiscard]] Result<automation::Variant> changeType(const VARIANT& v, VARTYPE vt);

} // namespace plu::platform::text

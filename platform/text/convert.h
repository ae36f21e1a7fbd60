// The run-time conversions between numbers and text: integers with "$" / "0x" hexadecimal, floats
// with the module's decimal separator and 15 significant digits, banker's rounding and fixed-point
// output. Failures carry the exact message the framework shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/text/format_settings.h"
#include "plu/automation.h"

namespace plu::platform::text {

// Error codes of this layer's conversions (the automation's own values).
inline constexpr int kConvertError = DISP_E_TYPEMISMATCH;
inline constexpr int kOverflowError = DISP_E_OVERFLOW;
inline constexpr int kInvalidArgument = E_INVALIDARG;

// Leading blanks, a sign, then decimal digits or "$" / "0x" and hexadecimal digits, nothing after.
// Hexadecimal covers the unsigned range of the width and wraps ("$FFFFFFFF" is -1).
// Failure: "'<s>' is not a valid integer value".
[[nodiscard]] Result<int32_t> strToInt(std::string_view s);
[[nodiscard]] Result<int64_t> strToInt64(std::string_view s);
[[nodiscard]] int32_t strToIntDef(std::string_view s, int32_t fallback);
[[nodiscard]] std::optional<int32_t> tryStrToInt(std::string_view s);
// The same for decimal digits alone: "$1B" and "0x1B" are no integers here.
[[nodiscard]] std::optional<int32_t> tryDecimalStrToInt(std::string_view s);

// Blanks around, a sign, digits with the decimal separator, an optional exponent ("1,5E3").
// Failure: "'<s>' is not a valid floating point value".
[[nodiscard]] Result<double> strToFloat(std::string_view s,
                                        const FormatSettings& fs = moduleFormatSettings());
[[nodiscard]] std::optional<double>
tryStrToFloat(std::string_view s, const FormatSettings& fs = moduleFormatSettings());

// Shortest general form of 15 significant digits: "0,3", "1E15", "1,5E-7", "NAN", "INF".
[[nodiscard]] std::string floatToStr(double v, const FormatSettings& fs = moduleFormatSettings());
[[nodiscard]] std::string intToStr(int64_t v);
// A currency value (scaled by 10000) in its shortest exact form: "12,5".
[[nodiscard]] std::string currToStr(int64_t scaled,
                                    const FormatSettings& fs = moduleFormatSettings());

// Nearest integer, halves to the even neighbour (6.5 -> 6, 7.5 -> 8). NaN, infinities and values
// outside the 64-bit range fail with "Invalid floating point operation".
[[nodiscard]] Result<int64_t> bankersRound(double v);

// Fixed-point text with `decimals` digits after the separator, right-justified in at least
// `width` characters, no digit grouping. Halves round away from zero on the value's 15-digit
// decimal form, so 1.005 gives "1,01" with 2 decimals. Widths and decimals above
// kMaxFixedDigits, or negative decimals, fail.
inline constexpr int kMaxFixedDigits = 1000;
[[nodiscard]] Result<std::string> formatFixed(double v, int decimals, int width = 0,
                                              const FormatSettings& fs = moduleFormatSettings());

} // namespace plu::platform::text

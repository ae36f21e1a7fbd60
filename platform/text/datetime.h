// The automation date (days since 1899-12-30, the fraction the time of day) and date-time patterns
// with the module's Russian names and separators.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/text/format_settings.h"

namespace plu::platform::text {

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0; // 1 is Sunday
};

// 0001-01-01 and the last millisecond of 9999-12-31.
inline constexpr double kMinDateTime = -693593.0;
inline constexpr double kMaxDateTime = 2958465.999999988;

// Days before 1899-12-30 are negative and their time still counts forward: -1.25 is
// 1899-12-29 06:00.
[[nodiscard]] Result<double> encodeDate(int year, int month, int day);
[[nodiscard]] Result<double> encodeTime(int hour, int minute, int second, int millisecond);
[[nodiscard]] Result<double> encodeDateTime(int year, int month, int day, int hour, int minute,
                                            int second, int millisecond);
[[nodiscard]] Result<DateTimeParts> decodeDateTime(double dt);

// Pattern letters without regard to case: d dd ddd dddd ddddd dddddd, aaa aaaa, m mm mmm mmmm
// (minutes right after an hour letter), yy yyyy, e ee g gg, h hh (12-hour when am/pm, a/p or ampm
// follows), n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" and ":" as the separators, quoted
// text copied; everything else copied as it is.
[[nodiscard]] Result<std::string> formatDateTime(std::string_view pattern, double dt,
                                                 const FormatSettings& fs = moduleFormatSettings());
// The short date, and the long time when the time is not midnight: "05.01.2020 13:04:05".
[[nodiscard]] Result<std::string> dateTimeToStr(double dt,
                                                const FormatSettings& fs = moduleFormatSettings());

} // namespace plu::platform::text

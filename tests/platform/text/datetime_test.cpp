// The automation date and date-time patterns with the module's Russian names.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/text/datetime.h"

namespace plu::platform::text {
namespace {

// Tuesday 2024-03-05 14:07:09.045.
double sample() {
  // Day, month, minute and second have one digit and the milliseconds two, so padded and unpadded
  // pattern letters give different text.
  return *encodeDateTime(2024, 3, 5, 14, 7, 9, 45);
}

TEST(AutomationDate, EncodeDecode) {
  // Day zero is 30 December 1899; the whole part counts days from there and the fraction is the
  // time of day.
  EXPECT_EQ(*encodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(*encodeDate(2024, 3, 5), 45356.0);
  EXPECT_EQ(*encodeDate(1, 1, 1), kMinDateTime);
  EXPECT_EQ(*encodeDate(2024, 2, 29), 45351.0);
  EXPECT_DOUBLE_EQ(*encodeTime(6, 0, 0, 0), 0.25);
  // Before day zero the time is still added to the magnitude: 29 December is -1 and six o'clock is
  // 0.25, giving -1.25 rather than -0.75. Decoding must split the two parts the same way.
  EXPECT_DOUBLE_EQ(*encodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);

  // The last field counts weekdays from Sunday as 1, so Saturday is 7. Times are rounded to the
  // millisecond: 45356.99999999999 is under a microsecond short of midnight and becomes 6 March.
  // On 31 December 9999 the same rounding would leave the calendar, so the result is held at
  // 23:59:59.999.
  struct Case {
    double dt;
    DateTimeParts parts;
  } const cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0, 0, 7}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0, 6}},
      {sample(), {2024, 3, 5, 14, 7, 9, 45, 3}},
      {45356.99999999999, {2024, 3, 6, 0, 0, 0, 0, 4}}, // rounds up into the next day
      {2958465.999999988, {9999, 12, 31, 23, 59, 59, 999, 6}},
      {2958465.9999999995, {9999, 12, 31, 23, 59, 59, 999, 6}}, // no day after the last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dt);
    auto p = decodeDateTime(c.dt);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->year, c.parts.year);
    EXPECT_EQ(p->month, c.parts.month);
    EXPECT_EQ(p->day, c.parts.day);
    EXPECT_EQ(p->hour, c.parts.hour);
    EXPECT_EQ(p->minute, c.parts.minute);
    EXPECT_EQ(p->second, c.parts.second);
    EXPECT_EQ(p->millisecond, c.parts.millisecond);
    EXPECT_EQ(p->dayOfWeek, c.parts.dayOfWeek);
  }
  EXPECT_FALSE(encodeDate(2023, 2, 29).ok());
  EXPECT_FALSE(encodeDate(0, 1, 1).ok());
  EXPECT_FALSE(encodeTime(24, 0, 0, 0).ok());
  // These are the first whole days outside the range: -693594 is the day before 1 January of year
  // 1, and 2958466 the day after 31 December 9999.
  EXPECT_FALSE(decodeDateTime(-693594).ok());
  EXPECT_FALSE(decodeDateTime(2958466).ok());
  EXPECT_FALSE(decodeDateTime(std::nan("")).ok());
}

// Pattern letters work in either case. An "m" depends on the letter before it: in "h:ss:mm" the
// seconds come between, so "mm" is the month and prints 03. An am/pm marker also changes an hour
// that stands before it, so the whole pattern has to be looked at first. In quotes the marker is
// plain text and the hour stays at 14.
TEST(FormatDateTime, PatternLetters) {
  struct Case {
    const char* pattern;
    const char* text;
  } const cases[] = {
      {"dd.mm.yyyy hh:nn:ss", "05.03.2024 14:07:09"},
      {"d/m/yy", "5.3.24"},
      {"DD.MM.YYYY", "05.03.2024"},
      {"hh:mm", "14:07"},       // m after an hour letter is minutes
      {"hh:nn mm", "14:07 03"}, // ... but not after another letter
      {"h:ss:mm", "14:09:03"},
      {"mm", "03"},
      {"mmm mmmm", "мар Март"},
      {"ddd dddd", "Вт вторник"},
      {"aaa aaaa", "Вт вторник"},
      {"ddddd", "05.03.2024"},
      {"dddddd", "5 Март 2024 г."},
      {"c", "05.03.2024 14:07:09"},
      {"t|tt", "14:07|14:07:09"},
      {"z zzz", "45 045"},
      {"e ee yyy g gg", "24 24 2024 н.э. н.э."},
      {"h:mm am/pm", "2:07 pm"},
      {"h:mm AM/PM", "2:07 PM"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 "}, // the Russian settings have no markers
      {"hh 'am/pm'", "14 am/pm"},
      {"'dd' \"mm\" q", "dd mm q"},
      {"yyyy-mm-dd'T'hh", "2024-03-05T14"},
      {"'unterminated", "unterminated"},
      {"Дата: dd.MM.yyyy HH:nn", "Дата: 05.03.2024 14:07"},
      {"dd.MM.yyyy HH:nn, q", "05.03.2024 14:07, q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = formatDateTime(c.pattern, sample());
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.text);
  }
}

TEST(FormatDateTime, MidnightTwelveHourAndEra) {
  // Hour 0 must show as 12 on the twelve-hour clock, which a plain remainder by twelve would get
  // wrong.
  const double midnight_half = *encodeDateTime(2005, 1, 2, 0, 30, 0, 0);
  EXPECT_EQ(*formatDateTime("h:nn a/p", midnight_half), "12:30 a");
  EXPECT_EQ(*formatDateTime("e ee", midnight_half), "5 05");
  EXPECT_EQ(*formatDateTime("dddd", midnight_half), "воскресенье");
  // A value without a time part is written as the date alone.
  EXPECT_EQ(*dateTimeToStr(*encodeDate(2005, 1, 2)), "02.01.2005");
  EXPECT_EQ(*dateTimeToStr(midnight_half), "02.01.2005 00:30:00");
  EXPECT_EQ(*formatDateTime("dd.mm.yyyy hh:nn", -1.25), "29.12.1899 06:00");
  EXPECT_FALSE(formatDateTime("dd", 1e10).ok());
}

TEST(FormatDateTime, NestedFormatsStopAfterOneLevel) {
  FormatSettings fs = moduleFormatSettings();
  // The outer "ddddd" expands to this format. Inside it the same letters give nothing, leaving "|"
  // and the day, "|05"; without that stop the expansion would never end.
  fs.shortDateFormat = "ddddd|dd"; // names itself
  EXPECT_EQ(*formatDateTime("ddddd", *encodeDate(2024, 3, 5), fs), "|05");
}

} // namespace
} // namespace plu::platform::text

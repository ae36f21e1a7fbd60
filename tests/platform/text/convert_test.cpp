// Number <-> text conversions with the module's "," decimal separator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text/convert.h"

namespace plu::platform::text {
namespace {

// A sign may stand before a hex prefix, so "-$10" is minus sixteen. Hex digits are taken as a
// 32-bit pattern: "$FFFFFFFF" would be 4294967295 as a plain number, past the int32_t range, but
// is accepted and read as -1. Leading blanks are skipped, and leading zeros do not switch to
// octal.
TEST(StrToInt, AcceptedForms) {
  struct Case {
    const char* text;
    int32_t value;
  } const cases[] = {
      {"123", 123},
      {"  -42", -42},
      {"+7", 7},
      {"$1F", 31},
      {"0x1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"007", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = strToInt(c.text);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.value);
  }
  EXPECT_EQ(*strToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  // Sixteen F digits fill all 64 bits and wrap to -1, just as eight do in the 32-bit reader.
  EXPECT_EQ(*strToInt64("$FFFFFFFFFFFFFFFF"), -1);
}

TEST(StrToInt, FailuresNameTheInput) {
  // The decimal entries 2147483648 and -2147483649 lie one step outside the range on either side,
  // and "$100000000" needs a 33rd bit. "12 " fails although "  -42" passes above: blanks are
  // allowed in front of an integer, not behind it. A sign or prefix without digits is no number
  // either.
  for (const char* text : {"", " ", "2147483648", "-2147483649", "12 ", "1,5", "abc", "$", "0x",
                           "-", "$100000000", "1 2", "--1"}) {
    SCOPED_TRACE(text);
    auto r = strToInt(text);
    ASSERT_FALSE(r.ok());
    // The message quotes the input unchanged, blanks included, so "12 " must appear with its
    // trailing blank.
    EXPECT_EQ(r.error().message, "'" + std::string(text) + "' is not a valid integer value");
    EXPECT_EQ(r.error().code, kConvertError);
    EXPECT_EQ(strToIntDef(text, -5), -5);
  }
  // Outside text is never read as a format.
  EXPECT_EQ(strToInt("%s%d%n").error().message, "'%s%d%n' is not a valid integer value");
  // The default must not replace a value that could be read.
  EXPECT_EQ(strToIntDef("12", -5), 12);
}

// Unlike integers, floating point text may have blanks on both sides. Digits on one side of the
// comma are enough, so ",5" and "1," pass while a lone "," fails below. An exponent too small for
// a double gives 0, but one too large, as in "1e400", is a failure.
TEST(StrToFloat, DecimalCommaAndExponent) {
  struct Case {
    const char* text;
    double value;
  } const cases[] = {
      {"1,5", 1.5},  {" -1,5E3 ", -1500},
      {",5", 0.5},   {"1,", 1},
      {"12", 12},    {"+2,25", 2.25},
      {"1e-400", 0}, {"3E+2", 300},
      {"0,1", 0.1},  {"1E-99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = strToFloat(c.text);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.value);
  }
  // "1.5" fails because the point is not the separator here. The last entry has an exponent far
  // beyond any integer type, so it must be refused rather than wrap into a usable number.
  for (const char* text : {"1.5", "", ",", "1e", "1e400", "1,5,", "abc", "1 5", "-", "NAN",
                           "333E180300080003333333333"}) {
    SCOPED_TRACE(text);
    auto r = strToFloat(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "'" + std::string(text) + "' is not a valid floating point value");
    EXPECT_FALSE(tryStrToFloat(text).has_value());
  }
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 is 0.30000000000000004 and prints as
// 0,3. The exponent form starts at 1E15 and below 0,0001, so 999999999999999 stays plain while
// 0.00001 becomes 1E-5. Negative zero loses its sign.
TEST(FloatToStr, FifteenDigitsGeneralForm) {
  struct Case {
    double value;
    const char* text;
  } const cases[] = {
      {0.1 + 0.2, "0,3"},
      {1e15, "1E15"},
      {1.5e-7, "1,5E-7"},
      {999999999999999.0, "999999999999999"},
      {123456789012345678.0, "1,23456789012346E17"},
      {-2.5, "-2,5"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {0.0, "0"},
      {-0.0, "0"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {100.0, "100"},
      {1234.5, "1234,5"},
      {-1.25e20, "-1,25E20"},
      {std::nan(""), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(floatToStr(c.value), c.text);
  }
  EXPECT_EQ(intToStr(-2147483648LL), "-2147483648");
  // Currency is an integer count of ten-thousandths: 12345678 means 1234,5678. Trailing zeros are
  // dropped, so -25000 prints as -2,5.
  EXPECT_EQ(currToStr(12345678), "1234,5678");
  EXPECT_EQ(currToStr(-25000), "-2,5");
  // The lowest int64_t has no positive counterpart, so a conversion that negated it before
  // splitting off the four decimals would overflow.
  EXPECT_EQ(currToStr(std::numeric_limits<int64_t>::min()), "-922337203685477,5808");
}

TEST(BankersRound, HalvesToEvenAndNoUndefinedValues) {
  struct Case {
    double value;
    int64_t rounded;
  } const cases[] = {
      {6.5, 6},
      {7.5, 8},
      {-6.5, -6},
      {-7.5, -8},
      {0.5, 0},
      {1.5, 2},
      {2.4999, 2},
      {-0.5, 0},
      {2.6, 3},
      {9.2e18, 9200000000000000000},
      {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = bankersRound(c.value);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.rounded);
  }
  // 9223372036854775808 is two to the 63rd power, one past the largest int64_t, so it is refused
  // while its negative is accepted above. Casting such values, or NaN, to int64_t would be
  // undefined.
  for (double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), 9223372036854775808.0, -1e19}) {
    SCOPED_TRACE(bad);
    auto r = bankersRound(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Invalid floating point operation");
  }
}

// The value is first brought to fifteen digits and then rounded half away from zero. That turns
// the binary 1.00499999999999989 into 1.005 and then 1,01, where rounding the binary value
// directly would give 1,00. Digits asked for beyond the fifteen come out as zeros, as in 0.1 with
// twenty decimals.
TEST(FormatFixed, HalvesAwayFromZeroOnFifteenDigits) {
  struct Case {
    double value;
    int decimals;
    int width;
    const char* text;
  } const cases[] = {
      {1.005, 2, 0, "1,01"}, // 1.00499999999999989... in binary
      {2.5, 0, 0, "3"},
      {-2.5, 0, 0, "-3"},
      {0.5, 0, 0, "1"},
      {0.05, 0, 0, "0"},
      {1234.5, 2, 10, "   1234,50"},
      {7, 0, 3, "  7"},
      {0.125, 2, 0, "0,13"},
      {9.995, 2, 0, "10,00"},
      {999.96, 1, 0, "1000,0"},
      {-0.004, 2, 0, "0,00"},   // no minus sign on a zero
      {123.456, 1, 2, "123,5"}, // width is a least width
      {1e20, 2, 0, "100000000000000000000,00"},
      {0.1, 20, 0, "0,10000000000000000000"},
      {1.5e-7, 8, 0, "0,00000015"},
      {std::nan(""), 2, 5, "  NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = formatFixed(c.value, c.decimals, c.width);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.text);
  }
  // Both the number of decimals and the width are capped at kMaxFixedDigits, and a negative count
  // of decimals is refused rather than taken as zero.
  EXPECT_FALSE(formatFixed(1, -1).ok());
  EXPECT_FALSE(formatFixed(1, kMaxFixedDigits + 1).ok());
  EXPECT_FALSE(formatFixed(1, 0, kMaxFixedDigits + 1).ok());
}

} // namespace
} // namespace plu::platform::text

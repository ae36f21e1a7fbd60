// Change-type rules of variants, with the exact failure texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/automation/bstr.h"
#include "platform/text/datetime.h"
#include "platform/text/variant_convert.h"

namespace plu::platform::text {
namespace {

using automation::Variant;

// Fractions go to the even neighbour whether they come from a double, a currency or text: "1,5"
// and "2,5" both give 2, and the currency -35000, which is -3.5, gives -4. True is -1, as in
// automation, and an empty variant counts as 0. Text may also be hexadecimal and may have blanks
// on both sides, which strToInt alone would refuse at the end.
TEST(VariantConvert, ToInteger) {
  struct Case {
    const char* name;
    Variant v;
    int32_t value;
  } const cases[] = {
      {"6.5", Variant::fromR8(6.5), 6},
      {"7.5", Variant::fromR8(7.5), 8},
      {"-2.5", Variant::fromR8(-2.5), -2},
      {"True", Variant::fromBool(true), -1},
      {"False", Variant::fromBool(false), 0},
      {"Empty", Variant(), 0},
      {"text 1,5", Variant::fromText("1,5"), 2},
      {"text 2,5", Variant::fromText("2,5"), 2},
      {"text hex", Variant::fromText("$1F"), 31},
      {"text blanks", Variant::fromText(" 12 "), 12},
      {"currency 2.5", Variant::fromCy(25000), 2},
      {"currency -3.5", Variant::fromCy(-35000), -4},
      {"small", Variant::fromI2(-7), -7},
      {"byte", Variant::fromUI1(200), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = varToInt32(c.v);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.value);
  }
}

TEST(VariantConvert, ToDoubleAndText) {
  EXPECT_EQ(*varToDouble(Variant::fromText("1,5")), 1.5);
  EXPECT_EQ(*varToDouble(Variant::fromBool(true)), -1.0);
  // The stored integer 12345 is divided by 10000, so the double must equal the literal 1.2345
  // exactly.
  EXPECT_EQ(*varToDouble(Variant::fromCy(12345)), 1.2345);
  EXPECT_EQ(*varToDouble(Variant()), 0.0);

  // Numbers and dates follow the same rules as floatToStr and dateTimeToStr: a comma as separator,
  // fifteen digits, and no time for a whole day. Empty becomes empty text, whereas Null is a
  // failure in the next test.
  struct Case {
    const char* name;
    Variant v;
    const char* text;
  } const cases[] = {
      {"0.1+0.2", Variant::fromR8(0.1 + 0.2), "0,3"},
      {"1e15", Variant::fromR8(1e15), "1E15"},
      {"integer", Variant::fromI4(-42), "-42"},
      {"True", Variant::fromBool(true), "True"},
      {"False", Variant::fromBool(false), "False"},
      {"Empty", Variant(), ""},
      {"currency", Variant::fromCy(12345678), "1234,5678"},
      {"date", Variant::fromDate(*encodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "05.03.2024 14:07:09"},
      {"date only", Variant::fromDate(45356), "05.03.2024"},
      {"text", Variant::fromText("Итого"), "Итого"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = varToText(c.v);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.text);
  }
  // A single is widened to double before it is written, so the fifteen digits show the inexactness
  // of 0.1f instead of 0,1.
  VARIANT single{};
  single.vt = VT_R4;
  single.fltVal = 0.1f;
  EXPECT_EQ(*varToText(single), "0,100000001490116");
}

TEST(VariantConvert, FailuresCarryTheRunTimeTexts) {
  // Value initialisation leaves the array pointer null, so the refusal has to come from the type
  // tag alone.
  VARIANT array{}; // never owned: the conversion must not touch the array
  array.vt = VT_ARRAY | VT_VARIANT;
  // The conversions run while the table is being built, so each result is complete before the
  // first check. "Could not convert" means the source has no numeric reading; "Overflow" means it
  // was a number that does not fit. "3000000000" is readable text above 2147483647, so it belongs
  // to the second kind, and NaN is counted there too.
  struct Case {
    const char* name;
    Result<int32_t> r;
    const char* message;
  } const cases[] = {
      {"Null", varToInt32(Variant::null()),
       "Could not convert variant of type (Null) into type (Integer)"},
      {"text", varToInt32(Variant::fromText("abc")),
       "Could not convert variant of type (OleStr) into type (Integer)"},
      {"too large", varToInt32(Variant::fromR8(1e10)),
       "Overflow while converting variant of type (Double) into type (Integer)"},
      {"text too large", varToInt32(Variant::fromText("3000000000")),
       "Overflow while converting variant of type (OleStr) into type (Integer)"},
      {"NaN", varToInt32(Variant::fromR8(std::nan(""))),
       "Overflow while converting variant of type (Double) into type (Integer)"},
      {"array", varToInt32(array),
       "Could not convert variant of type (Array Variant) into type (Integer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.r.ok());
    EXPECT_EQ(c.r.error().message, c.message);
  }
  EXPECT_EQ(varToDouble(Variant::null()).error().message,
            "Could not convert variant of type (Null) into type (Double)");
  // The target is called String here, while changeType to VT_BSTR says OleStr for the same source.
  // Callers see these texts, so the two names must not be merged.
  EXPECT_EQ(varToText(Variant::null()).error().message,
            "Could not convert variant of type (Null) into type (String)");
  EXPECT_EQ(varToDouble(Variant::fromText("1.5")).error().message,
            "Could not convert variant of type (OleStr) into type (Double)");
  // 1e10 is a valid double but lies far past the last day, 2958465, so the date range is checked
  // even though both types hold a double.
  EXPECT_EQ(varToDate(Variant::fromR8(1e10)).error().message,
            "Overflow while converting variant of type (Double) into type (Date)");
  EXPECT_EQ(varToBool(Variant::fromText("да")).error().message,
            "Could not convert variant of type (OleStr) into type (Boolean)");
}

// A by-reference variant holds a pointer, so the locals it points to must outlive it. For text the
// pointer leads to a BSTR variable, which is why raw is needed beside the Bstr that owns the
// characters. Reading by_variant takes two steps: to the inner variant, then through its text
// "2,5" to a number.
TEST(VariantConvert, ReferencesAreFollowed) {
  int32_t i = 41;
  double d = 7.5;
  Variant inner = Variant::fromText("2,5");
  automation::Bstr text("Чек");
  BSTR raw = text.get();
  const Variant by_int = Variant::byRef(VT_I4, &i);
  const Variant by_double = Variant::byRef(VT_R8, &d);
  const Variant by_variant = Variant::byRef(VT_VARIANT, static_cast<VARIANT*>(&inner));
  const Variant by_text = Variant::byRef(VT_BSTR, &raw);
  EXPECT_EQ(*varToInt32(by_int), 41);
  EXPECT_EQ(*varToText(by_double), "7,5");
  EXPECT_EQ(*varToInt32(by_double), 8);
  EXPECT_EQ(*varToDouble(by_variant), 2.5);
  EXPECT_EQ(*varToText(by_text), "Чек");
  auto copied = changeType(by_text, VT_BSTR);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(copied->vt, VT_BSTR);
  EXPECT_NE(copied->bstrVal, raw); // a copy of its own, not the caller's string

  // A null reference must give an error instead of being read through.
  const Variant dangling = Variant::byRef(VT_I4, nullptr);
  EXPECT_FALSE(varToInt32(dangling).ok());
}

// The result must carry both the new type tag and the value in the matching union field, so the
// tag is checked before the field is read.
TEST(VariantConvert, ChangeTypeTargets) {
  auto i4 = changeType(Variant::fromR8(6.5), VT_I4);
  ASSERT_TRUE(i4.ok());
  EXPECT_EQ(i4->vt, VT_I4);
  EXPECT_EQ(i4->lVal, 6);

  auto text = changeType(Variant::fromR8(6.5), VT_BSTR);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(automation::bstrToUtf8(text->bstrVal), "6,5");

  // "true" is accepted although varToText writes "True", and the text "0" counts as false. A word
  // such as "да" is refused in the failure test.
  auto b = changeType(Variant::fromText("true"), VT_BOOL);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->boolVal, VARIANT_TRUE);
  EXPECT_EQ(changeType(Variant::fromText("0"), VT_BOOL)->boolVal, VARIANT_FALSE);

  // Scaling by 10000 gives 12345.6, which rounds to 12346; the fifth decimal cannot be kept.
  auto cy = changeType(Variant::fromR8(1.23456), VT_CY);
  ASSERT_TRUE(cy.ok());
  EXPECT_EQ(cy->cyVal.int64, 12346);

  // Text becomes a date through its numeric value: 45356,5 is noon on 5 March 2024. Written dates
  // are therefore not understood, even in the form varToText produces.
  auto date = changeType(Variant::fromText("45356,5"), VT_DATE);
  ASSERT_TRUE(date.ok());
  EXPECT_EQ(date->vt, VT_DATE);
  EXPECT_EQ(date->date, 45356.5);
  EXPECT_FALSE(changeType(Variant::fromText("05.03.2024"), VT_DATE).ok()); // no number

  // Narrow targets are range checked rather than truncated: 300 exceeds the byte limit of 255, and
  // 40000 the 16-bit limit of 32767. Cutting off the high bits would give 44 and -25536.
  EXPECT_EQ(changeType(Variant::fromI4(300), VT_UI1).error().message,
            "Overflow while converting variant of type (Integer) into type (Byte)");
  EXPECT_EQ(changeType(Variant::fromI4(40000), VT_I2).error().message,
            "Overflow while converting variant of type (Integer) into type (Smallint)");
  EXPECT_EQ(changeType(Variant::null(), VT_BSTR).error().message,
            "Could not convert variant of type (Null) into type (OleStr)");
  EXPECT_EQ(changeType(Variant::fromI4(1), VT_DISPATCH).error().message,
            "Could not convert variant of type (Integer) into type (Dispatch)");
  EXPECT_EQ(changeType(Variant::fromI4(5), VT_R8)->dblVal, 5.0);
  // Changing to VT_EMPTY succeeds by dropping the value, whereas VT_DISPATCH above cannot be built
  // from a number.
  EXPECT_EQ(changeType(Variant::fromI4(5), VT_EMPTY)->vt, VT_EMPTY);
}

TEST(VariantConvert, EightBitStringsAreCp1251) {
  automation::Variant v;
  v.vt = VT_STRING;
  // The three escaped bytes are one character each in CP1251 and must be widened to two-byte UTF-8
  // letters. The blank after them also ends the last hex escape, which would otherwise take in any
  // hex digit that followed.
  v.strVal = automation::ansiAlloc("\xCF\xF0\xE8 1,5");
  EXPECT_EQ(*varToText(v), "При 1,5");
  EXPECT_EQ(varTypeAsText(VT_STRING), "String");
  // ByRef and Array are flag bits on top of the base type, so each name is put together from a
  // prefix and the base name.
  EXPECT_EQ(varTypeAsText(VT_BYREF | VT_R8), "ByRef Double");
  EXPECT_EQ(varTypeAsText(VT_ARRAY | VT_VARIANT), "Array Variant");
}

} // namespace
} // namespace plu::platform::text

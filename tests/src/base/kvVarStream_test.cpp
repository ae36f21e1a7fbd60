#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "src/base/kvErrors.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvVarStream.h"
#include "support/table_fixture.h"

namespace plu {
namespace {

using namespace platform::automation;
using test::hex;
using test::tableOf;
using test::words;

// Gives the whole stream as upper-case hex pairs parted by blanks, so a test sees extra bytes at
// the end as well as wrong ones.
std::string recordOf(const VARIANT& v) {
  TMyMemoryStream s;
  WriteVariant(s, v);
  return hex(s.Bytes());
}

// Feeds raw bytes to the reader as if they had come from outside. Bytes left over after the first
// record are not reported.
Variant readBack(std::span<const uint8_t> bytes) {
  TMyMemoryStream s;
  s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.Seek(0);
  return ReadVariant(s);
}

// The seek matters: the write leaves the position behind the record, and a read from there would
// find nothing.
Variant roundTrip(const VARIANT& v) {
  TMyMemoryStream s;
  WriteVariant(s, v);
  s.Seek(0);
  return ReadVariant(s);
}

// Turns an exception into its text so that it can be compared like any value. The words "no error"
// stand for a normal return, which lets one comparison check both outcomes.
template <class F> std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Row and column count from zero. A failed lookup is recorded but does not stop the test; the
// caller then gets an empty variant.
Variant cellOf(const VARIANT& table, int32_t row, int32_t col) {
  Variant out;
  EXPECT_EQ(AsSafeArray(table)->GetValue(row, col, &out), S_OK);
  return out;
}

TEST(VarStream, RecordsByteForByte) {
  // The by-reference cases below hold the addresses of these two locals, so both must outlive the
  // table of cases.
  int32_t five = 5;
  Variant by_ref_five = Variant::fromI4(5);
  SafeArrayPtr numbers(safeArrayCreateVector(VT_I4, 0, 3));
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t value = i + 1;
    ASSERT_EQ(safeArrayPutElement(numbers.get(), &i, &value), S_OK);
  }
  // release() gives the array up to the variant, which becomes its one owner.
  const Variant numbers_v = Variant::fromArray(numbers.release(), VT_I4);
  auto square = tableOf(
      2, 2, {Variant::fromI4(1), Variant::fromI4(2), Variant::fromI4(3), Variant::fromI4(4)});
  auto inner = tableOf(1, 1, {Variant::fromI4(7)});
  auto outer = tableOf(1, 1, {Variant::fromDispatch(inner.get())});
  // No value bytes follow this type, so the 5 is set only to show that it is dropped from the
  // record.
  Variant i1;
  i1.vt = VT_I1;
  i1.cVal = 5;

  // A record is a 32-bit little-endian type followed by its value. Text has a count of characters,
  // not bytes: "abc" gives 3 and then six bytes. An array has its dimension count, then all low
  // bounds, then all high bounds, so the 2 x 2 table reads 2, 0 0, 1 1. Numbers follow as one
  // block led by its byte size, 12 for three integers, while variants follow as full records. A
  // table object is written as a variant array, type 0x200C. A reference to a variant has type
  // 0x4000, then the target's own record.
  struct Case {
    const char* what;
    Variant v;
    const char* bytes;
  } const cases[] = {
      {"I4 5", Variant::fromI4(5), "03 00 00 00 05 00 00 00"},
      {"Empty", Variant(), "00 00 00 00"},
      {"Null", Variant::null(), "01 00 00 00"},
      {"abc", Variant::fromText("abc"), "08 00 00 00 03 00 00 00 61 00 62 00 63 00"},
      {"true", Variant::fromBool(true), "0B 00 00 00 FF FF"},
      {"1.5", Variant::fromR8(1.5), "05 00 00 00 00 00 00 00 00 00 F8 3F"},
      {"I1 carries no bytes", i1, "10 00 00 00"},
      {"by-reference integer", Variant::byRef(VT_I4, &five), "03 40 00 00 05 00 00 00"},
      {"by-reference variant", Variant::byRef(VT_VARIANT, &by_ref_five),
       "00 40 00 00 03 00 00 00 05 00 00 00"},
      {"three integers", numbers_v,
       "03 20 00 00 01 00 00 00 00 00 00 00 02 00 00 00 0C 00 00 00 "
       "01 00 00 00 02 00 00 00 03 00 00 00"},
      {"2 x 2 table", Variant::fromDispatch(square.get()),
       "0C 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 "
       "03 00 00 00 01 00 00 00 03 00 00 00 02 00 00 00 "
       "03 00 00 00 03 00 00 00 03 00 00 00 04 00 00 00"},
      {"table in a cell", Variant::fromDispatch(outer.get()),
       "0C 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "0C 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "03 00 00 00 07 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recordOf(c.v), c.bytes);
  }
}

// Puts one value of each kind into a single table row, so the elements are also read one after
// another: a record read too short or too long would spoil the cells behind it.
TEST(VarStream, EverySupportedTypeRoundTrips) {
  auto nested = tableOf(1, 2, {Variant::fromText("вложенная"), Variant::fromI4(-3)});
  Variant err, ui2, ui4, i8, i2, r4, dec, i1;
  err.vt = VT_ERROR, err.scode = 0x80020004;
  ui2.vt = VT_UI2, ui2.uiVal = 65535;
  ui4.vt = VT_UI4, ui4.ulVal = 4000000000u;
  i8.vt = VT_I8, i8.llVal = -1234567890123;
  i2 = Variant::fromI2(-2);
  r4.vt = VT_R4, r4.fltVal = 2.5f;
  // A value other than zero is needed here and in the next line, since the loop below expects it
  // to come back as zero.
  dec.vt = VT_DECIMAL, dec.llVal = 77;
  i1.vt = VT_I1, i1.cVal = -1;
  Variant ansi;
  ansi.vt = VT_STRING;
  ansi.strVal = ansiAlloc("\xCF\xF0\xE8\xE2\xE5\xF2"); // "Привет" in CP1251
  const std::vector<Variant> cells = {Variant(),
                                      Variant::null(),
                                      i2,
                                      Variant::fromI4(42),
                                      r4,
                                      Variant::fromR8(-0.25),
                                      Variant::fromCy(123456),
                                      Variant::fromDate(44000.5),
                                      Variant::fromText("текст"),
                                      err,
                                      Variant::fromBool(false),
                                      dec,
                                      i1,
                                      Variant::fromUI1(200),
                                      ui2,
                                      ui4,
                                      i8,
                                      ansi,
                                      Variant::fromDispatch(nested.get())};
  // One row with a column per value, so cell (0, j) of the result belongs to cells[j].
  auto table = tableOf(1, static_cast<int32_t>(cells.size()), cells);
  const Variant back = roundTrip(Variant::fromDispatch(table.get()));
  ASSERT_TRUE(IsSafeArray(back));
  for (int32_t j = 0; j < static_cast<int32_t>(cells.size()); ++j) {
    SCOPED_TRACE(j);
    const Variant got = cellOf(back, 0, j);
    const VARIANT& want = cells[j];
    // Types whose result differs from the input, or whose value sits behind a pointer, get a
    // branch of their own; the last branch compares stored bits.
    if (want.vt == VT_STRING) {
      EXPECT_EQ(got.vt, VT_BSTR); // 8-bit text comes back wide
      EXPECT_EQ(bstrToUtf8(got.bstrVal), "Привет");
    } else if (want.vt == VT_DECIMAL || want.vt == VT_I1) {
      EXPECT_EQ(got.vt, want.vt); // no value bytes: zero of the type
      EXPECT_EQ(got.llVal, 0);
    } else if (want.vt == VT_DISPATCH) {
      // The nested table was an object when written but comes back as something IsSafeArray
      // accepts, so its cells are read in the same way as the outer one's.
      ASSERT_TRUE(IsSafeArray(got));
      EXPECT_EQ(bstrToUtf8(cellOf(got, 0, 0).bstrVal), "вложенная");
      EXPECT_EQ(cellOf(got, 0, 1).lVal, -3);
    } else if (want.vt == VT_BSTR) {
      EXPECT_EQ(bstrToUtf8(got.bstrVal), "текст");
    } else {
      EXPECT_EQ(got.vt, want.vt);
      // The 64-bit view stands in for whichever union member the type uses, and its low 48 bits
      // are compared. For narrow types this includes bytes the value does not occupy, so those
      // must agree too.
      EXPECT_EQ(got.llVal & 0xFFFFFFFFFFFF, want.llVal & 0xFFFFFFFFFFFF) << "type " << want.vt;
    }
  }

  // Other arrays stay arrays: one dimension of strings, three of bytes.
  SafeArrayPtr words(safeArrayCreateVector(VT_BSTR, 1, 2));
  for (int32_t i = 1; i <= 2; ++i) {
    Bstr w(std::string_view(i == 1 ? "один" : "два"));
    BSTR raw = w.get();
    ASSERT_EQ(safeArrayPutElement(words.get(), &i, &raw), S_OK);
  }
  const Variant words_back = roundTrip(Variant::fromArray(words.release(), VT_BSTR));
  ASSERT_EQ(words_back.vt, VT_ARRAY | VT_BSTR);
  const int32_t second = 2;
  EXPECT_EQ(bstrToUtf8(GetArrayElement(words_back.parray, {&second, 1}).bstrVal), "два");
  // Three dimensions of two elements each give eight bytes. One marked byte at offset 5 shows that
  // the block keeps its memory order.
  const SAFEARRAYBOUND cube_bounds[] = {{2, 0}, {2, 0}, {2, 0}};
  SafeArrayPtr cube(safeArrayCreate(VT_UI1, cube_bounds));
  static_cast<uint8_t*>(cube.get()->pvData)[5] = 9;
  const Variant cube_back = roundTrip(Variant::fromArray(cube.release(), VT_UI1));
  ASSERT_EQ(cube_back.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(safeArrayGetDim(cube_back.parray), 3u);
  EXPECT_EQ(static_cast<uint8_t*>(cube_back.parray->pvData)[5], 9);

  const std::u16string long_text(30000, u'ж');
  TMyMemoryStream s;
  WriteVariant(s, Variant::fromText16(long_text));
  // Four bytes of type and four of length, then 30000 characters of two bytes each.
  EXPECT_EQ(s.Size(), 8 + 60000);
  s.Seek(0);
  EXPECT_EQ(bstrView(ReadVariant(s).bstrVal), long_text);
}

// The writer must refuse what it cannot store, and its message names the type number and a display
// text of the value.
TEST(VarStream, UnsupportedValuesAreRefused) {
  // A live automation object that holds no table: being an object is not enough to be written.
  auto not_a_table = MakeAutoObject<AutoObject<IDispatch, &IID_IDispatch>>();
  Variant plain_variant;
  plain_variant.vt = VT_VARIANT;
  Variant ui8;
  ui8.vt = VT_UI8;
  // A dispatch pointer is shown as an object even when it is null. The unsigned 64-bit value is
  // shown by its number, and the other two refused types have no display text of their own.
  struct Case {
    Variant v;
    const char* text;
  } const cases[] = {
      {Variant::fromDispatch(not_a_table.get()),
       "Неподдерживаемый тип данных.\r\nТип данных=9\r\nПредставление: (Объект)"},
      {Variant::fromDispatch(nullptr),
       "Неподдерживаемый тип данных.\r\nТип данных=9\r\nПредставление: (Объект)"},
      {Variant::fromUnknown(not_a_table.get()),
       "Неподдерживаемый тип данных.\r\nТип данных=13\r\nПредставление: (Неопределено)"},
      {plain_variant,
       "Неподдерживаемый тип данных.\r\nТип данных=12\r\nПредставление: (Неопределено)"},
      {ui8, "Неподдерживаемый тип данных.\r\nТип данных=21\r\nПредставление: (0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TMyMemoryStream s;
    EXPECT_EQ(errorOf([&] { WriteVariant(s, c.v); }), c.text);
  }
  // A table holding itself would never end.
  auto loop = CreateSafeArray();
  ASSERT_EQ(loop->SetBounds(1, 1), S_OK);
  ASSERT_EQ(loop->SetValue(0, 0, Variant::fromDispatch(loop.get())), S_OK);
  TMyMemoryStream s;
  // Each level leads back to the same table, so the writer has to count its depth. Without a limit
  // the recursion would use up the stack.
  EXPECT_EQ(errorOf([&] { WriteVariant(s, Variant::fromDispatch(loop.get())); }),
            "Слишком глубокая вложенность данных.");
  ASSERT_EQ(loop->SetValue(0, 0, Variant()), S_OK); // breaks the reference cycle
}

// A body's length must fit the record's signed 32-bit count: a string of 2^30 characters, an
// 8-bit string or a raw block of 2^31 bytes has no record form. Checked with stated lengths;
// the storage-file fault tests save a real one.
TEST(VarStream, BodiesLongerThanTheirCountAreRefused) {
  const std::string head = "Неподдерживаемый тип данных.\r\nТип данных=";
  Variant ansi;
  ansi.vt = VT_STRING;
  ansi.strVal = ansiAlloc("\xD7\xE5\xEA"); // "Чек" in the 8-bit code page
  std::u16string long_text(63, u'a');
  long_text += u"\U0001F600 tail";
  const auto bytes = Variant::fromArray(safeArrayCreateVector(VT_UI1, 0, 4), VT_UI1);
  struct Case {
    const char* what;
    Variant v;
    uint64_t bytes;
    std::string error; // empty: the length fits
  } const cases[] = {
      {"text at the limit", Variant::fromText("abc"), 0x7FFFFFFF, ""},
      {"text of 2^30 characters", Variant::fromText("abc"), uint64_t{1} << 31,
       head + "8\r\nПредставление: (abc...)"},
      {"text shown by its beginning", Variant::fromText16(long_text), uint64_t{1} << 32,
       head + "8\r\nПредставление: (" + std::string(63, 'a') + "...)"},
      {"8-bit text at the limit", ansi, 0x7FFFFFFF, ""},
      {"8-bit text of 2^31 bytes", ansi, uint64_t{1} << 31,
       head + "256\r\nПредставление: (Чек...)"},
      {"raw block at the limit", bytes, 0x7FFFFFFF, ""},
      {"raw block of 2^31 bytes", bytes, uint64_t{1} << 31,
       head + "8209\r\nПредставление: (Неопределено)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf([&] { CheckRecordLength(c.v, c.bytes); }),
              c.error.empty() ? "no error" : c.error);
  }
}

// Pins how the buffer grows and where a read is refused, by figures that the error text also
// shows.
TEST(VarStream, StreamGrowthAndReadError) {
  TMyMemoryStream s;
  const std::vector<uint8_t> ten(10, 1);
  s.Write(ten.data(), 10);
  // A small first write reserves 500000 bytes at once, while the size counts just the ten bytes
  // written.
  EXPECT_EQ(s.Capacity(), 500000);
  EXPECT_EQ(s.Size(), 10);
  s.Seek(8);
  uint8_t four[4];
  // Two bytes remain at position 8, fewer than the four asked for, so the read fails as a whole
  // instead of returning a part.
  EXPECT_EQ(errorOf([&] { s.Read(four, 4); }), "Ошибка чтения потока. Pos=8 Size=10 Count=4");
  // Asking for nothing succeeds, even right after the failed read.
  EXPECT_EQ(s.Read(four, 0), 0);

  TMyMemoryStream big;
  // One byte more than the first reserve: the capacity then follows the need exactly and is not
  // rounded up to a further step.
  const std::vector<uint8_t> many(500001, 2);
  big.Write(many.data(), 500001);
  EXPECT_EQ(big.Capacity(), 500001);
  big.Seek(600000); // past the end: the gap reads as zero
  EXPECT_EQ(big.Size(), 600000);
  EXPECT_EQ(big.Bytes()[599999], 0);
  // Clearing gives the reserve back too, not just the contents.
  big.Clear();
  EXPECT_EQ(big.Capacity(), 0);
  EXPECT_EQ(big.Size(), 0);
}

// Damaged input must end in the stream's read error, before a false length or count leads to a
// huge allocation or a read outside the buffer.
TEST(VarStream, CraftedInputGivesTheReadError) {
  // Each reference costs just four bytes, so a short input can ask for 100001 levels. The reader
  // must stop by depth, not by running out of bytes.
  std::vector<uint8_t> deep_refs = words({0x4000});
  for (int i = 0; i < 100000; ++i)
    deep_refs.insert(deep_refs.end(), {0, 0x40, 0, 0});
  // Each level is a 1 x 1 table whose single element is the next level's record.
  std::vector<uint8_t> deep_tables;
  for (int i = 0; i < 1000; ++i) {
    auto level = words({0x200C, 2, 0, 0, 0, 0});
    deep_tables.insert(deep_tables.end(), level.begin(), level.end());
  }
  // The type promises four bytes of value and one is present.
  std::vector<uint8_t> truncated = words({3});
  truncated.push_back(5);
  // Several cases turn on arithmetic. The huge table claims 2^31 by 2^31 elements. The block of
  // the wrong size has bounds 0 to 2, which need 12 bytes, but states 8. The dimension from
  // -2147483648 to 2147483647 has 2^32 elements, one more than a 32-bit count can hold.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {"empty input", {}},
      {"truncated integer", truncated},
      {"negative string length", words({8, 0xFFFFFFFF})},
      {"string longer than the input", words({8, 0x7FFFFFFF, 0x410041})},
      {"8-bit string longer than the input", words({256, 1000})},
      {"no dimensions", words({0x200C, 0})},
      {"negative dimensions", words({0x200C, 0xFFFFFFFF})},
      {"more dimensions than bytes", words({0x200C, 0x7FFFFFFF, 0, 0})},
      {"huge table", words({0x200C, 2, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF})},
      {"high bound below low", words({0x200C, 1, 5, 2})},
      {"huge raw block", words({0x2003, 1, 0, 0x7FFFFFFE, 0xFFFFFFF8})},
      {"raw block of the wrong size", words({0x2003, 1, 0, 2, 8, 1, 2})},
      {"raw block cut short", words({0x2003, 1, 0, 2, 12, 1, 2})},
      {"no element to read", words({0x200C, 1, 0, 0})},
      {"dimension past the 32-bit count", words({0x2011, 1, 0x80000000, 0x7FFFFFFF, 0})},
      {"string array holding a number", words({0x2008, 1, 0, 0, 3, 5})},
      {"array of a type no array has", words({0x2000, 1, 0, 0})},
      {"variant references nested without end", deep_refs},
      {"tables nested without end", deep_tables},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = errorOf([&] { (void)readBack(c.bytes); });
    // The text is compared by its start, since position, size and count differ from case to case.
    EXPECT_EQ(text.rfind("Ошибка чтения потока. Pos=", 0), 0u) << text;
  }
}

// Bounds at the edge of the 32-bit range: the last index is 2147483647 itself, and a high bound
// past it has no record form.
TEST(VarStream, ArrayBoundsAtTheIntegerLimit) {
  constexpr int32_t kMax = 2147483647;
  // The last index is low + count - 1. A low bound of 2147483646 with three elements would end at
  // 2147483648, which the 32-bit high bound of a record cannot hold. The types in the messages are
  // the array flag 8192 plus the element type: 8204 for variants and 8195 for integers.
  struct Case {
    const char* what;
    VARTYPE element;
    int32_t low;
    uint32_t count;
    const char* error; // empty: the array round-trips
  } const cases[] = {
      {"variants ending at the limit", VT_VARIANT, kMax, 1, ""},
      {"variants ending at the limit, two dimensions' worth", VT_VARIANT, kMax - 2, 3, ""},
      {"numbers ending at the limit", VT_I4, kMax, 1, ""},
      {"variants past the limit", VT_VARIANT, kMax, 2,
       "Неподдерживаемый тип данных.\r\nТип данных=8204\r\nПредставление: (Неопределено)"},
      {"numbers past the limit", VT_I4, kMax - 1, 3,
       "Неподдерживаемый тип данных.\r\nТип данных=8195\r\nПредставление: (Неопределено)"},
      {"variants with no element", VT_VARIANT, 0, 0, "Variant or safe array index out of bounds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SafeArrayPtr array(safeArrayCreateVector(c.element, c.low, c.count));
    ASSERT_TRUE(array);
    // The sum is made in 64 bits because it would overflow in 32. Elements past the limit are left
    // unset, as no index can name them.
    for (uint32_t i = 0; i < c.count && int64_t{c.low} + i <= kMax; ++i) {
      const int32_t at = static_cast<int32_t>(int64_t{c.low} + i);
      PutArrayElement(array.get(), std::span<const int32_t>(&at, 1),
                      Variant::fromI4(static_cast<int32_t>(i + 7)));
    }
    // The array travels in a table cell, as a host would hand it over.
    auto table = tableOf(1, 1, {Variant::fromArray(array.release(), c.element)});
    TMyMemoryStream s;
    const std::string written =
        errorOf([&] { WriteVariant(s, Variant::fromDispatch(table.get())); });
    // A case with an expected error ends here, because there is no complete record to read.
    if (*c.error) {
      EXPECT_EQ(written, c.error);
      continue;
    }
    ASSERT_EQ(written, "no error");
    s.Seek(0);
    const Variant back = ReadVariant(s);
    const Variant inner = cellOf(back, 0, 0);
    ASSERT_EQ(inner.vt, VT_ARRAY | c.element);
    int32_t low = 0, high = 0;
    ASSERT_EQ(safeArrayGetLBound(inner.parray, 1, &low), S_OK);
    ASSERT_EQ(safeArrayGetUBound(inner.parray, 1, &high), S_OK);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, kMax);
    const Variant last = GetArrayElement(inner.parray, std::span<const int32_t>(&kMax, 1));
    // Elements were numbered from 7, so the last one holds count + 6: three elements give 7, 8 and
    // 9.
    EXPECT_EQ(last.lVal, static_cast<int32_t>(c.count + 6));
  }
  // The reader's side of an array with a dimension of no elements: the same text as the writer.
  EXPECT_EQ(errorOf([&] {
              (void)readBack(words({0x200C, 1, 0, 0xFFFFFFFF}));
            }),
            "Variant or safe array index out of bounds");
  // One dimension is enough to make the array empty, even beside a normal one. A high bound
  // exactly one below the low bound means no elements; the bounds 5 and 2 in the crafted cases lie
  // further apart and give the read error instead.
  EXPECT_EQ(errorOf([&] {
              (void)readBack(words({0x200C, 2, 0, 0, 0, 0xFFFFFFFF}));
            }),
            "Variant or safe array index out of bounds");
}

TEST(VarStream, UnknownRecordTypesAreUnsupported) {
  // The last number has 3, a plain integer, in its low 16 bits. It must still be refused, so the
  // reader has to judge all 32 bits of the type.
  for (uint32_t type : {9u, 13u, 12u, 21u, 0x1003u, 0x10003u}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(errorOf([&] {
                (void)readBack(words({type, 0, 0}));
              }),
              "Неподдерживаемый тип данных.\r\nТип данных=" + std::to_string(type) +
                  "\r\nПредставление: (Неопределено)");
  }
}

TEST(VarStream, DisplayText) {
  auto table = CreateSafeArray();
  EXPECT_EQ(VariantDisplayText(Variant::fromDispatch(table.get())), "Объект");
  // The decimal sign is a comma, whatever the C++ source uses.
  EXPECT_EQ(VariantDisplayText(Variant::fromR8(1.5)), "1,5");
  EXPECT_EQ(VariantDisplayText(Variant::null()), "Неопределено");
}

} // namespace
} // namespace plu

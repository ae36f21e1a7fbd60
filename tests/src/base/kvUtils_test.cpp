// The framework's utility routines: variant type rules, array and table access, text routines.
#include "src/base/kvUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "src/base/kvErrors.h"

namespace plu {
namespace {

namespace automation = platform::automation;
using automation::Variant;

// A late-bound table object answering "GetBounds" and "GetValue", as the host's tables do.
class FakeTable : public IDispatch {
public:
  // The sizes are what GetBounds reports and what GetValue checks its indexes against, so a test
  // picks a shape without supplying any texts.
  FakeTable(int32_t rows, int32_t cols) : rows_(rows), cols_(cols) {}
  std::vector<std::string> texts; // cell (r, c) is texts[r * cols + c] when present
  int calls = 0;

  // No other interface is offered, so the routines under test have to work through late-bound
  // calls alone.
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  // The counts are fixed because the tests keep these objects on the stack: a variant that lets go
  // of one must not delete it.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names match only in this exact spelling, so the routines have to ask for them just so.
  HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t, LCID, DISPID* ids) override {
    std::u16string_view name(names[0]);
    if (name == u"GetBounds")
      *ids = 1;
    else if (name == u"GetValue")
      *ids = 2;
    else
      return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* p, VARIANT* result,
                 EXCEPINFO* excep, uint32_t*) override {
    ++calls;
    // Automation passes arguments in reverse order, so rgvarg[1] is the first one, the row, and
    // rgvarg[0] the second, the column. For GetBounds both must be integer references, since the
    // sizes are written through them.
    if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    if (id == 1) {
      *p->rgvarg[1].plVal = rows_;
      *p->rgvarg[0].plVal = cols_;
      return S_OK;
    }
    int32_t row = p->rgvarg[1].lVal;
    int32_t col = p->rgvarg[0].lVal;
    // Fails the way a host object does: the text goes out through the exception record and the
    // result code says to look there.
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) {
      excep->bstrDescription = automation::bstrFromUtf8("Индекс вне диапазона");
      return DISP_E_EXCEPTION;
    }
    size_t at = static_cast<size_t>(row * cols_ + col);
    // A cell without a given text names its own place: row 1, column 0 reads "r1c0". A swapped
    // index therefore shows at once in a failed comparison.
    std::string text =
        at < texts.size() ? texts[at] : "r" + std::to_string(row) + "c" + std::to_string(col);
    *result = Variant::fromText(text).detach();
    return S_OK;
  }

private:
  int32_t rows_;
  int32_t cols_;
};

// A value that is not text gives its type number in brackets, so a wrong type shows up as a
// readable mismatch and the string pointer is not touched.
std::string textOf(const VARIANT& v) {
  return v.vt == VT_BSTR ? automation::bstrToUtf8(v.bstrVal) : "<vt " + std::to_string(v.vt) + ">";
}

// A two-dimensional variant array whose element [c, r] is the text "c,r".
Variant rawTable(int32_t cols, int32_t rows, int32_t col_low = 0, int32_t row_low = 0) {
  // Columns are the first dimension and rows the second, the reverse of a GetValue call. The lower
  // bounds can be moved to build arrays that don't start at 0.
  SAFEARRAYBOUND bounds[2] = {{static_cast<uint32_t>(cols), col_low},
                              {static_cast<uint32_t>(rows), row_low}};
  SAFEARRAY* array = automation::safeArrayCreate(VT_VARIANT, bounds);
  for (int32_t c = col_low; c < col_low + cols; ++c)
    for (int32_t r = row_low; r < row_low + rows; ++r) {
      int32_t idx[2] = {c, r};
      Variant cell = Variant::fromText(std::to_string(c) + "," + std::to_string(r));
      EXPECT_EQ(automation::safeArrayPutElement(array, idx, &cell), S_OK);
    }
  return Variant::fromArray(array, VT_VARIANT);
}

Variant variantVector(std::initializer_list<const char*> texts, int32_t low = 0) {
  SAFEARRAY* array =
      automation::safeArrayCreateVector(VT_VARIANT, low, static_cast<uint32_t>(texts.size()));
  // Indexes start at the lower bound, so with low = 1 the first text is element 1 and there is no
  // element 0.
  int32_t i = low;
  for (const char* t : texts) {
    Variant cell = Variant::fromText(t);
    EXPECT_EQ(automation::safeArrayPutElement(array, &i, &cell), S_OK);
    ++i;
  }
  return Variant::fromArray(array, VT_VARIANT);
}

// Returns the code of a framework exception, or 0 when nothing was thrown. Other exceptions pass
// through and fail the test.
int32_t codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKvException& e) {
    return e.Code;
  }
  return 0;
}

TEST(VarTypes, Normalisation) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  int32_t by_ref_int = 7;
  double by_ref_double = 4.0;
  // Each value has two types. The base type looks through references and turns currency into a
  // double; the normalized type also turns a whole number that fits 32 bits into VT_I4. Currency
  // 70000 is 7 and becomes VT_I4, 75000 is 7.5 and stays a double, and so does 3e9, which is above
  // 2147483647. A tiny remainder, as in 3.0000000001, still counts as whole.
  struct Case {
    const char* what;
    Variant v;
    VARTYPE normalized;
    VARTYPE base;
  } const cases[] = {
      {"3.0", Variant::fromR8(3.0), VT_I4, VT_R8},
      {"3.0000000001", Variant::fromR8(3.0000000001), VT_I4, VT_R8},
      {"3.5", Variant::fromR8(3.5), VT_R8, VT_R8},
      {"2.5 rounds to even, 0.5 away", Variant::fromR8(2.5), VT_R8, VT_R8},
      {"currency 7", Variant::fromCy(70000), VT_I4, VT_R8},
      {"currency 7.5", Variant::fromCy(75000), VT_R8, VT_R8},
      {"by-reference integer", Variant::byRef(VT_I4, &by_ref_int), VT_I4, VT_I4},
      {"by-reference double 4.0", Variant::byRef(VT_R8, &by_ref_double), VT_I4, VT_R8},
      {"text", Variant::fromText("3"), VT_BSTR, VT_BSTR},
      {"boolean", Variant::fromBool(true), VT_BOOL, VT_BOOL},
      {"NaN", Variant::fromR8(nan), VT_R8, VT_R8},
      {"infinity", Variant::fromR8(std::numeric_limits<double>::infinity()), VT_R8, VT_R8},
      {"1e300", Variant::fromR8(1e300), VT_R8, VT_R8},
      {"whole but beyond 32 bits", Variant::fromR8(3e9), VT_R8, VT_R8},
      {"lowest 32-bit", Variant::fromR8(-2147483648.0), VT_I4, VT_R8},
      {"highest 32-bit", Variant::fromR8(2147483647.0), VT_I4, VT_R8},
      {"empty", Variant(), VT_EMPTY, VT_EMPTY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NormalizedVarType(c.v), c.normalized);
    EXPECT_EQ(BaseVarType(c.v), c.base);
  }
  // The list is compared with the normalized type: the double 3.0 is found as VT_I4, while 3.5
  // stays a double and is not. An empty list matches nothing.
  EXPECT_TRUE(VarTypeIn(Variant::fromR8(3.0), {VT_I2, VT_I4}));
  EXPECT_FALSE(VarTypeIn(Variant::fromR8(3.5), {VT_I2, VT_I4}));
  EXPECT_FALSE(VarTypeIn(Variant::fromR8(3.5), {}));
}

TEST(ArrayElements, MissingElementsStayEmpty) {
  Variant array = variantVector({"a", "b"});
  // The last two start with old contents, to show that a variable without an element is emptied
  // and not merely left alone.
  Variant v0, v1, v2 = Variant::fromText("old"), v3 = Variant::fromI4(9);
  GetSafeArrayElements(array.parray, {&v0, &v1, &v2, &v3});
  EXPECT_EQ(textOf(v0), "a");
  EXPECT_EQ(textOf(v1), "b");
  EXPECT_TRUE(v2.isEmpty());
  EXPECT_TRUE(v3.isEmpty());

  // An array from 1 has no element 0.
  Variant from_one = variantVector({"x", "y"}, 1);
  // A variable's position in the list is the array index itself, not an offset from the lower
  // bound. Position 0 finds nothing here, and position 1 gets "x".
  GetSafeArrayElements(from_one.parray, {&v0, &v1, &v2});
  EXPECT_TRUE(v0.isEmpty());
  EXPECT_EQ(textOf(v1), "x");
  EXPECT_EQ(textOf(v2), "y");

  // A null array counts as one without elements: v1, which held "x", is emptied and no error is
  // raised.
  GetSafeArrayElements(nullptr, {&v1});
  EXPECT_TRUE(v1.isEmpty());
}

TEST(ArrayElements, TypedArraysGiveVariantsOfTheirType) {
  SAFEARRAY* ints = automation::safeArrayCreateVector(VT_I4, 0, 2);
  for (int32_t i = 0; i < 2; ++i) {
    int32_t value = 40 + i;
    ASSERT_EQ(automation::safeArrayPutElement(ints, &i, &value), S_OK);
  }
  // The variant keeps the array for the rest of the test, which goes on using the raw pointer
  // beside it.
  Variant holder = Variant::fromArray(ints, VT_I4);
  Variant a, b;
  GetSafeArrayElements(ints, {&a, &b});
  EXPECT_EQ(a.vt, VT_I4);
  EXPECT_EQ(a.lVal, 40);
  EXPECT_EQ(b.lVal, 41);

  // Writing back: a value of the array's type goes in, one of another type is left out.
  Variant x = Variant::fromI4(7), y = Variant::fromText("no");
  // Three values meet two elements. The first is written, the text is skipped so that element 1
  // keeps 41, and the third has no place; none of this is an error.
  PutSafeArrayElements(ints, {&x, &y, &x});
  GetSafeArrayElements(ints, {&a, &b});
  EXPECT_EQ(a.lVal, 7);
  EXPECT_EQ(b.lVal, 41);
}

TEST(ArrayElements, PutWritesOnlyElementsTheArrayHas) {
  Variant array = variantVector({"a", "b"});
  Variant x = Variant::fromText("X"), y = Variant::fromI4(5), z = Variant::fromText("Z");
  // In a variant array the type does not matter, so a text may be replaced by an integer. The
  // third value is dropped and the array does not grow.
  PutSafeArrayElements(array.parray, {&x, &y, &z});
  Variant v0, v1;
  GetSafeArrayElements(array.parray, {&v0, &v1});
  EXPECT_EQ(textOf(v0), "X");
  EXPECT_EQ(v1.vt, VT_I4);
  EXPECT_EQ(automation::safeArrayElementCount(array.parray), 2u);
}

TEST(ColumnValues, TableObjectAndArray) {
  FakeTable table(2, 1);
  Variant t = Variant::fromDispatch(&table);
  Variant v[4];
  v[3] = Variant::fromText("old");
  // The table has two rows and four values are asked for; those past the last row are emptied, the
  // old text in v[3] included.
  GetColumnValues(t, {&v[0], &v[1], &v[2], &v[3]});
  EXPECT_EQ(textOf(v[0]), "r0c0");
  EXPECT_EQ(textOf(v[1]), "r1c0");
  EXPECT_TRUE(v[2].isEmpty());
  EXPECT_TRUE(v[3].isEmpty());

  FakeTable wide(2, 2);
  Variant w = Variant::fromDispatch(&wide);
  // A table object with two columns is refused, rather than having its first column read.
  EXPECT_EQ(codeOf([&] { GetColumnValues(w, {&v[0]}); }), 20028);

  Variant array = variantVector({"p", "q", "r"});
  // Asking for fewer values than the array has is fine; "r" is simply not read.
  GetColumnValues(array, {&v[0], &v[1]});
  EXPECT_EQ(textOf(v[0]), "p");
  EXPECT_EQ(textOf(v[1]), "q");
}

TEST(TableRow, RawArrayIsColumnThenRow) {
  Variant raw = rawTable(3, 2);
  Variant v[3];
  // The row is fixed and the column runs, so the texts read "0,1", "1,1" and "2,1". Had the
  // dimensions been swapped, the first numbers would stay the same and the second would change.
  GetTableRow(raw, 1, {&v[0], &v[1], &v[2]});
  EXPECT_EQ(textOf(v[0]), "0,1");
  EXPECT_EQ(textOf(v[1]), "1,1");
  EXPECT_EQ(textOf(v[2]), "2,1");

  // Reading a row is strict where reading a column is lenient: a value too many is an error and
  // not an empty result. Both dimensions have to start at 0, so an array with rows from 1 fails
  // for row 0, and one with columns from 1 fails as well. A value that is neither array nor object
  // gets a code of its own.
  struct Case {
    const char* what;
    Variant table;
    int32_t row;
    int32_t count;
    int32_t code;
  } const cases[] = {
      {"row past the end", rawTable(3, 2), 2, 3, 20028},
      {"more values than columns", rawTable(3, 2), 0, 4, 20028},
      {"negative row", rawTable(3, 2), -1, 1, 20028},
      {"rows from 1, row 0 asked", rawTable(3, 2, 0, 1), 0, 1, 20028},
      {"columns from 1", rawTable(3, 2, 1, 0), 0, 1, 20028},
      {"one dimension", variantVector({"a", "b"}), 0, 1, 20028},
      {"an integer", Variant::fromI4(3), 0, 1, 21004},
      {"a text", Variant::fromText("x"), 0, 1, 21004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector has its full size before addresses are taken; growing it later would leave the
    // pointers dangling.
    std::vector<Variant> values(static_cast<size_t>(c.count));
    std::vector<VARIANT*> refs;
    for (auto& x : values)
      refs.push_back(&x);
    EXPECT_EQ(codeOf([&] { GetTableRow(c.table, c.row, refs); }), c.code);
  }
}

TEST(TableRow, TableObject) {
  FakeTable table(2, 3);
  Variant t = Variant::fromDispatch(&table);
  Variant v[3];
  GetTableRow(t, 1, {&v[0], &v[1], &v[2]});
  EXPECT_EQ(textOf(v[0]), "r1c0");
  EXPECT_EQ(textOf(v[2]), "r1c2");
  // Two rows allow 0 and 1, so 2 is the first index past the end. A table object is held to the
  // same limits as a raw array.
  EXPECT_EQ(codeOf([&] { GetTableRow(t, 2, {&v[0]}); }), 20028);
  EXPECT_EQ(codeOf([&] { GetTableRow(t, -1, {&v[0]}); }), 20028);
  EXPECT_EQ(codeOf([&] { GetTableRow(t, 0, {&v[0], &v[1], &v[2], &v[0]}); }), 20028);
}

// What is no table object fails as the late-bound call on it fails: a plain error with the
// binding's text, not a framework code. A value that is no array reaches the row's binding only
// when it is an object reference; anything else is the row's wrong type.
TEST(TableAccess, LateBoundFailuresPropagate) {
  struct NoNames final : FakeTable {
    NoNames() : FakeTable(1, 1) {}
    // Fails at the name lookup, so no call is ever made on the object.
    HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override {
      return DISP_E_UNKNOWNNAME;
    }
  } no_names;
  // Claims a row more than it has: reading it fails inside the object.
  struct Short final : FakeTable {
    Short() : FakeTable(2, 1) {}
    HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, uint16_t flags, DISPPARAMS* p,
                   VARIANT* result, EXCEPINFO* excep, uint32_t* arg_err) override {
      const HRESULT hr = FakeTable::Invoke(id, iid, lcid, flags, p, result, excep, arg_err);
      // The base class has already written 2 into the caller's row count; this makes it 3. The
      // reader then asks for row 2, which the base class refuses with its own text.
      if (id == 1) ++*p->rgvarg[1].plVal;
      return hr;
    }
  } short_table;
  const char* const no_object = "Invalid variant operation";
  const char* const no_bounds = "Method 'GetBounds' not supported by automation object";
  const Variant null_object = Variant::fromDispatch(nullptr);
  // Code 0 marks the cases that must end in a plain error, whose message is then compared. With
  // any other code only the code is checked.
  struct Case {
    const char* what;
    Variant table;
    bool row; // GetTableRow, else GetColumnValues
    int32_t code;
    const char* message;
  } const cases[] = {
      {"an integer", Variant::fromI4(1), false, 0, no_object},
      {"a text", Variant::fromText("x"), false, 0, no_object},
      {"empty", Variant(), false, 0, no_object},
      {"an empty object reference", null_object, false, 0, no_object},
      {"an empty object reference", null_object, true, 0, no_object},
      {"no GetBounds", Variant::fromDispatch(&no_names), false, 0, no_bounds},
      {"no GetBounds", Variant::fromDispatch(&no_names), true, 0, no_bounds},
      {"a row it does not have", Variant::fromDispatch(&short_table), false, 0,
       "Индекс вне диапазона"},
      {"an integer", Variant::fromI4(1), true, 21004, ""}, // the text follows the language
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.row ? " (row)" : " (column)"));
    // Three values are needed to reach the row that the short table claims but does not have.
    Variant v[3];
    try {
      if (c.row)
        GetTableRow(c.table, 0, {&v[0]});
      else
        GetColumnValues(c.table, {&v[0], &v[1], &v[2]});
      // Without this line a call that returned normally would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EKvException& e) {
      EXPECT_EQ(e.Code, c.code);
    } catch (const Exception& e) {
      EXPECT_EQ(c.code, 0);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(TextRoutines, ReplaceAll) {
  // The scan goes from left to right and continues after each match: "aaa" with "aa" gives one
  // replacement and a leftover "a". Ignoring case covers Latin letters only, so the capital "П"
  // stays while the small one is replaced. An empty search text changes nothing.
  struct Case {
    const char* source;
    const char* find;
    const char* replace;
    bool case_sensitive;
    const char* expected;
  } const cases[] = {
      {"aXbxc", "x", "-", false, "a-b-c"},
      {"aXbxc", "x", "-", true, "aXb-c"},
      {"aaaa", "aa", "b", false, "bb"},
      {"aaa", "aa", "b", false, "ba"},
      {"Привет привет", "п", "_", false, "Привет _ривет"},
      {"abcabc", "abc", "", false, ""},
      {"ab", "abc", "x", false, "ab"},
      {"", "a", "b", false, ""},
      {"xyz", "", "b", false, "xyz"},
      {"one two", "TWO", "three three", false, "one three three"},
      {"aXa", "a", "aa", false, "aaXaa"}, // replaced text is not scanned again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(ReplaceAll(c.source, c.find, c.replace, c.case_sensitive), c.expected);
  }
}

TEST(TextRoutines, ReplaceAllAgreesWithAPlainScanOnLongText) {
  std::string source;
  // A fixed start value gives the same text on every run, so a failure can be repeated.
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    // The letter comes from bits 16 and 17, because the lowest bits of such a generator repeat
    // after very few steps.
    source.push_back("abAB"[(x >> 16) & 3]);
  }
  // Begins and ends with the same letter when case is ignored, so possible matches overlap: in
  // "ababa" only the first may be replaced.
  const std::string find = "abA";
  std::string expected;
  // The step is left to the body: three bytes after a match, one otherwise. This is what keeps
  // matches from overlapping.
  for (size_t i = 0; i < source.size();) {
    // The length check comes first and also stops the inner loop, so nothing past the end of the
    // text is compared.
    bool match = i + find.size() <= source.size();
    for (size_t k = 0; match && k < find.size(); ++k)
      match = std::toupper(static_cast<unsigned char>(source[i + k])) ==
              std::toupper(static_cast<unsigned char>(find[k]));
    if (match) {
      expected += "<>";
      i += find.size();
    } else {
      expected += source[i++];
    }
  }
  EXPECT_EQ(ReplaceAll(source, find, "<>", false), expected);
}

TEST(TextRoutines, EscapeNewlines) {
  // Towards the escaped form only the pair of carriage return and line feed is replaced; a lone
  // one stays. On the way back, text that starts like a path is left alone: one character and a
  // colon before the backslash, or two leading backslashes. The character may take several bytes,
  // as "№" does, and a stray byte counts as one too. Two characters before the colon, or none,
  // make it ordinary text.
  struct Case {
    const char* text;
    bool to_escaped;
    const char* expected;
  } const cases[] = {
      {"a\r\nb", true, "a\\nb"},
      {"a\nb\r", true, "a\nb\r"},
      {"a\\nb", false, "a\r\nb"},
      {"x\\Ny", false, "x\r\ny"},
      {"C:\\new", false, "C:\\new"},
      {"\\\\server\\x\\new", false, "\\\\server\\x\\new"},
      {"D:\\n", false, "D:\\n"},
      {"№:\\new", false, "№:\\new"}, // a drive letter of more than one byte
      {"Ж:\\n", false, "Ж:\\n"},
      {"\xD0:\\n", false, "\xD0:\\n"},
      {"№x:\\n", false, "№x:\r\n"},
      {":\\n", false, ":\r\n"},
      {"\\n", false, "\r\n"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeNewlines(c.text, c.to_escaped), c.expected);
  }
  // The round trip is exact here because each line break in the text is a full pair.
  EXPECT_EQ(EscapeNewlines(EscapeNewlines("a\r\nb\r\n", true), false), "a\r\nb\r\n");
}

TEST(TextRoutines, SplitAtComma) {
  // Only the first comma splits, so "a,b,c" gives "a" and "b,c". Without a comma the whole text is
  // the first part and the second is empty.
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  } const cases[] = {
      {"Печать,Print", "Печать", "Print"},
      {"Beep", "Beep", ""},
      {",Print", "", "Print"},
      {"a,b,c", "a", "b,c"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitAtComma(c.text, 0), c.first);
    EXPECT_EQ(SplitAtComma(c.text, 1), c.second);
    // Index 0 means the first part; another index, even a negative one, gives the second.
    EXPECT_EQ(SplitAtComma(c.text, -3), c.second);
  }
}

TEST(TextRoutines, HexToBytes) {
  // One character that is no hex digit empties the whole result, so "41G2" does not give "A". A
  // single digit left at the end is just dropped: "414" gives "A".
  struct Case {
    const char* text;
    // A std::string and not a C string, because one expected value starts with a zero byte and
    // needs its length given.
    std::string expected;
  } const cases[] = {
      {"414243", "ABC"},
      {"41G2", ""},
      {"414", "A"},
      {"6a6B", "jk"},
      {"00ff", std::string("\0\xff", 2)},
      {"", ""},
      {"4 41", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexToBytes(c.text), c.expected);
  }
}

TEST(TextRoutines, NormalizeGuidText) {
  const char* inner = "761D2911-3335-478B-A481-81BC22AA963F";
  const std::string braced = std::string("{") + inner + "}";
  // The text is trimmed and put in upper case before braces are added or taken off. Text already
  // in the wanted form gets no second pair and loses nothing. Text too short to be an identifier,
  // like "abc" or "ж", gets no braces and keeps its ends, and "ж" also keeps its case.
  struct Case {
    const char* text;
    bool strip;
    std::string expected;
  } const cases[] = {
      {"  {761d2911-3335-478b-a481-81bc22aa963f}\t\r\n", true, inner},
      {"761d2911-3335-478b-a481-81bc22aa963f", false, braced},
      {"761d2911-3335-478b-a481-81bc22aa963f", true, inner},
      {"{761d2911-3335-478b-a481-81bc22aa963f}", false, braced},
      {"(761d2911-3335-478b-a481-81bc22aa963f)", true, inner}, // the ends are not checked
      {" abc ", true, "ABC"},
      {"ж", false, "ж"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NormalizeGuidText(c.text, c.strip), c.expected);
  }
}

TEST(TextRoutines, LocaleCompareTextIgnoresCase) {
  constexpr LCID kRussian = 1049;
  constexpr LCID kEnglish = 1033;
  // The result is exactly -1, 0 or 1, not just a sign. Unlike ReplaceAll, this comparison ignores
  // the case of Cyrillic letters too, "ё" included.
  struct Case {
    const char* a;
    const char* b;
    LCID locale;
    int32_t expected;
  } const cases[] = {
      {"abc", "ABC", kEnglish, 0},   {"ИмяУстройства", "имяустройства", kRussian, 0},
      {"ёлка", "Ёлка", kRussian, 0}, {"а", "б", kRussian, -1},
      {"b", "a", kEnglish, 1},       {"abc", "abd", kLocaleUserDefault, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(LocaleCompareText(c.a, c.b, c.locale), c.expected);
  }
}

} // namespace
} // namespace plu

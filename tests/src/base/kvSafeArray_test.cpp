/*
 * Drives the table object in two ways: late-bound calls by name or identifier, and direct calls on
 * its interface. Table owns one object and packs arguments into variants, so a test can ask for a
 * number, a cell or a text, or look at the whole outcome of a call that should fail. The usual
 * order is to set bounds first, then store, then read back, because a new table has no rows to
 * store into. The later tests follow ownership: who frees an array handed to a table, and what
 * becomes of objects held in its cells.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "src/base/kvSafeArray.h"
#include "support/auto_object_call.h"

namespace plu {
namespace {

using namespace platform::automation;
using test::CallById;
using test::CallByName;
using test::IdOfName;

// Late-bound calls on a table object, as the host makes them.
class Table {
public:
  Table() : t_(CreateSafeArray()) {}
  [[nodiscard]] ISafeArray* get() const { return t_.get(); }
  // The outcome comes back unchecked, so a test of a failure can read the result code, source and
  // description. The other helpers of this class go through here.
  test::CallOutcome call(std::string_view name, std::vector<Variant> args = {},
                         uint16_t flags = DISPATCH_METHOD) const {
    return CallByName(t_.get(), name, flags, args);
  }
  // ASSERT_EQ returns from this helper only, so after a failed step the calling test still runs
  // on.
  void ok(std::string_view name, std::vector<Variant> args = {}) const {
    auto out = call(name, std::move(args));
    ASSERT_EQ(out.hr, S_OK) << name << ": " << out.description;
  }
  // Both flags are sent together, so a method such as __PSA and a property such as RowCount are
  // read the same way. Neither the result code nor the type is checked before lVal is taken.
  [[nodiscard]] int32_t number(std::string_view name) const {
    return call(name, {}, DISPATCH_METHOD | DISPATCH_PROPERTYGET).result.lVal;
  }
  [[nodiscard]] Variant cell(int32_t row, int32_t col) const {
    return call("GetValue", {Variant::fromI4(row), Variant::fromI4(col)}).result;
  }
  // Takes bstrVal without looking at the type, so it is meant for cells known to hold text. Where
  // a cell may be empty, use cell() and check vt.
  [[nodiscard]] std::string text(int32_t row, int32_t col) const {
    return bstrToUtf8(cell(row, col).bstrVal);
  }

private:
  ComPtr<ISafeArray> t_;
};

// Rows are the first dimension and columns the second, both counted from 0. The caller owns the
// returned array until a table accepts it.
SAFEARRAY* variantArray(uint32_t rows, uint32_t cols) {
  const SAFEARRAYBOUND bounds[] = {{rows, 0}, {cols, 0}};
  return safeArrayCreate(VT_VARIANT, bounds);
}

TEST(SafeArray, IdentityAndRegistration) {
  // The identifiers are spelled out again here, so a constant changed by accident fails the test.
  EXPECT_EQ(IID_ISafeArray,
            (IID{0xC71ED758, 0x08C7, 0x4ACB, {0x94, 0x97, 0x12, 0x0F, 0xDB, 0xCF, 0xDD, 0x21}}));
  EXPECT_EQ(CLSID_SafeArray,
            (CLSID{0x67ACED41, 0x31C6, 0x434E, {0x96, 0x32, 0x96, 0x01, 0x8E, 0xB2, 0xB4, 0xEB}}));
  Table first; // the first table registers the class
  CLSID clsid{};
  ASSERT_EQ(clsidFromProgId("AddIn.SafeArray", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_SafeArray);
  void* raw = nullptr;
  ASSERT_EQ(createInstance(clsid, IID_ISafeArray, &raw), S_OK);
  // createInstance hands back a reference that is already counted; adopt takes it over without
  // adding another, so one release is enough.
  auto made = ComPtr<ISafeArray>::adopt(static_cast<ISafeArray*>(raw));
  int32_t empty = 0;
  EXPECT_EQ(made->GetEmpty(&empty), S_OK);
  EXPECT_EQ(empty, 1);
  // A successful QueryInterface adds a reference of its own, which the Release below gives back.
  EXPECT_EQ(made->QueryInterface(IID_IUnknown, &raw), S_OK);
  static_cast<IUnknown*>(raw)->Release();
}

TEST(SafeArray, MembersAndTheirIdentifiers) {
  Table t;
  // The position in this list is the expected identifier: "GetValue" stands at index 2 and must
  // resolve to 2. Reordering the list changes what is tested.
  const char* names[] = {"GetBounds",    "SetBounds",  "GetValue",           "SetValue",
                         "Empty",        "__PSA",      "SetRowValues",       "__SetPSA",
                         "LoadFromFile", "SaveToFile", "SaveToFileAsStream", "LoadFromFileAsStream",
                         "RowCount",     "ColCount"};
  for (DISPID id = 0; id < 14; ++id)
    EXPECT_EQ(IdOfName(t.get(), names[id]), id) << names[id];
  EXPECT_EQ(IdOfName(t.get(), "getvalue"), 2);
  EXPECT_EQ(IdOfName(t.get(), "GETVALUE"), 2);
  std::u16string value = u"Value";
  char16_t* one[] = {value.data()};
  DISPID id = 0;
  // "Value" is none of the fourteen names, yet the expected answer is E_NOTIMPL and not
  // DISP_E_UNKNOWNNAME.
  EXPECT_EQ(t.get()->GetIDsOfNames(GUID_NULL, one, 1, 0, &id), E_NOTIMPL);
  // Every table answers through the same members; each call reaches the table it is made on.
  Table other;
  other.ok("SetBounds", {Variant::fromI4(2), Variant::fromI4(3)});
  EXPECT_EQ(other.number("RowCount"), 2);
  EXPECT_EQ(t.number("RowCount"), 0);
  t.ok("SetBounds", {Variant::fromI4(1), Variant::fromI4(1)});
  EXPECT_EQ(other.number("ColCount"), 3);
  EXPECT_EQ(t.number("ColCount"), 1);
}

TEST(SafeArray, LateBoundFailuresCarryTheirTexts) {
  Table t;
  struct Case {
    DISPID id;
    uint16_t flags;
    std::vector<Variant> args;
    // The texts name the member in upper case and the flag as a number. DISPATCH_PROPERTYGET on
    // the method GetValue gives "Флаг:2", and identifier 99 has no name, so its brackets stay
    // empty. GetValue with two arguments passes the count check and then fails on the index,
    // because the fresh table has no row 0.
    const char* text;
  } const cases[] = {
      {2,
       DISPATCH_METHOD,
       {Variant::fromI4(0), Variant::fromI4(0), Variant::fromI4(0)},
       "Неверное число параметров для [GETVALUE]"},
      {12, DISPATCH_PROPERTYPUT, {Variant::fromI4(1)}, "Свойство недоступно для записи [ROWCOUNT]"},
      {2, DISPATCH_PROPERTYGET, {}, "Метод/Свойство [GETVALUE] не обнаружено. Флаг:2"},
      {99, DISPATCH_METHOD, {}, "Метод/Свойство [] не обнаружено. Флаг:1"},
      {0, 16, {}, "Метод/Свойство [GETBOUNDS] не обнаружено. Флаг:16"},
      {2,
       DISPATCH_METHOD,
       {Variant::fromI4(0), Variant::fromI4(0)},
       "Номер элемента массива за пределами границ."},
      {1,
       DISPATCH_METHOD,
       {Variant::fromText("x"), Variant::fromI4(1)},
       "Could not convert variant of type (OleStr) into type (Integer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Calling by identifier skips the name lookup, which lets the test send an identifier that no
    // name has.
    auto out = CallById(t.get(), c.id, c.flags, c.args);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.scode, 1000);
    EXPECT_EQ(out.description, c.text);
    EXPECT_EQ(out.source, "Exception");
  }
  // Without even a row index the call fails with another source, "EKvException", where the cases
  // above report "Exception".
  auto no_row = t.call("SetRowValues");
  EXPECT_EQ(no_row.description, "Неверный индекс (Get) Index=0 Count=0");
  EXPECT_EQ(no_row.source, "EKvException");
  // A property read as a method call reaches its getter.
  EXPECT_EQ(CallById(t.get(), 12, DISPATCH_METHOD).hr, S_OK);
}

TEST(SafeArray, NewTableIsEmptyWithOneCell) {
  Table t;
  EXPECT_EQ(t.number("Empty"), 1);
  EXPECT_EQ(t.number("RowCount"), 0);
  EXPECT_EQ(t.number("ColCount"), 0);
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(t.get()->GetPSA(&array), S_OK);
  // The zero counts come from the table, not from the array: that still has two dimensions and one
  // cell, 1 by 1. Code that walks the raw array can't take its size for the table's size.
  EXPECT_EQ(safeArrayGetDim(array), 2u);
  EXPECT_EQ(safeArrayElementCount(array), 1u);
  int32_t vt = 0;
  ASSERT_EQ(t.get()->GetVarType(&vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);
}

TEST(SafeArray, BoundsKeepTheOverlap) {
  Table t;
  t.ok("SetBounds", {Variant::fromI4(3), Variant::fromI4(2)});
  t.ok("SetRowValues", {Variant::fromI4(1), Variant::fromText("a"), Variant::fromText("b")});
  t.ok("SetRowValues", {Variant::fromI4(2)}); // the row alone does nothing
  // The first argument of SetRowValues is the row, and the values after it fill that row from
  // column 0.
  EXPECT_EQ(t.text(1, 0), "a");
  EXPECT_EQ(t.text(1, 1), "b");
  EXPECT_EQ(t.cell(2, 0).vt, VT_EMPTY);

  // Going from 3 by 2 to 2 by 2 drops row 2 only; row 1 lies in both shapes and keeps its texts.
  t.ok("SetBounds", {Variant::fromI4(2), Variant::fromI4(2)});
  EXPECT_EQ(t.text(1, 1), "b");
  // A negative count is no error, but it must not cost any content. Were -1 taken as zero rows,
  // the next call would find nothing to keep and "a" would be gone.
  t.ok("SetBounds", {Variant::fromI4(-1), Variant::fromI4(4)});
  t.ok("SetBounds", {Variant::fromI4(2), Variant::fromI4(2)});
  EXPECT_EQ(t.text(1, 0), "a");

  t.ok("SetBounds", {Variant::fromI4(0), Variant::fromI4(5)});
  EXPECT_EQ(t.number("RowCount"), 0);
  EXPECT_EQ(t.number("ColCount"), 5);
  EXPECT_EQ(t.number("Empty"), 1);
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(t.get()->GetPSA(&array), S_OK);
  // With no rows the array still keeps one, so 0 by 5 is held as 1 by 5, while RowCount and Empty
  // go on reporting an empty table.
  EXPECT_EQ(array->rgsabound[0].cElements, 1u);
  EXPECT_EQ(array->rgsabound[1].cElements, 5u);
  const int32_t at[] = {0, 0};
  EXPECT_EQ(GetArrayElement(array, at).vt, VT_EMPTY);
}

TEST(SafeArray, OversizedBoundsAreRefused) {
  Table t;
  t.ok("SetBounds", {Variant::fromI4(2), Variant::fromI4(2)});
  // The second pair is chosen for its product: 65536 times 65536 is 2 to the 32nd, which wraps to
  // 0 in 32 bits and would pass a size check made in that width.
  for (auto [rows, cols] : {std::pair{0x7FFFFFFF, 0x7FFFFFFF}, std::pair{1 << 16, 1 << 16}}) {
    auto out = t.call("SetBounds", {Variant::fromI4(rows), Variant::fromI4(cols)});
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    // rfind with position 0 tests for a prefix, so whatever follows the first sentence is left
    // open.
    EXPECT_EQ(out.description.rfind("Слишком большой размер таблицы.", 0), 0u) << out.description;
  }
  // A refused size leaves the earlier 2 by 2 table in place.
  EXPECT_EQ(t.number("RowCount"), 2);
}

TEST(SafeArray, SetValueStoresValuesNotReferences) {
  Table t;
  t.ok("SetBounds", {Variant::fromI4(2), Variant::fromI4(2)});
  int32_t counter = 5;
  t.ok("SetValue", {Variant::fromI4(0), Variant::fromI4(0), Variant::byRef(VT_I4, &counter)});
  counter = 6;
  EXPECT_EQ(t.cell(0, 0).vt, VT_I4);
  EXPECT_EQ(t.cell(0, 0).lVal, 5);

  // A referenced variant that itself refers to the caller's integer: the final value is kept.
  int32_t deep = 8;
  Variant middle = Variant::byRef(VT_I4, &deep);
  ASSERT_EQ(t.get()->SetValue(0, 1, Variant::byRef(VT_VARIANT, &middle)), S_OK);
  deep = 9;
  EXPECT_EQ(t.cell(0, 1).vt, VT_I4);
  EXPECT_EQ(t.cell(0, 1).lVal, 8);

  // Currency is an integer scaled by 10000, so 125000 is 12.5. The table stores it as a double.
  CY money{125000};
  ASSERT_EQ(t.get()->SetValue(1, 0, Variant::byRef(VT_CY, &money)), S_OK);
  EXPECT_EQ(t.cell(1, 0).vt, VT_R8);
  EXPECT_EQ(t.cell(1, 0).dblVal, 12.5);

  float single = 1;
  // Cleared first, so that an error left by an earlier call can't be taken for this one. A direct
  // call returns only a code and leaves its text in the error info.
  clearErrorInfo();
  EXPECT_EQ(t.get()->SetValue(1, 1, Variant::byRef(VT_R4, &single)), E_UNEXPECTED);
  auto info = takeErrorInfo();
  ASSERT_TRUE(info);
  // The 4 is the number of the refused type, VT_R4.
  EXPECT_EQ(info->description, "Ошибка типа параметра. 4");
  EXPECT_EQ(info->source, "AddIn.SafeArray");

  // X is the row and Y the column. Column 2 is one past the last of two, and the rejected value 7
  // follows on a second line of the text.
  auto outside = t.call("SetValue", {Variant::fromI4(0), Variant::fromI4(2), Variant::fromI4(7)});
  EXPECT_EQ(outside.description,
            "Номер элемента массива за пределами границ. X:0 Y:2 CountX:2 CountY:2\r\n7");
}

// A chain of tables, each held in the first cell of the one before, deeper than the stack
// could follow: freeing its head frees every table of it, whichever way the head lets go.
TEST(SafeArray, TablesNestedToAnyDepthAreFreed) {
  constexpr int kDepth = 300'000;
  struct Case {
    const char* what;
    bool release; // the last reference to the head goes, else the head's bounds change
  } const cases[] = {{"the head is released", true}, {"the head's cells are replaced", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This extra reference to the innermost table outlives the chain, and its count tells at the
    // end whether the chain was really freed.
    ComPtr<ISafeArray> last = CreateSafeArray();
    ComPtr<ISafeArray> head = last;
    // Starts at 1 because the innermost table already exists. Each pass puts the current head into
    // the only cell of a new table; after the move that cell holds the sole reference to it,
    // except for the innermost table.
    for (int i = 1; i < kDepth; ++i) {
      ComPtr<ISafeArray> outer = CreateSafeArray();
      ASSERT_EQ(outer->SetBounds(1, 1), S_OK);
      ASSERT_EQ(outer->SetValue(0, 0, Variant::fromDispatch(head.get())), S_OK);
      head = std::move(outer);
    }
    if (c.release) {
      head.reset();
    } else {
      // The head itself stays alive here; only its cell goes, and with it the rest of the chain.
      ASSERT_EQ(head->SetBounds(0, 0), S_OK);
    }
    // Only this test holds the last table now.
    last->AddRef();
    // Release returns the remaining count. A chain not freed down to its end would still hold the
    // last table and give 2.
    EXPECT_EQ(last->Release(), 1u);
  }
}

TEST(SafeArray, GetBoundsWritesOnlyThroughReferences) {
  Table t;
  t.ok("SetBounds", {Variant::fromI4(3), Variant::fromI4(4)});
  int32_t rows = 0;
  Variant cols;
  // The two outputs use different reference kinds: a plain integer, and a variant that receives
  // the number.
  t.ok("GetBounds", {Variant::byRef(VT_I4, &rows), Variant::byRef(VT_VARIANT, &cols)});
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols.lVal, 4);
  t.ok("GetBounds", {Variant::fromI4(0), Variant::fromI4(0)}); // by value: nothing changes
}

TEST(SafeArray, TakingOverArrays) {
  Table t;
  // On success the table takes the array over, so nothing here frees it.
  ASSERT_EQ(t.get()->SetPSA(variantArray(3, 4)), S_OK);
  EXPECT_EQ(t.number("RowCount"), 3);
  EXPECT_EQ(t.number("ColCount"), 4);
  // Null is accepted and ignored; the 3 by 4 array stays.
  EXPECT_EQ(t.get()->SetPSA(nullptr), S_OK);
  EXPECT_EQ(t.number("RowCount"), 3);
  SAFEARRAY* own = nullptr;
  ASSERT_EQ(t.get()->GetPSA(&own), S_OK);
  EXPECT_EQ(t.get()->SetPSA(own), S_OK); // its own array: nothing changes, nothing freed
  // Writes the last cell of the 3 by 4 array, which needs the array to have survived being set
  // onto itself.
  t.ok("SetValue", {Variant::fromI4(2), Variant::fromI4(3), Variant::fromI4(1)});

  // Shapes the table can't hold stay with the caller.
  SafeArrayPtr vector(safeArrayCreateVector(VT_VARIANT, 0, 3));
  // get() leaves ownership with the smart pointer, which is right for a refused array. This one
  // has a single dimension.
  EXPECT_EQ(t.get()->SetPSA(vector.get()), E_UNEXPECTED);
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
  SafeArrayPtr bytes(safeArrayCreate(VT_UI1, bounds));
  EXPECT_EQ(t.get()->SetPSA(bytes.get()), E_UNEXPECTED);
  // The type passed along must match the elements: a byte array announced as VT_I4 is refused.
  EXPECT_EQ(t.get()->SetPSAType(bytes.get(), VT_I4), E_UNEXPECTED);
  EXPECT_EQ(t.number("RowCount"), 3);
  // release() gives the array up because this call succeeds; keeping it in the smart pointer would
  // free it twice.
  ASSERT_EQ(t.get()->SetPSAType(bytes.release(), VT_UI1), S_OK);
  int32_t vt = 0;
  ASSERT_EQ(t.get()->GetVarType(&vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  EXPECT_EQ(t.cell(1, 1).vt, VT_UI1);
  // The integer is converted to the array's element type on the way in; 200 fits a byte.
  t.ok("SetValue", {Variant::fromI4(1), Variant::fromI4(1), Variant::fromI4(200)});
  EXPECT_EQ(t.cell(1, 1).bVal, 200);
}

TEST(SafeArray, ArraysTravelByHandle) {
  Table a, b;
  a.ok("SetBounds", {Variant::fromI4(1), Variant::fromI4(2)});
  a.ok("SetRowValues", {Variant::fromI4(0), Variant::fromText("x"), Variant::fromText("y")});
  const int32_t handle = a.number("__PSA");
  EXPECT_EQ(a.number("__PSA"), handle);
  a.ok("__SetPSA", {Variant::fromI4(handle)}); // its own: nothing changes
  EXPECT_EQ(a.text(0, 1), "y");

  // The second table copies the array behind the handle, so the store below changes only its own
  // cell.
  b.ok("__SetPSA", {Variant::fromI4(handle)});
  EXPECT_EQ(b.number("ColCount"), 2);
  EXPECT_EQ(b.text(0, 0), "x");
  b.ok("SetValue", {Variant::fromI4(0), Variant::fromI4(0), Variant::fromText("z")});
  EXPECT_EQ(a.text(0, 0), "x"); // each table has its own array

  // A handle must be recognised before it is used, so zero, an arbitrary number and a near miss
  // all end in an error that repeats the number.
  for (int32_t bad : {0, 12345, handle + 1000}) {
    auto out = b.call("__SetPSA", {Variant::fromI4(bad)});
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << bad;
    EXPECT_EQ(out.description, "Неверный указатель массива: " + std::to_string(bad));
  }
  // A table's array that was replaced no longer answers to its handle.
  a.ok("SetBounds", {Variant::fromI4(5), Variant::fromI4(5)});
  EXPECT_EQ(b.call("__SetPSA", {Variant::fromI4(handle)}).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(b.text(0, 0), "z");
}

TEST(SafeArray, IsSafeArrayOnlyForTables) {
  Table t;
  // An object that offers only IDispatch, to show that holding some object is not enough.
  auto not_a_table = MakeAutoObject<AutoObject<IDispatch, &IID_IDispatch>>();
  EXPECT_FALSE(IsSafeArray(Variant()));
  EXPECT_FALSE(IsSafeArray(Variant::fromText("x")));
  EXPECT_FALSE(IsSafeArray(Variant::fromDispatch(nullptr)));
  EXPECT_FALSE(IsSafeArray(Variant::fromDispatch(not_a_table.get())));
  EXPECT_TRUE(IsSafeArray(Variant::fromDispatch(t.get())));
  IDispatch* object = t.get();
  // The two functions differ on references: IsSafeArray says no to one, while AsSafeArray follows
  // it to the table.
  EXPECT_FALSE(IsSafeArray(Variant::byRef(VT_DISPATCH, &object)));
  EXPECT_TRUE(AsSafeArray(Variant::byRef(VT_DISPATCH, &object)));
}

} // namespace
} // namespace plu

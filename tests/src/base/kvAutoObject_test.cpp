/*
 * Drives automation objects through IDispatch as a script would: a name is turned into an id,
 * Invoke runs the id, and a registered callback does the work. In table mode names fill a fixed
 * table and an unknown name gets no id; in list mode any name gets one, and a missing member shows
 * only when it is called. Callbacks reach their arguments either in the raw call data or through a
 * call block, and both can write back into the caller's variables. What a callback throws comes
 * back as DISP_E_EXCEPTION with a code, a source and a text, and the tests tell coded errors from
 * plain ones by that code.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/bstr.h"
#include "platform/text/variant_convert.h"
#include "src/base/kvAutoObject.h"
#include "src/base/kvErrors.h"
#include "src/base/kvParams.h"
#include "support/auto_object_call.h"

namespace plu {
namespace {

using namespace platform::automation;
using test::CallByName;
using test::IdOfName;

// The more specific handler has to stand first, or the general one would catch coded errors and
// lose their code. A plain error sets the code to -1; without an error the code is left untouched.
template <class F> std::string errorOf(F&& f, int32_t* code = nullptr) {
  try {
    f();
  } catch (const EKvException& e) {
    if (code) *code = e.Code;
    return e.what();
  } catch (const std::exception& e) {
    if (code) *code = -1;
    return e.what();
  }
  return "no error";
}

int32_t intOf(const VARIANT& v) {
  return platform::text::varToInt32(v).value();
}

// A list-mode object with a method that adds its two values, writes the sum into the first
// and answers it; a property with getter and setter; a read-only one; a failing method.
class ListObject : public AutoObject<IDispatch, &IID_IDispatch> {
public:
  int32_t stored = 7;

protected:
  void RegisterNames() override {
    // Both values are read before the sum is written, since the write replaces the first one. The
    // declared count of 2 is checked before the callback runs. detach passes ownership of the
    // result to r.
    AddMethod("Сложить", 2, [](const AutoArgs& a, VARIANT& r) {
      const int32_t sum =
          intOf(params::GetItem(*a.Params, 0)) + intOf(params::GetItem(*a.Params, 1));
      params::SetItem(*a.Params, 0, Variant::fromI4(sum));
      r = Variant::fromI4(sum).detach();
    });
    // Both callbacks capture this, so they may not outlive the object that stores them. The setter
    // reads lVal without converting and so expects a 32-bit integer.
    AddProperty(
        "Value", [this](const AutoArgs&, VARIANT& r) { r = Variant::fromI4(stored).detach(); },
        [this](const AutoArgs& a, VARIANT&) { stored = params::GetItem(*a.Params, 0).lVal; });
    // Without a setter the property is read-only, and a put raises an error that names it.
    AddProperty("Fixed", [](const AutoArgs&, VARIANT& r) { r = Variant::fromI4(1).detach(); });
    AddMethod("Fail", 0, [](const AutoArgs&, VARIANT&) { RaiseErrorText("Отказ"); });
  }
  [[nodiscard]] std::string ClassName() const override { return "ListObject"; }
};

// Table mode with as many names as a test asks for.
class TableObject : public AutoObject<IDispatch, &IID_IDispatch> {
public:
  // The callback is empty because only the names are of interest; these members must not be
  // invoked.
  void Register(std::string_view name) { AddMethod(name, 0, {}); }

protected:
  [[nodiscard]] bool UsesNameTable() const override { return true; }
};

TEST(AutoObject, NameTableHoldsOneHundredUpperCasedNames) {
  auto object = MakeAutoObject<TableObject>();
  object->Register("сумма");
  EXPECT_EQ(object->Method(0).Name, "СУММА"); // Cyrillic is upper-cased too
  // Names are stored in upper case and looked up regardless of case. The first one registered has
  // id 0, so 0 is a valid id and must not be taken for "not found".
  EXPECT_EQ(IdOfName(object.get(), "Сумма"), 0);
  EXPECT_EQ(IdOfName(object.get(), "Summa"), DISPID_UNKNOWN);
  // The first name and these 99 make 100, so the next one is refused. The count afterwards shows
  // that the refused name left no entry behind.
  for (int i = 1; i < 100; ++i)
    object->Register("m" + std::to_string(i));
  EXPECT_EQ(errorOf([&] { object->Register("one too many"); }), "Массив имен заполнен.");
  EXPECT_EQ(object->MethodCount(), 100);
}

TEST(AutoObject, ParamAccessCountsInCallersOrder) {
  int32_t counter = 1;
  double amount = 0;
  float single = 0;
  Bstr text(std::string_view("old"));
  // The slot owns the string from here on. SetParam replaces it in place, so the final bstrFree
  // releases the new string and not "old".
  BSTR text_slot = text.release();
  Variant inner = Variant::fromI4(0);
  // Caller's order: counter, amount, text, inner, 5 (by value), single; stored last first.
  Variant args[] = {Variant::byRef(VT_R4, &single),     Variant::fromI4(5),
                    Variant::byRef(VT_VARIANT, &inner), Variant::byRef(VT_BSTR, &text_slot),
                    Variant::byRef(VT_R8, &amount),     Variant::byRef(VT_I4, &counter)};
  // With six arguments, caller's index i is args[5 - i]: index 4 reads args[1], the plain 5, and
  // index 0 reads args[5], the counter.
  DISPPARAMS block{args, nullptr, 6, 0};
  EXPECT_EQ(TBaseAutoObject::ParamCount(&block), 6);
  EXPECT_EQ(TBaseAutoObject::ParamCount(nullptr), 0);
  EXPECT_EQ(TBaseAutoObject::GetParam(&block, 4).lVal, 5);
  EXPECT_EQ(TBaseAutoObject::GetParam(&block, 3).vt, VT_I4); // the referenced variant itself
  // Only a reference to a variant is followed. A reference to a plain integer is returned as it
  // is, with its VT_BYREF flag.
  EXPECT_EQ(TBaseAutoObject::GetParam(&block, 0).vt, VT_I4 | VT_BYREF);

  // A write converts to the type of the target: "42" becomes 42, 3 becomes 3.0, and 1.5 becomes
  // "1,5" with a decimal comma. A target that is itself a variant takes on the new type, so inner
  // turns from integer to text.
  TBaseAutoObject::SetParam(&block, 0, Variant::fromText("42"));
  TBaseAutoObject::SetParam(&block, 1, Variant::fromI4(3));
  TBaseAutoObject::SetParam(&block, 2, Variant::fromR8(1.5));
  TBaseAutoObject::SetParam(&block, 3, Variant::fromText("new"));
  TBaseAutoObject::SetParam(&block, 4, Variant::fromI4(99)); // by value: left alone
  EXPECT_EQ(counter, 42);
  EXPECT_EQ(amount, 3.0);
  EXPECT_EQ(bstrToUtf8(text_slot), "1,5");
  EXPECT_EQ(bstrToUtf8(inner.bstrVal), "new");
  EXPECT_EQ(args[1].lVal, 5);

  int32_t code = 0;
  // Index 5 is the reference to a single-precision number, for which there is no conversion.
  EXPECT_EQ(errorOf([&] { TBaseAutoObject::SetParam(&block, 5, Variant::fromI4(1)); }, &code),
            "Неподдерживаемый тип параметра.");
  EXPECT_EQ(code, -1); // the plain error, not a coded one
  // Valid indexes run from 0 to 5. The count itself and negative values are refused, and the
  // message names the direction, the index and the count.
  EXPECT_EQ(errorOf([&] { (void)TBaseAutoObject::GetParam(&block, 6); }, &code),
            "Неверный индекс (Get) Index=6 Count=6");
  EXPECT_EQ(code, 20000);
  EXPECT_EQ(errorOf([&] { TBaseAutoObject::SetParam(&block, -1, Variant()); }, &code),
            "Неверный индекс (Set) Index=-1 Count=6");
  bstrFree(text_slot);
}

// Table mode with a method that writes 1 into its argument.
class WritingObject : public AutoObject<IDispatch, &IID_IDispatch> {
protected:
  [[nodiscard]] bool UsesNameTable() const override { return true; }
  void RegisterNames() override {
    // Writes through the raw arguments and not through a call block, so a refusal is raised by
    // SetParam as a plain error.
    AddMethod("Записать", 1,
              [](const AutoArgs& a, VARIANT&) { SetParam(a.Args, 0, Variant::fromI4(1)); });
  }
};

TEST(AutoObject, WriteIntoAnUnsupportedReferenceFailsPlainlyThroughInvoke) {
  auto object = MakeAutoObject<WritingObject>();
  float single = 0;
  int32_t counter = 0;
  auto refused =
      CallByName(object.get(), "Записать", DISPATCH_METHOD, {Variant::byRef(VT_R4, &single)});
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  // A plain error has no code of its own and is reported as 1000, with the exception's class as
  // its source and not the object's name.
  EXPECT_EQ(refused.scode, 1000);
  EXPECT_EQ(refused.source, "Exception");
  EXPECT_EQ(refused.description, "Неподдерживаемый тип параметра.");
  // The same method succeeds with an integer reference, so the refusal above depends on the type
  // of the reference alone.
  EXPECT_EQ(
      CallByName(object.get(), "Записать", DISPATCH_METHOD, {Variant::byRef(VT_I4, &counter)}).hr,
      S_OK);
  EXPECT_EQ(counter, 1);

  // The call block's own write keeps its coded error.
  Variant args[] = {Variant::byRef(VT_R4, &single)};
  // The block is attached to this structure by address. Both it and args are declared before the
  // block and therefore outlive it.
  DISPPARAMS store{args, nullptr, 1, 0};
  ParamsPtr block(CreateParams());
  params::AttachDispParams(*block, &store);
  int32_t code_of_block = 0;
  EXPECT_EQ(errorOf([&] { params::SetItem(*block, 0, Variant::fromI4(1)); }, &code_of_block),
            "Неподдерживаемый тип параметра.");
  EXPECT_EQ(code_of_block, 20000);
}

TEST(AutoObject, ListModeHandsOutIdentifiersForAnyName) {
  auto object = MakeAutoObject<ListObject>();
  const DISPID id = IdOfName(object.get(), "сложить");
  EXPECT_EQ(IdOfName(object.get(), "СЛОЖИТЬ"), id);
  const DISPID nobody = IdOfName(object.get(), "Nobody");
  // The lookup succeeds although no such member is registered, so a caller in list mode cannot use
  // it to test whether a member exists.
  EXPECT_NE(nobody, DISPID_UNKNOWN);
  EXPECT_NE(nobody, id);

  // Here the missing member comes to light. The message shows the name in upper case and the call
  // flag, 1 for a method call; the source is the text from ClassName.
  auto missing = test::CallById(object.get(), nobody, DISPATCH_METHOD);
  EXPECT_EQ(missing.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(missing.scode, 20000);
  EXPECT_EQ(missing.description, "Метод/Свойство [NOBODY] не обнаружено. Флаг:1");
  EXPECT_EQ(missing.source, "ListObject");

  // An id that was not handed out has no name to report and ends as a plain error, 1000 instead of
  // 20000.
  auto unknown_id = test::CallById(object.get(), 77, DISPATCH_METHOD);
  EXPECT_EQ(unknown_id.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(unknown_id.scode, 1000);
}

TEST(AutoObject, ListModeCallsThroughACallBlockAndWritesBack) {
  auto object = MakeAutoObject<ListObject>();
  Variant first = Variant::fromI4(2);
  int32_t plain = 0;
  auto sum = CallByName(object.get(), "Сложить", DISPATCH_METHOD,
                        {Variant::byRef(VT_VARIANT, &first), Variant::fromI4(3)});
  ASSERT_EQ(sum.hr, S_OK) << sum.description;
  EXPECT_EQ(sum.result.lVal, 5);
  // 2 + 3 gives 5, both as the result and in the caller's first variable.
  EXPECT_EQ(first.lVal, 5); // written back through the caller's variant

  // The same with a typed reference: plain starts at 0, so 0 + 4 writes 4 straight into the
  // integer.
  auto by_int = CallByName(object.get(), "Сложить", DISPATCH_METHOD,
                           {Variant::byRef(VT_I4, &plain), Variant::fromI4(4)});
  ASSERT_EQ(by_int.hr, S_OK);
  EXPECT_EQ(plain, 4);

  // A wrong argument count and a put on a read-only property carry code 0, so the text alone tells
  // them apart. A method read as a property counts as not found, with flag 2.
  struct Case {
    const char* name;
    uint16_t flags;
    std::vector<Variant> args;
    int32_t scode;
    const char* text;
  } const cases[] = {
      {"Сложить",
       DISPATCH_METHOD,
       {Variant::fromI4(1)},
       0,
       "Неверное число параметров для [СЛОЖИТЬ]"},
      {"Fixed",
       DISPATCH_PROPERTYPUT,
       {Variant::fromI4(1)},
       0,
       "Свойство недоступно для записи [FIXED]"},
      {"Сложить",
       DISPATCH_PROPERTYGET,
       {},
       20000,
       "Метод/Свойство [СЛОЖИТЬ] не обнаружено. Флаг:2"},
      {"Fail", DISPATCH_METHOD, {}, 1000, "Отказ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto out = CallByName(object.get(), c.name, c.flags, c.args);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.scode, c.scode);
    EXPECT_EQ(out.description, c.text);
  }

  ASSERT_EQ(CallByName(object.get(), "value", DISPATCH_PROPERTYPUT, {Variant::fromI4(11)}).hr,
            S_OK);
  EXPECT_EQ(object->stored, 11);
  EXPECT_EQ(CallByName(object.get(), "VALUE", DISPATCH_PROPERTYGET).result.lVal, 11);
  // A property getter also answers a method call, since some callers do not tell the two apart.
  EXPECT_EQ(CallByName(object.get(), "Fixed", DISPATCH_METHOD).result.lVal, 1);
}

} // namespace
} // namespace plu

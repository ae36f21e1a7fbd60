/*
 * Checks a parameter block's two kinds of storage, its chain of further blocks and its error
 * record. A block either owns a store, made by AllocateStore and filled by Add, or is laid over a
 * caller's DISPPARAMS, where SetItem writes through by-reference arguments and Add is refused. The
 * tests work through the free functions in params and read the block's fields back directly. Where
 * a call must fail, errorOf turns the exception into its text for comparison.
 */
#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "src/base/kvErrors.h"
#include "src/base/kvParams.h"

namespace plu {
namespace {

using namespace platform::automation;

// The coded type is caught first so that its Code reaches the caller; another Exception reports
// -1. If f throws nothing, code keeps its earlier value.
template <class F> std::string errorOf(F&& f, int32_t* code = nullptr) {
  try {
    f();
  } catch (const EKvException& e) {
    if (code) *code = e.Code;
    return e.what();
  } catch (const Exception& e) {
    if (code) *code = -1;
    return e.what();
  }
  return "no error";
}

TEST(Params, OwnStoreHoldsFiftyValues) {
  ParamsPtr block(CreateParams());
  int32_t code = 0;
  EXPECT_EQ(errorOf([&] { (void)params::GetItem(*block, 0); }, &code),
            "Неверный индекс (Get) Index=0 Count=0");
  EXPECT_EQ(code, 20000);
  params::AllocateStore(*block);
  for (int i = 0; i < 50; ++i) params::Add(*block, Variant::fromI4(i));
  EXPECT_EQ(errorOf([&] { params::Add(*block, Variant::fromI4(50)); }, &code),
            "TParams - превышена емкость хранилища данных.");
  EXPECT_EQ(code, -1); // a plain exception, not the framework's coded one
  EXPECT_EQ(params::Count(*block), 50);
  EXPECT_EQ(params::GetItem(*block, 49).lVal, 49);
  EXPECT_EQ(errorOf([&] { params::SetItem(*block, 50, Variant::fromI4(1)); }),
            "Неверный индекс (Set) Index=50 Count=50");
}

TEST(Params, AttachedStoreReadsReversedAndWritesThroughReferences) {
  int32_t i4 = 0;
  double r8 = 0;
  BSTR text = bstrFromUtf8("old");
  Variant inner;
  VARIANT args[5];
  // DISPPARAMS holds the last argument first, so value i lies in args[4 - i]. detach hands each
  // VARIANT over to the plain array, which frees nothing by itself.
  args[4] = Variant::fromText("A").detach();          // value 0
  args[3] = Variant::byRef(VT_I4, &i4).detach();       // value 1
  args[2] = Variant::byRef(VT_R8, &r8).detach();       // value 2
  args[1] = Variant::byRef(VT_BSTR, &text).detach();   // value 3
  args[0] = Variant::byRef(VT_VARIANT, &inner).detach(); // value 4
  DISPPARAMS dp{args, nullptr, 5, 0};
  ParamsPtr block(CreateParams());
  params::AttachDispParams(*block, &dp);
  EXPECT_EQ(bstrToUtf8(params::GetItem(*block, 0).bstrVal), "A");
  // Halves go to the even neighbour: 7.5 becomes 8, and 8.5 would become 8 too.
  params::SetItem(*block, 1, Variant::fromR8(7.5)); // banker's rounding
  params::SetItem(*block, 2, Variant::fromText("1,5"));
  params::SetItem(*block, 3, Variant::fromI4(12));
  params::SetItem(*block, 4, Variant::fromText("x"));
  EXPECT_EQ(i4, 8);
  EXPECT_EQ(r8, 1.5);
  EXPECT_EQ(bstrToUtf8(text), "12");
  EXPECT_EQ(bstrToUtf8(inner.bstrVal), "x");
  params::SetItem(*block, 0, Variant::fromI4(1)); // by value: dropped silently
  EXPECT_EQ(bstrToUtf8(args[4].bstrVal), "A");
  int32_t code = 0;
  EXPECT_EQ(errorOf([&] { params::Add(*block, Variant::fromI4(1)); }, &code),
            "TParams - превышена емкость хранилища данных.");
  EXPECT_EQ(code, 20000);
  int16_t i2 = 0;
  args[3] = Variant::byRef(VT_I2, &i2).detach();
  EXPECT_EQ(errorOf([&] { params::SetItem(*block, 1, Variant::fromI4(1)); }),
            "Неподдерживаемый тип параметра.");
  // Only this entry owns its string; the by-reference ones merely point at locals. SetItem has
  // replaced the text, so the BSTR freed next is the current "12", not "old".
  variantClear(args[4]);
  bstrFree(text);
}

TEST(Params, ClearFreesTheChain) {
  ParamsPtr head(CreateParams());
  params::AllocateStore(*head);
  params::Add(*head, Variant::fromI4(1));
  head->Next = CreateParams();
  head->Next->Next = CreateParams();
  params::SetErrorCode(*head, 5);
  // Clear frees both linked blocks but keeps the head, which ParamsPtr owns. The description is
  // not emptied but set to a fixed text.
  params::Clear(*head);
  EXPECT_EQ(head->Next, nullptr);
  EXPECT_EQ(params::Count(*head), 0);
  EXPECT_EQ(head->ErrorCode, 0);
  EXPECT_EQ(head->ErrorFlag, 0);
  EXPECT_EQ(bstrToUtf8(head->ErrorDescription.bstrVal), "Очищено Clear");
}

TEST(Params, SetErrorRecordsSourceCodeAndText) {
  struct Case { bool coded; int values; int32_t code; const char* source; } const cases[] = {
      {true, 3, 21011, "Метод"}, {false, 3, 20000, "Метод"}, {true, 1, 21011, "ИмяБлока"},
  };
  // The source is the value at index 1 if the block has one, otherwise the block's name: with a
  // single value it is "ИмяБлока". An exception without a code is recorded as 20000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    ParamsPtr block(CreateParams());
    params::SetName(*block, "ИмяБлока");
    params::AllocateStore(*block);
    params::Add(*block, Variant());
    if (c.values > 1) params::Add(*block, Variant::fromText("Метод"));
    if (c.values > 2) params::Add(*block, Variant::fromI4(1));
    if (c.coded) params::SetError(*block, EKvException(21011, "текст"));
    else params::SetError(*block, Exception("текст"));
    EXPECT_EQ(block->ErrorFlag, 1);
    EXPECT_EQ(block->ErrorCode, c.code);
    EXPECT_EQ(bstrToUtf8(block->ErrorSource.bstrVal), c.source);
    EXPECT_EQ(bstrToUtf8(block->ErrorDescription.bstrVal), "текст");
    EXPECT_EQ(ansiView(block->Name), "\xC8\xEC\xFF\xC1\xEB\xEE\xEA\xE0"); // CP1251
  }
}

} // namespace
} // namespace plu

// The call dispatcher through the safe and raw call entries.
#include <gtest/gtest.h>

#include "platform/automation/safearray.h"
#include "src/base/kvSafeArray.h"
#include "src/host/teDispatcher.h"
#include "support/fake_event_support.h"
#include "support/scoped_language.h"
#include "tests/src/host/host_fixture.h"

namespace plu::test {
namespace {

namespace pa = platform::automation;

TEST_F(HostTest, EmptyChainAnswersTrue) {
  EXPECT_TRUE(SafeCallEntry(nullptr, nullptr));
  EXPECT_TRUE(Dll().ExecuteMethod(nullptr, nullptr));
}

TEST_F(HostTest, UnknownNameFailsWith20036InBothLanguages) {
  struct Case {
    const char* locale;
    const char* text;
  } const cases[] = {
      {kRussian, "Метод/Свойство [НетТакого] не обнаружено"},
      {kEnglish, "Method/property [НетТакого] it is not revealed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ScopedLanguage language(c.locale);
    ParamsPtr block = Block("НетТакого", kCallMethod);
    // A flag left over from earlier must not keep the name from being looked up, nor the new code,
    // source and text from being recorded.
    block->ErrorFlag = 1;
    const Outcome out = Safe(block.get());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.code, 20036);
    EXPECT_EQ(out.source, "НетТакого");
    EXPECT_EQ(out.description, c.text);
  }
}

TEST_F(HostTest, ChainRecordsTheErrorInItsFirstBlock) {
  // Chain takes plain pointers, so each block gives up its own owner with release() before it is
  // linked.
  ParamsPtr chain = Chain(
      {Block("НачатьПечать", kCallMethod).release(), Block("НетТакого", kCallMethod).release()});
  const Outcome out = Safe(chain.get());
  // The second block is the one that fails, but the code is read from the first. The failing
  // block's own flag stays 0, so a caller has to look at the head of the chain.
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.code, 20036);
  EXPECT_EQ(chain->Next->ErrorFlag, 0);
}

TEST_F(HostTest, MalformedBlocksFailWithTheirTexts) {
  ScopedLanguage language(kRussian);
  struct Case {
    const char* label;
    ParamsPtr block;
    int32_t code;
    const char* text;
  };
  // A full block holds the result in slot 0, the name in slot 1, the call kind in slot 2 and the
  // arguments from slot 3 on. This one is built by hand to stop after the name, one value short of
  // the smallest valid block.
  ParamsPtr too_few(CreateParams());
  params::AllocateStore(*too_few);
  params::Add(*too_few, Variant());
  params::Add(*too_few, Text("НачатьПечать"));
  // Two kinds of failure meet here: a name that resolves to nothing usable gives 20036, and a
  // block or call of the wrong form gives 20000. Reserved names compare with case, so "__free" is
  // taken as an ordinary block and fails for having too few values.
  Case cases[] = {
      {"too few values", std::move(too_few), 20000, "Недостаточно параметров при вызове метода"},
      {"empty name", Block("", kCallMethod), 20000, "Не указано имя метода"},
      {"wrong count", Block("LoadTemplate", kCallMethod, {Text("a")}), 20000,
       "Неверное количество переданных параметров\r\nФункция [LoadTemplate]\r\nПередано: "
       "1\r\nНеобходимо: 2"},
      {"read-only by English name", Block("DevicesQuantity", kSetProperty, {I4(3)}), 20000,
       "Свойство [DevicesQuantity] доступно только для чтения"},
      {"property called", Block("Результат", kCallMethod), 20036,
       "Метод/Свойство [Результат] не обнаружено"},
      {"list definition only", Block("Usable", kGetProperty), 20036,
       "Метод/Свойство [Usable] не обнаружено"},
      {"other-case reserved name", Command("__free"), 20000,
       "Недостаточно параметров при вызове метода"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome out = Safe(c.block.get());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.description, c.text);
  }
}

TEST_F(HostTest, PlainExceptionsRecordCode20000) {
  // The call kind is the text "abc", which is no number, so the failure is an ordinary exception
  // without a framework code. It is recorded as 20000, with the called name as its source.
  ParamsPtr block = Block(Text("НачатьПечать"), Text("abc"));
  const Outcome out = Safe(block.get());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.code, 20000);
  EXPECT_EQ(out.source, "НачатьПечать");
}

TEST_F(HostTest, OtherKindsLeaveTheBlockAndAnswerFalse) {
  // These kinds are neither a call, a read nor a write. The answer is false, yet no error is
  // recorded, so a false answer alone does not prove that the error fields were filled.
  for (int32_t kind : {0, 4}) {
    SCOPED_TRACE(kind);
    ParamsPtr block = Block("ReturnCode", kind, {I4(5)});
    EXPECT_FALSE(Safe(block.get()).ok);
    EXPECT_EQ(block->ErrorFlag, 0);
    EXPECT_EQ(Value(*block, 0).vt, VT_EMPTY);
  }
  // A later block of another kind decides the answer of the chain.
  ParamsPtr chain =
      Chain({Block("BeginPrint", kCallMethod).release(), Block("BeginPrint", 4).release()});
  // The first block did run, as its integer result shows, but the answer is that of the block
  // after it.
  EXPECT_FALSE(Safe(chain.get()).ok);
  EXPECT_EQ(Value(*chain, 0).vt, VT_I4);
}

TEST_F(HostTest, PropertyWriteEndsTheChain) {
  List().Add("Касса");
  ParamsPtr chain = Chain({Block("ReturnCode", kCallMethod, {I4(0)}).release(),
                           Block("НомерУстройства", kSetProperty, {I4(1)}).release(),
                           Block("ReturnCode", kCallMethod, {I4(0)}).release()});
  // The first block leaves an integer in its result slot and the write selects device 1. The third
  // block would also have left an integer, so its empty slot shows that it was not run.
  EXPECT_TRUE(Safe(chain.get()).ok);
  EXPECT_EQ(List().CurrentNumber, 1);
  EXPECT_EQ(Value(*chain, 0).vt, VT_I4);
  EXPECT_EQ(Value(*chain->Next->Next, 0).vt, VT_EMPTY);
}

TEST_F(HostTest, ReadingAMethodCallsIt) {
  ParamsPtr block = Block("savesettings", kGetProperty);
  EXPECT_TRUE(Safe(block.get()).ok);
  EXPECT_EQ(Value(*block, 0).lVal, 0);
  // The type is checked as well as the number, because a slot that was left empty could also show
  // 0 in lVal.
  EXPECT_EQ(Value(*block, 0).vt, VT_I4);
}

TEST_F(HostTest, MethodsResolveByTableOrder) {
  // The fiscal-printer table is searched first; its methods take no table object apart.
  EXPECT_EQ(Dll().FindMethod("PrintTemplateDocument"), kFRMethodsBase + 2);
  ParamsPtr block = Block("Печать", kCallMethod);
  EXPECT_TRUE(Safe(block.get()).ok);
}

TEST_F(HostTest, ResultCodeBecomesTheDeviceError) {
  List().Add("Касса");
  List().SetCurrentDevice(1);
  // The method returns its argument, and a nonzero result is raised as an error with that number
  // as its code. The text comes from the current device, and the 6 still stays in the result slot.
  ParamsPtr block = Block("ReturnCode", kCallMethod, {I4(6)});
  const Outcome out = Safe(block.get());
  EXPECT_EQ(out.code, 6);
  EXPECT_EQ(out.description, "Устройство: 6");
  EXPECT_EQ(Value(*block, 0).lVal, 6);
  // Without a current device the list's text; a Boolean True is code -1.
  List().SetCurrentDevice(0);
  ParamsPtr flag = Block("ReturnCode", kCallMethod, {Variant::fromBool(true)});
  const Outcome flag_out = Safe(flag.get());
  EXPECT_EQ(flag_out.code, -1);
  EXPECT_EQ(flag_out.description, "Список: -1");
  // A property read returns its value and raises nothing.
  ParamsPtr read = Block("Результат", kGetProperty);
  EXPECT_TRUE(Safe(read.get()).ok);
  EXPECT_EQ(Value(*read, 0).lVal, 3);
}

// Only column 0 is filled, from the top down. Further columns, and rows beyond the given cells,
// stay unset.
Variant OneColumnTable(int32_t rows, int32_t cols, std::initializer_list<const char*> cells) {
  pa::ComPtr<ISafeArray> table = CreateSafeArray();
  EXPECT_EQ(table->SetBounds(rows, cols), S_OK);
  int32_t r = 0;
  for (const char* cell : cells)
    EXPECT_EQ(table->SetValue(r++, 0, Text(cell)), S_OK);
  return Variant::fromDispatch(table.get());
}

std::string Cell(const VARIANT& table, int32_t row) {
  Variant v;
  EXPECT_EQ(AsSafeArray(table)->GetValue(row, 0, &v), S_OK);
  return TextOf(v);
}

TEST_F(HostTest, OneColumnTableBecomesTheArguments) {
  // The method needs two arguments and the table has two rows, so each row becomes one argument.
  // The method changes both, and the changed values are written back to the caller's own table.
  Variant table = OneColumnTable(2, 1, {"a", "b"});
  ParamsPtr block = Block("ЗагрузитьШаблон", kCallMethod, {table});
  EXPECT_TRUE(Safe(block.get()).ok);
  // After the call the block is back to result, name, kind and the one table, without the unpacked
  // arguments. Slot 3 holds the same object that was passed, not a copy.
  ASSERT_EQ(params::Count(*block), 4);
  Variant back = Value(*block, 3);
  ASSERT_TRUE(IsSafeArray(back));
  EXPECT_EQ(back.pdispVal, table.pdispVal);
  EXPECT_EQ(Cell(back, 0), "a!");
  EXPECT_EQ(Cell(back, 1), "b!");
}

TEST_F(HostTest, TablesOfAnotherShapeOrTableGiveTheCountText) {
  struct Case {
    const char* label;
    const char* method;
    Variant table;
    const char* given_needed;
  } const cases[] = {
      {"one row", "LoadTemplate", OneColumnTable(1, 1, {"a"}), "Передано: 0\r\nНеобходимо: 2"},
      {"two columns", "LoadTemplate", OneColumnTable(2, 2, {"a", "b"}),
       "Передано: 0\r\nНеобходимо: 2"},
      {"fiscal-printer table", "OpenDay", OneColumnTable(3, 1, {"a", "b", "c"}),
       "Передано: 1\r\nНеобходимо: 3"},
  };
  // LoadTemplate needs two arguments, so a table with one row or with two columns is not unpacked
  // and counts as nothing given. A fiscal-printer method does not unpack at all: its table counts
  // as one plain argument, even with the three rows that OpenDay would need.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ParamsPtr block = Block(c.method, kCallMethod, {c.table});
    const Outcome out = Safe(block.get());
    EXPECT_EQ(out.code, 20000);
    EXPECT_NE(out.description.find(c.given_needed), std::string::npos) << out.description;
    // The failed call must leave the caller's table in its slot.
    EXPECT_TRUE(IsSafeArray(Value(*block, 3)));
  }
}

TEST_F(HostTest, TableIsPassedWholeWhereNoUnpackingApplies) {
  // No arguments: the table is ignored; one argument: the table is the argument.
  ParamsPtr none = Block("BeginPrint", kCallMethod, {OneColumnTable(3, 2, {})});
  EXPECT_TRUE(Safe(none.get()).ok);
  Variant table = OneColumnTable(1, 1, {"x"});
  ParamsPtr one = Block("НачатьСмену", kCallMethod, {table});
  EXPECT_TRUE(Safe(one.get()).ok);
  // The method hands its argument back as the result, so the same pointer shows that it got the
  // table itself and not the cell "x".
  EXPECT_EQ(Value(*one, 0).pdispVal, table.pdispVal);
}

TEST_F(HostTest, EventSupportHandsOverTheNameChecks) {
  ParamsPtr chain =
      Chain({Command("__@@EventSupport").release(), Block("BeginPrint", kCallMethod).release()});
  FakeEventSupport events;
  // The host's event interface travels in the first block of the chain, beside the command that
  // asks for the exchange.
  chain->EventSupport = &events;
  // The false answer is no failure here. The command cuts off the rest of the chain, and replaces
  // the block's values with a single one that holds the name-check interface.
  EXPECT_FALSE(Safe(chain.get()).ok);
  EXPECT_EQ(chain->Next, nullptr);
  EXPECT_EQ(Dll().EventSupport.get(), &events);
  EXPECT_EQ(List().EventSupport.get(), &events);
  ASSERT_EQ(params::Count(*chain), 1);
  Variant answer = Value(*chain, 0);
  ASSERT_EQ(answer.vt, VT_UNKNOWN);
  EXPECT_EQ(answer.punkVal, static_cast<IUnknown*>(Dll().MethodNames()));
  EXPECT_EQ(TextOf(chain->ErrorDescription), "Очищено Clear");

  List().Add("Касса");
  List().SetCurrentDevice(1);
  // With the event interface in place, this write is refused as read-only.
  ParamsPtr write = Block("DeviceIsOn", kSetProperty, {I4(1)});
  EXPECT_NE(Safe(write.get()).description.find("доступно только для чтения"), std::string::npos);
  // The name-check interface lives as long as the driver object: let go of it first.
  answer.clear();
  chain.reset();
  ModuleDllObject().reset(); // lets go of the host's interface before it goes
  // The fake lives on the stack, so a reference kept past this point would dangle. A count of zero
  // shows that the driver and the list gave back theirs.
  EXPECT_EQ(events.refs, 0u);
}

TEST_F(HostTest, ReservedCommandsStopTheChain) {
  List().Add("Касса");
  List().SetCurrentDevice(1);
  ASSERT_TRUE(Safe(Block("SwitchOn", kCallMethod, {I4(0)}).get()).ok);
  // The second block would switch the device on again, so a final state of 0 shows both that the
  // command took effect and that the chain ended there.
  ParamsPtr off = Chain(
      {Command("__@@SwitchOff").release(), Block("SwitchOn", kCallMethod, {I4(0)}).release()});
  EXPECT_FALSE(Safe(off.get()).ok);
  EXPECT_EQ(List().Device(0)->GetDeviceState(), 0);
  // Each block is a temporary that lives until the end of the full expression, long enough for the
  // call, and the outcome is returned by value.
  EXPECT_FALSE(Safe(Command("__Load").get()).ok);
  EXPECT_FALSE(Safe(Command("__FRee").get()).ok);
  // The freeing command emptied the list, although its answer was false like that of the other
  // reserved commands.
  EXPECT_EQ(List().Count(), 0);
}

TEST_F(HostTest, AttachedCallerStoreIsNeverOverrun) {
  // The caller's block of four values, last first as the automation caller lays it out.
  Variant table = OneColumnTable(2, 1, {"a", "b"});
  VARIANT caller[4];
  // The array runs backwards: index 3 is the result, 2 the name, 1 the call kind and 0 the only
  // argument. detach() hands each value over to the array, which must then clear it itself.
  caller[3] = Variant().detach();
  caller[2] = Text("LoadTemplate").detach();
  caller[1] = I4(kCallMethod).detach();
  caller[0] = Variant(table).detach();
  DISPPARAMS store{caller, nullptr, 4, 0};
  ParamsPtr block(CreateParams());
  params::AttachDispParams(*block, &store);
  // Unpacking the two rows would need five values where the caller has room for four, so the call
  // fails and leaves both the count and the table alone.
  EXPECT_EQ(Safe(block.get()).code, 20000);
  EXPECT_EQ(store.cArgs, 4u);
  EXPECT_EQ(caller[0].pdispVal, table.pdispVal);

  // The same store is used again under a reserved name. That command rebuilds the block's values,
  // which must not happen in memory owned by the caller.
  params::SetName(*block, "__@@EventSupport");
  EXPECT_EQ(Safe(block.get()).code, 20000);
  EXPECT_EQ(store.cArgs, 4u);
  // These values were detached from their wrappers, so nothing else releases them.
  for (VARIANT& v : caller)
    pa::variantClear(v);
}

TEST_F(HostTest, DeletingTheBlocksDeviceKeepsItAliveUntilTheBlockEnds) {
  List().Add("Касса");
  List().SetCurrentDevice(1);
  // The method removes the very device that was current when the block began, so the dispatcher
  // has to hold it until the block is done.
  ParamsPtr block = Block("DeleteFirst", kCallMethod);
  EXPECT_TRUE(Safe(block.get()).ok);
  EXPECT_EQ(List().Count(), 0);
}

TEST_F(HostTest, TaskSelectsItsDeviceAndLearnsTheDriver) {
  HostTestDevice* first = List().Add("Первая");
  HostTestDevice* second = List().Add("Вторая");
  // Number 1 is selected on purpose while the task names the second device. The result 7 can then
  // only have come through the task's Id.
  List().SetCurrentDevice(1);
  static const TTaskClass task_class{"TInternalTask", {}};
  TTaskObject task{};
  task.ClassRef = &task_class;
  task.DeviceId = second->Id;

  second->LastError = 7;
  ParamsPtr result = Block("Результат", kGetProperty);
  EXPECT_TRUE(Safe(result.get(), &task).ok);
  EXPECT_EQ(Value(*result, 0).lVal, 7);
  EXPECT_EQ(task.DriverObject, &Dll());
  EXPECT_EQ(second->Task, nullptr); // only for the length of the block
  EXPECT_EQ(first->Task, nullptr);

  // A new Id matches no device in the list. The read gives 3, the answer without a device,
  // although device 1 is still selected.
  task.DeviceId = NewGlobalId();
  ParamsPtr none = Block("Результат", kGetProperty);
  EXPECT_TRUE(Safe(none.get(), &task).ok);
  EXPECT_EQ(Value(*none, 0).lVal, 3);

  // A class whose name differs in case is no task: the call has no driver object.
  static const TTaskClass other_class{"tinternaltask", {}};
  task.ClassRef = &other_class;
  // Every framework property, reads and writes alike: an object of another class is a context
  // that gives no driver object.
  for (const char* name : {"Результат", "ДоступностьСтраницыСвойств", "НомерУстройства",
                           "ИмяУстройства", "КоличествоУстройств", "УстройствоВключено", "Релиз"}) {
    SCOPED_TRACE(name);
    const Outcome bad = Safe(Block(name, kGetProperty).get(), &task);
    EXPECT_EQ(bad.code, 20000);
    EXPECT_EQ(bad.description, "Вызов метода GetBaseDll с очень плохим параметром!");
  }
  // A write fails in the same way as a read, since both need the driver object.
  const Outcome write = Safe(Block("НомерУстройства", kSetProperty, {I4(1)}).get(), &task);
  EXPECT_EQ(write.description, "Вызов метода GetBaseDll с очень плохим параметром!");
}

TEST(Entries, FailWith20000WithoutADriverObject) {
  ParamsPtr block = Block("BeginPrint", kCallMethod);
  // First the dispatcher itself is taken away, then it is put back while there is still no driver
  // object. The safe entry turns both cases into a false answer with code 20000 in the block.
  SetDispatcherCallback(nullptr);
  EXPECT_FALSE(SafeCallEntry(block.get(), nullptr));
  EXPECT_EQ(block->ErrorCode, 20000);
  SetDispatcherCallback(&CallEntry);
  EXPECT_FALSE(SafeCallEntry(block.get(), nullptr));
  EXPECT_EQ(TextOf(block->ErrorDescription), "Обработчик GetDllObject не назначен");
  // The raw entry lets the exception through instead of recording it, so the line after this one
  // is reached only if nothing was raised.
  try {
    (void)CallEntry(block.get(), nullptr);
    ADD_FAILURE() << "the raw entry must raise";
  } catch (const EKvException& e) {
    EXPECT_EQ(e.Code, 20000);
  }
}

} // namespace
} // namespace plu::test

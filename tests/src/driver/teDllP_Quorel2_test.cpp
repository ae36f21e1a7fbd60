// The driver object through the module's dispatcher: its ten driver methods and their checks,
// the cash drawer and the three-part print on a real queue, and its creation and release.
#include "src/driver/teDllP_Quorel2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "src/base/kvModuleState.h"
#include "support/table_fixture.h"

namespace plu {
namespace {

using test::I4;
using test::R8;
using test::TableValue;
using test::Text;
using test::Variant;

// Calls the driver by method name through the module's dispatcher, then checks the answer code,
// the object's LastDevice and what is left in the arguments. Most DriverObject tests use a printer
// that is switched off: a code of 4 shows that an argument check stopped the call, while 3 shows
// that the arguments passed and the device refused, or that there was no device at all. The
// DriverPrinting tests switch the printer on and compare the queue's jobs with the drawer output,
// which travel separately. The driver object belongs to the module, not to a test, so creating and
// freeing it changes what the dispatcher finds.
class DriverObject : public test::DriverTest {};
class DriverPrinting : public test::PrintingDriverTest {};

TEST_F(DriverObject, CreatedOnceAndReleasedWithItsControlObject) {
  // The fixture has already made the object. Its address is kept to show that a second creation
  // leaves the existing object in place instead of replacing it.
  TBaseDllObj* made = ModuleDllObject().get();
  CreateDriverObject();
  EXPECT_EQ(ModuleDllObject().get(), made);
  EXPECT_NE(RegisteredPluginControl(), nullptr);
  EXPECT_EQ(Dll().FRMethods.size(), 26u);
  EXPECT_EQ(Dll().FRProperties.size(), 27u);
  EXPECT_EQ(Dll().DriverMethods.size(), 10u);
  EXPECT_EQ(Dll().BaseMethods.size(), 17u);
  EXPECT_EQ(Dll().BaseProperties.size(), 7u);

  FreeDriverObject();
  EXPECT_EQ(ModuleDllObject(), nullptr);
  EXPECT_EQ(RegisteredPluginControl(), nullptr);
  FreeDriverObject(); // nothing left to free
  // Creation has to work again after a release, and this also leaves the module with an object
  // once the test is over.
  CreateDriverObject();
  EXPECT_NE(ModuleDllObject(), nullptr);
}

TEST_F(DriverObject, NoCurrentDeviceGivesThreeAndForgetsTheLastDevice) {
  TManagerP_Quorel2* device = AddPrinter();
  // A refused call still records its device, which gives the test a LastDevice to lose.
  ASSERT_EQ(Call("НачатьПечать", {}).code, 3); // switched off: the device answers 3
  EXPECT_EQ(Dll().LastDevice, device);
  // The printer stays in the list; number 0 just selects none, so the calls below end with 3
  // before reaching a device.
  List().CurrentNumber = 0;
  struct Case {
    const char* name;
    std::vector<Variant> args;
  } const cases[] = {
      {"ПередатьВУстройство", {Text("x")}},
      {"SendToDeviceEx", {Text("x"), I4(1)}},
      {"Печать", {Text("x")}},
      {"BeginPrint", {}},
      {"ВыполнитьПечать", {}},
      {"CancelPrint", {}},
      {"ОтобразитьФормуНастроек", {}},
      {"ЗагрузитьШаблон", {Text("x"), Variant()}},
      {"ПечатьДокументаПоШаблону", {Variant()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, because the call before has cleared it. Without this, the null
    // check would prove something for the first case only.
    Dll().LastDevice = device;
    block_ = test::Block(c.name, 1);
    for (const Variant& a : c.args)
      params::Add(*block_, a);
    EXPECT_EQ(test::Safe(block_.get()).code, 3);
    EXPECT_EQ(Dll().LastDevice, nullptr);
  }
}

TEST_F(DriverObject, ArgumentChecksAnswerFourWithoutTheDevice) {
  TManagerP_Quorel2* device = AddPrinter(); // switched off
  // Filled directly, because a switched-off device accepts no lines. Each case then shows that
  // neither a refused argument nor a refusing device touches the buffer.
  device->PrintBuffer = {"в буфере"};
  struct Case {
    const char* name;
    std::vector<Variant> args;
    int32_t code;
  } const cases[] = {
      {"ПередатьВУстройство", {I4(5)}, 4},
      {"ПередатьВУстройствоРасш", {Text("x"), R8(2.5)}, 4},
      {"ПередатьВУстройствоРасш", {I4(1), I4(2)}, 4},
      // Text and a whole double pass, and reach the switched-off device.
      {"ПередатьВУстройствоРасш", {Text("x"), R8(2.0)}, 3},
      {"Печать", {R8(1)}, 4},
      {"Print", {Text("строка")}, 3},
      {"ЗагрузитьШаблон", {I4(1), Text("как было")}, 4},
      {"ПечатьДокументаПоШаблону", {Text("данные")}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
    block_ = test::Block(c.name, 1);
    for (const Variant& a : c.args)
      params::Add(*block_, a);
    EXPECT_EQ(test::Safe(block_.get()).code, c.code);
    // Unlike a call with no current device, a call with a wrong argument still records the device:
    // it is looked up even when the answer is 4.
    EXPECT_EQ(Dll().LastDevice, device);
    EXPECT_EQ(device->PrintBuffer, std::vector<std::string>{"в буфере"});
  }
  // The block of the last case is still in place, so this reads the text that the refused template
  // call was given.
  EXPECT_EQ(test::TextOf(Arg(1)), "данные");
}

TEST_F(DriverObject, LoadTemplateThatFailsLeavesBothArguments) {
  (void)AddPrinter();
  // The second argument starts with a marker text, so a failed load that cleared or overwrote it
  // would show.
  const test::Outcome outcome =
      Call("ЗагрузитьШаблон", {Text("/nonexistent/receipt.xml"), Text("как было")});
  EXPECT_EQ(outcome.code, 10);
  EXPECT_EQ(outcome.description, "Файл шаблона не найден");
  EXPECT_EQ(test::TextOf(Arg(1)), "/nonexistent/receipt.xml");
  EXPECT_EQ(test::TextOf(Arg(2)), "как было");
}

TEST_F(DriverPrinting, BufferedPrintOneJobThenTheDrawerCode) {
  TManagerP_Quorel2* device = AddSwitchedOnPrinter();
  EXPECT_TRUE(Call("НачатьПечать", {}).ok);
  // The Russian and the English name reach the same method, so both lines land in one buffer in
  // the order of the calls.
  EXPECT_TRUE(Call("Печать", {Text("Первая")}).ok);
  EXPECT_TRUE(Call("Print", {Text("Вторая")}).ok);
  EXPECT_TRUE(Call("ВыполнитьПечать", {}).ok);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "Чек");
  EXPECT_EQ(device->PrintLines, (std::vector<std::string>{"Первая", "Вторая"}));
  EXPECT_EQ(Drawer(), test::kDrawerCode);

  // A text sent on its own comes without the drawer code.
  EXPECT_TRUE(Call("ПередатьВУстройство", {Text("Отдельно")}).ok);
  EXPECT_EQ(Jobs().size(), 2u);
  EXPECT_EQ(Drawer(), test::kDrawerCode);
}

TEST_F(DriverPrinting, ThreePartsFromAOneColumnTable) {
  TManagerP_Quorel2* device = AddSwitchedOnPrinter();
  // Each row becomes one part, top to bottom: header, body and footer. The table of two rows
  // further down is refused with 4 and adds no job.
  const Variant table = TableValue(test::tableOf(3, 1, {Text("Шапка"), Text("Тело"), Text("Низ")}));
  const test::Outcome outcome = Call("Напечатать", {table});
  ASSERT_TRUE(outcome.ok) << outcome.description;
  // The dispatcher's success and the method's own result are separate; the latter carries the
  // device's code, 0 here.
  EXPECT_EQ(Result().lVal, 0);
  EXPECT_EQ(Dll().LastDevice, device);
  EXPECT_EQ(Arg(1).vt, VT_DISPATCH);
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "Чек");
  EXPECT_EQ(device->PrintLines, (std::vector<std::string>{"Шапка", "Тело", "Низ"}));
  EXPECT_EQ(Drawer(), test::kDrawerCode);

  const Variant two = TableValue(test::tableOf(2, 1, {Text("Шапка"), Text("Тело")}));
  EXPECT_EQ(Call("Напечатать", {two}).code, 4);
  EXPECT_EQ(Jobs().size(), 1u);
}

TEST_F(DriverPrinting, CashDrawerLeavesItsArgument) {
  TManagerP_Quorel2* device = AddSwitchedOnPrinter();
  // Cleared so that the later check passes only if the drawer call itself records the device.
  Dll().LastDevice = nullptr;
  const test::Outcome outcome = Call("ОткрытьДенежныйЯщик", {Text("как было")});
  ASSERT_TRUE(outcome.ok) << outcome.description;
  EXPECT_EQ(test::TextOf(Arg(1)), "как было");
  EXPECT_EQ(Dll().LastDevice, device);
  EXPECT_EQ(device->LastError, 0);
  EXPECT_EQ(Drawer(), test::kDrawerCode);
  // The code goes out through the port, so opening the drawer leaves no job in the queue.
  EXPECT_TRUE(Jobs().empty());
}

} // namespace
} // namespace plu

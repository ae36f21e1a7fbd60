// The device item: switching, readiness, keep-alive, typed parameters and IDeviceItem.
#include "src/registry/teDeviceItem.h"

#include <gtest/gtest.h>

#include "platform/messages/tick_count.h"
#include "platform/xml/dom_object.h"
#include "registry_fixture.h"
#include "src/base/kvUtils.h"

namespace plu::test {
namespace {

// Drives a device item through switching, readiness, keep-alive, parameter access and removal.
// TestDevice plays the hardware: a test sets what its open and close steps answer and which code
// they store, then reads LastError, Opened and the call counts. The list creates the devices and
// hands out plain pointers, which the tests use while the list lives; a device that must outlast
// it is held through a DeviceItemPtr. Parameters are kept as text, and the typed getters convert
// on reading.
TEST(DeviceItem, SetDeviceStateSteps) {
  // One row per path. Success needs both a true answer and no stored code: an open step that
  // returns true but stores 6 leaves the device closed, without a close call. A false answer
  // without a code becomes 3, and the close step then runs once. The first code wins, so 5 from
  // opening survives 7 from closing. A failed close still leaves the device marked closed.
  struct Case {
    const char* what;
    bool start_on;
    int32_t want;
    bool open_ok;
    int32_t open_code;
    bool close_ok;
    int32_t close_code;
    int32_t last_error;
    bool opened;
    int opens;
    int closes;
  } const cases[] = {
      {"on when on", true, 1, true, 0, true, 0, 0, true, 0, 0},
      {"open fails without code", false, 1, false, 0, true, 0, 3, false, 1, 1},
      {"open code survives close code", false, 1, false, 5, true, 7, 5, false, 1, 1},
      {"open ok but stores code", false, 1, true, 6, true, 0, 6, false, 1, 0},
      {"close fails with code", true, 0, true, 0, false, 4, 4, false, 0, 1},
      {"off when off", false, 0, true, 0, true, 0, 0, false, 0, 0},
      {"any other value closes", true, 2, true, 0, true, 0, 0, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestList list;
    TestDevice* d = list.Add();
    d->Opened = c.start_on;
    // A leftover code that each path has to clear or replace; the rows expecting 0 would otherwise
    // end with 99.
    d->SetDeviceError(99);
    d->open_ok = c.open_ok;
    d->open_code = c.open_code;
    d->close_ok = c.close_ok;
    d->close_code = c.close_code;
    d->SetDeviceState(c.want);
    EXPECT_EQ(d->LastError, c.last_error);
    EXPECT_EQ(d->Opened, c.opened);
    EXPECT_EQ(d->opens, c.opens);
    EXPECT_EQ(d->closes, c.closes);
  }
}

TEST(DeviceItem, ReadinessAndIsOn) {
  TestList list;
  TestDevice* d = list.Add();
  d->SetDeviceError(-5);
  EXPECT_EQ(d->LastError, -5);
  // On a closed device the check replaces the earlier -5 with its own code 3, so a caller that
  // needs the older error must read it first.
  EXPECT_EQ(d->CheckReady(), 3);
  EXPECT_EQ(d->LastError, 3);
  // 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the comparison passes only if the
  // call wrote its answer.
  VARIANT_BOOL on = 1;
  EXPECT_EQ(d->GetIsOn(&on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
  d->SwitchOn();
  int32_t code = -1;
  EXPECT_TRUE(d->IsReady(code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(d->GetIsOn(&on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
}

TEST(DeviceItem, ReservedOperationsAnswerWithoutEffect) {
  TestList list;
  TestDevice* d = list.Add();
  // The 7 must survive all the calls below, including ReservedCommand, which returns 1003 without
  // storing it.
  d->SetDeviceError(7);
  TDeviceItem& base = *d;
  base.ReservedMethod();
  base.ReservedMethodInt(5);
  EXPECT_EQ(base.ReservedFunctionInt(5), 0);
  EXPECT_EQ(base.ReservedCommand(), 1003);
  EXPECT_EQ(d->LastError, 7);
  EXPECT_FALSE(d->GetOpened());
}

// The task's table holds plain function pointers, which cannot carry captured state, so the count
// lives outside the test and is zeroed before use.
int keep_alive_calls = 0;
void countKeepAlive(TTaskObject*) {
  ++keep_alive_calls;
}

TEST(DeviceItem, KeepAliveAtMostOncePerSecondAndCancelFlag) {
  TTaskClass cls{"TInternalTask", {}};
  cls.VirtualTable[kTaskKeepAliveSlot] = countKeepAlive;
  TTaskObject task{};
  task.ClassRef = &cls;
  ASSERT_TRUE(IsTaskObject(&task));

  TestList list;
  TestDevice* d = list.Add();
  d->KeepAlive(); // no task: nothing
  EXPECT_FALSE(d->IsCancelled());
  d->SetTask(&task);
  keep_alive_calls = 0;
  {
    // Sets the tick count by hand so the limit can be tested without waiting. The call at 50000
    // goes through, 300 ms later it is held back, and at 51002, 1002 ms after the first, it goes
    // through again.
    platform::messages::ScopedTickBase base(50000);
    d->KeepAlive();
    EXPECT_EQ(keep_alive_calls, 1);
    platform::messages::setTickBaseForTesting(50300);
    d->KeepAlive();
    EXPECT_EQ(keep_alive_calls, 1);
    platform::messages::setTickBaseForTesting(51001 + 1);
    d->KeepAlive();
    EXPECT_EQ(keep_alive_calls, 2);
  }
  // The device reads the flag from its task, so a change shows at once; without a task it reports
  // not cancelled.
  task.Cancelled = 1;
  EXPECT_TRUE(d->IsCancelled());
}

TEST(DeviceItem, TaskClassNamesCompareWithCase) {
  EXPECT_TRUE(IsTaskClassName("TTaskThread"));
  EXPECT_TRUE(IsTaskClassName("TInternalTask"));
  EXPECT_FALSE(IsTaskClassName("TInternaltask"));
  EXPECT_FALSE(IsTaskObject(nullptr));
}

TEST(DeviceItem, TypedGetters) {
  TestList list;
  TestDevice* d = list.Add();
  d->SetParamText("F1", "1.5");
  d->SetParamText("F2", "1,5");
  // Currency is a whole number of ten-thousandths: 1,23456 becomes 12345.6 and is rounded to
  // 12346.
  d->SetParamText("C", "1,23456");
  // TRUE and 1 count as true. Other text, even -1, is false and raises no error.
  d->SetParamText("B1", "TRUE");
  d->SetParamText("B2", "1");
  d->SetParamText("B3", "yes");
  d->SetParamText("B4", "-1");
  d->SetParamText("I", "12a");
  EXPECT_DOUBLE_EQ(d->GetFloat("F1"), 1.5);
  EXPECT_DOUBLE_EQ(d->GetDouble("f2"), 1.5);
  EXPECT_EQ(d->GetCurrency("C"), 12346);
  EXPECT_TRUE(d->GetBool("B1"));
  EXPECT_TRUE(d->GetBool("B2"));
  EXPECT_FALSE(d->GetBool("B3"));
  EXPECT_FALSE(d->GetBool("B4"));
  // A missing parameter reads as zero, false or empty text, while one that is present but
  // malformed, such as 12a, raises an error.
  EXPECT_EQ(d->GetInt("нет"), 0);
  EXPECT_FALSE(d->GetBool("нет"));
  EXPECT_EQ(d->GetString("нет"), "");
  EXPECT_EQ(ErrorOf([&] { (void)d->GetInt("I"); }).second, "'12a' is not a valid integer value");
  EXPECT_EQ(d->GetInt("Использовать"), 1);
  EXPECT_TRUE(d->GetParamVariant("нет", false).isEmpty());
  EXPECT_EQ(d->GetParamVariant("Неразделяемое", true).lVal, 0);
}

TEST(DeviceItem, SetParamValueAndLineBreaks) {
  TestList list;
  TestDevice* d = list.Add();
  // Values are turned into the stored text form: true becomes 1, 2.5 gets a decimal comma and null
  // becomes empty text.
  d->SetParamValue("B", Variant::fromBool(true));
  d->SetParamValue("R", Variant::fromR8(2.5));
  d->SetParamValue("N", Variant::null());
  EXPECT_EQ(d->Params.GetItemValue("B"), "1");
  EXPECT_EQ(d->Params.GetItemValue("R"), "2,5");
  EXPECT_EQ(d->Params.GetItemValue("N"), "");
  // A line break is stored as a backslash and an n, keeping the value on one line, and becomes CR
  // LF again on reading.
  d->SetParamText("T", "a\r\nb");
  EXPECT_EQ(d->Params.GetItemValue("T"), "a\\nb");
  EXPECT_EQ(d->GetParamText("T"), "a\r\nb");
  // This path holds a real backslash followed by n, which must not come back as a line break.
  d->SetParamText("P", "C:\\new");
  EXPECT_EQ(d->GetParamText("P"), "C:\\new");
}

TEST(DeviceItem, SaveRestoreAndDefaults) {
  TestList list;
  TestDevice* d = list.Add();
  ASSERT_EQ(d->Params.Count(), 2);
  d->SaveParams();
  d->SetParamText("Использовать", "0");
  d->SetParamText("Добавленный", "x");
  // Restoring brings back the whole saved set, so the parameter added since the save disappears
  // and the count returns to 2.
  d->RestoreParams();
  EXPECT_EQ(d->Params.Count(), 2);
  EXPECT_EQ(d->GetParamText("Использовать"), "1");
  // The English name reaches the same parameter as the Russian one, so no third entry appears and
  // the default 1 replaces this 0.
  d->SetParamText("Usable", "0");
  d->SetDefaults();
  EXPECT_EQ(d->GetParamText("Использовать"), "1");
}

TEST(DeviceItem, CreationFillsNameInfoAndDefinitions) {
  TestList list;
  TestDevice* d = list.Add();
  // The name is built from the model name and a number, which is 1 for the first device of the
  // list.
  EXPECT_EQ(d->Name, "Тестовый принтер №1");
  EXPECT_EQ(d->Info.DeviceType, "Принтер чеков");
  EXPECT_EQ(d->Info.ModelName, "Тестовый принтер");
  EXPECT_EQ(d->Info.Reserved2, 1);
  EXPECT_EQ(FormatVersion(d->Info), "0.0.0"); // nothing declared a version
  EXPECT_NE(d->Id, GUID_NULL);
  EXPECT_EQ(d->Params.GetItem(0)->Def().Name, "Использовать");
  EXPECT_EQ(d->GetErrorText(7), "Ошибка. Код №7");
  std::string text;
  EXPECT_FALSE(d->DeviceTest(text));
  EXPECT_EQ(text, "Метод не поддерживатся");
}

TEST(DeviceItem, CheckPropertyValue) {
  TestList list;
  TestDevice* d = list.Add();
  TPropInfoStruct number{"N", "", "Скорость", "число", 0, "", "", nullptr};
  // The check for this type wants a decimal comma and is stricter than GetFloat, which also reads
  // a point. A refusal raises 20029 and names the property by its caption.
  EXPECT_TRUE(d->CheckPropertyValue(number, Text("12,5")));
  auto [code, message] = ErrorOf([&] { (void)d->CheckPropertyValue(number, Text("12.5")); });
  EXPECT_EQ(code, 20029);
  EXPECT_NE(message.find("Скорость"), std::string::npos);
  // A read-only property skips the check, so even abc passes.
  number.ReadOnly = 1;
  EXPECT_TRUE(d->CheckPropertyValue(number, Text("abc")));
}

// A device the loader still holds after it left the list answers from its own data: its
// document keeps its Id, name, values and the model it was made for, and its settings edit it.
TEST(DeviceItem, HeldInterfaceOutlivesTheList) {
  // Declared outside the block so that it is the one holder left when the list is destroyed.
  DeviceItemPtr held;
  GUID model{};
  std::string id;
  {
    TestList list;
    TestDevice* d = list.Add();
    d->SetParamText("Порт", "COM3");
    // Read now because the model belongs to the list, and the document made later must still carry
    // this Id.
    model = list.GetCurrentModelId();
    id = GlobalIdToStr(d->Id);
    held = DeviceItemPtr(static_cast<IDeviceItem*>(d));
    int32_t result = -1;
    EXPECT_EQ(held->Remove(&result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(list.Count(), 0);
  }
  VARIANT_BOOL on = 1;
  EXPECT_EQ(held->GetIsOn(&on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
  int32_t result = -1;
  // With the list gone there is nothing to leave, yet a second removal still answers success and
  // 0.
  EXPECT_EQ(held->Remove(&result), S_OK);
  EXPECT_EQ(result, 0);
  Variant xml;
  ASSERT_EQ(held->GetDeviceXml(&xml), S_OK);
  auto doc = platform::xml::documentFromVariant(xml);
  ASSERT_TRUE(doc);
  const std::string text = doc->xml();
  EXPECT_NE(text.find(id), std::string::npos) << text;
  EXPECT_NE(text.find(GlobalIdToStr(model)), std::string::npos) << text;
  EXPECT_NE(text.find("COM3"), std::string::npos) << text;
  result = -1;
  EXPECT_EQ(held->EditSettings(&result), S_OK);
  EXPECT_EQ(result, 0);
}

} // namespace
} // namespace plu::test

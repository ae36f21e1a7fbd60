// The framework methods, called through the dispatcher.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/automation/bstr.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvSafeArray.h"
#include "tests/src/host/host_fixture.h"

namespace plu::test {
namespace {

namespace pa = platform::automation;

// Runs the framework methods from end to end: a block is built from a name and arguments, sent
// through the safe entry, and its values are read back. Value 0 holds the result and the first
// argument is value 3, so outputs are looked for from there on. Call serves the cases whose
// failure is a plain result code, while cases that need the error text use Block and Safe
// directly. The device list and its current number are the state shared between calls, so many
// tests first add a device and select it.
std::string DeviceDoc(std::string_view name) {
  return "<Устройство Код=\"\" Наименование=\"" + std::string(name) +
         "\"><Параметры></Параметры></Устройство>";
}

// Calls a method and answers its block. A non-zero result code comes back as the call's error,
// with the code in value 0 as well; no other failure is expected.
ParamsPtr Call(std::string_view name, std::initializer_list<Variant> args) {
  ParamsPtr block = Block(name, kCallMethod, args);
  const Outcome out = Safe(block.get());
  const Variant result = Value(*block, 0);
  if (!out.ok) {
    EXPECT_TRUE(result.vt == VT_I4 && result.lVal == out.code)
        << name << ": " << out.code << " " << out.description;
  }
  return block;
}

// The kind is checked along with the number because lVal is one member of a union and means
// nothing for a text or a double.
int32_t ResultOf(const TParams& block) {
  const Variant result = Value(block, 0);
  EXPECT_EQ(result.vt, VT_I4);
  return result.lVal;
}

TEST_F(HostTest, ResultDescriptionGivesTheDevicesOrTheListsText) {
  // No device is selected yet, so the list supplies the text.
  EXPECT_EQ(TextOf(Value(*Call("ОписаниеОшибки", {I4(7)}), 0)), "Список: 7");
  // A text is not converted, even if it holds a number, and is answered with code 4.
  EXPECT_EQ(ResultOf(*Call("ResultDescription", {Text("7")})), 4);
  List().Add("Касса");
  List().SetCurrentDevice(1);
  // A whole double serves as the code 7, and with a device selected the text now comes from that
  // device.
  ParamsPtr block = Call("ResultDescription", {R8(7.0)});
  EXPECT_EQ(TextOf(Value(*block, 0)), "Устройство: 7");
  EXPECT_EQ(Value(*block, 3).dblVal, 7.0); // not written back
}

TEST_F(HostTest, DeleteDeviceTakesOnlyAWholeNumberInRange) {
  // The by-reference case only points at this variable, so it has to outlive the table.
  int32_t by_ref_one = 1;
  // A number counts by its value and not by its type: currency is kept in ten-thousandths, so
  // 10000 is 1 and is accepted like the double 1.0. The fraction 1.5 and the text "1" get the same
  // code 3 as a number out of range.
  struct Case {
    const char* label;
    Variant number;
    int32_t result;
  } const cases[] = {
      {"zero", I4(0), 3},
      {"past the end", I4(3), 3},
      {"fraction", R8(1.5), 3},
      {"text", Text("1"), 3},
      {"double", R8(1.0), 0},
      {"currency", Variant::fromCy(10000), 0},
      {"by reference", Variant::byRef(VT_I4, &by_ref_one), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A successful case removes one device, so the list is filled up to two again. Otherwise 3
    // would no longer be the first number past the end.
    while (List().Count() < 2)
      List().Add("Касса" + std::to_string(List().Count()));
    ParamsPtr block = Call("DeleteDevice", {c.number});
    EXPECT_EQ(ResultOf(*block), c.result);
    EXPECT_EQ(List().Count(), c.result == 0 ? 1 : 2);
  }
}

TEST_F(HostTest, DevicesGoInAndOutAsXml) {
  ParamsPtr added = Call("ДобавитьУстройство", {Text(DeviceDoc("Касса"))});
  EXPECT_EQ(ResultOf(*added), 0);
  ASSERT_EQ(List().Count(), 1);
  // The argument is also an output: after the call, value 3 holds the document of the added
  // device.
  EXPECT_NE(TextOf(Value(*added, 3)).find("Наименование=\"Касса\""), std::string::npos);

  // Selector 0 asks for all devices, and the empty second argument is the place for the document,
  // read back as value 4.
  ParamsPtr all = Call("GetSettingsXML", {I4(0), Variant()});
  EXPECT_EQ(ResultOf(*all), 0);
  auto doc = platform::xml::documentFromVariant(Value(*all, 4));
  ASSERT_TRUE(doc);
  const std::string xml = doc->xml();
  EXPECT_NE(xml.find("EquList"), std::string::npos);

  ParamsPtr one = Call("GetSettingsXML", {Text(GlobalIdToStr(List().Device(0)->Id)), Variant()});
  EXPECT_EQ(ResultOf(*one), 0);
  // A well-formed id that matches no device gives 3, while a selector of the wrong kind, such as
  // 0.5 on the next line, gives 4.
  EXPECT_EQ(ResultOf(*Call("GetSettingsXML", {Text(GlobalIdToStr(NewGlobalId())), Variant()})), 3);
  EXPECT_EQ(ResultOf(*Call("GetSettingsXML", {R8(0.5), Variant()})), 4);

  // Loading the document of all devices anew keeps them all.
  EXPECT_EQ(ResultOf(*Call("НастроитьУстройства", {Text(xml)})), 0);
  // The count stays at one, so a loaded device that is already in the list is not added a second
  // time.
  EXPECT_EQ(List().Count(), 1);
  EXPECT_EQ(ResultOf(*Call("SettingDevices", {I4(1)})), 4);
}

TEST_F(HostTest, DialogPathsFollowTheDevicesSettingsHook) {
  // The test device's dialog answers 0 until told otherwise; -1 is a cancelled dialog.
  ParamsPtr kept = Call("AddDeviceEx", {Text(DeviceDoc("Касса"))});
  EXPECT_EQ(ResultOf(*kept), 0);
  ASSERT_EQ(List().Count(), 1);
  HostTestDevice* device = List().Device(0);
  const std::string id = GlobalIdToStr(device->Id);

  device->settings_answer = -1;
  Variant all;
  ASSERT_EQ(List().GetSettingsXml(I4(0), all), 0);
  // The document is turned into text because TextOf gives the same placeholder for anything else,
  // which would make the later comparison pass without meaning.
  Variant settings = Text(platform::xml::documentFromVariant(all)->xml());
  ParamsPtr cancelled = Call("ИзменитьУстройствоРасш", {Text(id), settings});
  EXPECT_EQ(ResultOf(*cancelled), -1);
  // A cancelled dialog leaves the caller's settings as they were and, as the next line checks,
  // keeps the device in the list.
  EXPECT_EQ(TextOf(Value(*cancelled, 4)), TextOf(settings));
  ASSERT_EQ(List().Count(), 1);
  device->settings_answer = 0;
  ParamsPtr accepted = Call("SettingsDeviceEx", {Text(id), settings});
  EXPECT_EQ(ResultOf(*accepted), 0);
  EXPECT_NE(TextOf(Value(*accepted, 4)).find("Наименование=\"Касса\""), std::string::npos);

  // Call would drop the error text and accepts only failures that repeat their code in value 0, so
  // this block goes through Safe directly.
  ParamsPtr bad = Block("SettingsDeviceEx", kCallMethod, {Text("no id"), settings});
  EXPECT_EQ(Safe(bad.get()).description, "Значение не является идентификатором объекта.");
}

TEST_F(HostTest, PlugInInformationFillsTwelveOutputs) {
  // Twelve outputs and one argument more. The outputs take values 3 to 14, so the marker in
  // args[12] ends up in value 15 and reveals a write past the last output.
  std::vector<Variant> args(13, Variant());
  args[12] = Text("untouched");
  ParamsPtr block = Block("ИнформацияОПлагине", kCallMethod, {});
  // Block takes an initializer list, which cannot be made from a vector, so the arguments are
  // appended one by one.
  for (const Variant& a : args)
    params::Add(*block, a);
  ASSERT_TRUE(Safe(block.get()).ok);
  EXPECT_EQ(ResultOf(*block), 0);
  EXPECT_EQ(TextOf(Value(*block, 3)), GlobalIdToStr(kBaseModelId));
  EXPECT_EQ(TextOf(Value(*block, 4)), "Тестовый принтер");
  const int32_t numbers[] = {1, 2, 2, 0, 0};
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Value(*block, 5 + i).vt, VT_I4);
    EXPECT_EQ(Value(*block, 5 + i).lVal, numbers[i]);
  }
  EXPECT_NE(TextOf(Value(*block, 10)).find("Параметры"), std::string::npos);
  EXPECT_EQ(TextOf(Value(*block, 11)), "TestPrinter");
  EXPECT_EQ(TextOf(Value(*block, 12)), "СервисныйПринтер");
  EXPECT_EQ(TextOf(Value(*block, 13)), "Принтер чеков");
  // The handle travels as a signed 32-bit number. The cast back to unsigned keeps its bits, so a
  // handle that shows up negative is still found.
  EXPECT_EQ(FindDevicesListByHandle(static_cast<uint32_t>(Value(*block, 14).lVal)), &List());
  EXPECT_EQ(TextOf(Value(*block, 15)), "untouched");
}

TEST_F(HostTest, SwitchingReportsTheDevicesOutcome) {
  EXPECT_EQ(ResultOf(*Call("Включить", {I4(0)})), 3);
  HostTestDevice* device = List().Add("Касса");
  List().SetCurrentDevice(1);
  EXPECT_EQ(ResultOf(*Call("SwitchOn", {I4(0)})), 0);
  EXPECT_EQ(device->GetDeviceState(), 1);
  EXPECT_EQ(ResultOf(*Call("SwitchOff", {I4(0)})), 0);
  EXPECT_EQ(device->GetDeviceState(), 0);

  // From here on opening fails with 1011. The code set by the device and the text it gives for
  // that code must both reach the caller unchanged.
  device->open_code = 1011;
  // The temporary block lives until the end of this statement, and the outcome holds copies of its
  // texts, so it can be read afterwards.
  const Outcome failed = Safe(Block("SwitchOn", kCallMethod, {I4(0)}).get());
  EXPECT_EQ(failed.code, 1011);
  EXPECT_EQ(failed.description, "Устройство: 1011");
}

TEST_F(HostTest, ParameterTableGoesOutAndBackIn) {
  EXPECT_EQ(ResultOf(*Call("GetProps", {Variant()})), 3);
  List().Add("Касса");
  List().SetCurrentDevice(1);
  ParamsPtr out = Call("ПолучитьСвойства", {Variant()});
  EXPECT_EQ(ResultOf(*out), 0);
  Variant table = Value(*out, 3);
  ASSERT_TRUE(IsSafeArray(table));
  // The table goes back exactly as it came out, so the two methods must agree on its layout.
  EXPECT_EQ(ResultOf(*Call("УстановитьСвойства", {table})), 0);
}

TEST_F(HostTest, CreateComSafeArrayMakesASizedTable) {
  // The column count is a double on purpose: a whole 2.0 is as good as an integer.
  ParamsPtr block = Call("СоздатьПараметры", {I4(3), R8(2.0)});
  Variant table = Value(*block, 0);
  ASSERT_TRUE(IsSafeArray(table));
  int32_t rows = 0;
  int32_t cols = 0;
  EXPECT_EQ(AsSafeArray(table)->GetBounds(&rows, &cols), S_OK);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 2);
  // Not numbers: 0 by 0.
  Variant empty = Value(*Call("CreateComSafeArray", {Text("x"), Variant()}), 0);
  EXPECT_EQ(AsSafeArray(empty)->GetBounds(&rows, &cols), S_OK);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(cols, 0);
  // 100000 by 100000 is 10,000,000,000 cells, more than 32 bits can count, and 1e12 does not fit a
  // 32-bit row count at all. Both must end in error 20000 and not in a smaller, wrapped table.
  for (const auto& [r, c] : {std::pair{I4(100000), I4(100000)}, std::pair{R8(1e12), I4(1)}}) {
    const Outcome out = Safe(Block("CreateComSafeArray", kCallMethod, {r, c}).get());
    EXPECT_EQ(out.code, 20000);
  }
}

TEST_F(HostTest, BeepTakesItsTime) {
  // Both arguments must be integers: here the frequency is a fraction, on the next line the
  // duration is a text.
  EXPECT_EQ(ResultOf(*Call("Гудок", {R8(440.5), I4(200)})), 4);
  EXPECT_EQ(ResultOf(*Call("Beep", {I4(440), Text("200")})), 4);
  const auto start = std::chrono::steady_clock::now();
  // The call blocks for the whole duration, so at least 60 ms must pass. No upper bound is set, as
  // a busy machine may take longer.
  EXPECT_EQ(ResultOf(*Call("Beep", {I4(440), I4(60)})), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  const auto negative = std::chrono::steady_clock::now();
  // A negative duration succeeds without waiting. If the sign were lost, the call would last 100
  // seconds, far beyond the one second allowed.
  EXPECT_EQ(ResultOf(*Call("Beep", {I4(440), I4(-100000)})), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - negative, std::chrono::milliseconds(1000));
}

TEST_F(HostTest, NothingMethodsAnswerZero) {
  for (const char* name : {"СохранитьНастройки", "LoadSettings"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ResultOf(*Call(name, {})), 0);
  }
  EXPECT_EQ(ResultOf(*Call("ShowPropertyPage", {Text("anything")})), 0);
}

TEST_F(HostTest, ChoiceDeviceSelectsByNumberOrName) {
  List().Add("Первая");
  List().Add("Вторая");
  // The lower-case name finds "Вторая", so names are compared without regard to case in Cyrillic
  // too.
  EXPECT_EQ(ResultOf(*Call("ВыбратьУстройство", {Text("вторая")})), 0);
  EXPECT_EQ(List().CurrentNumber, 2);
  EXPECT_EQ(ResultOf(*Call("ChoiceDevice", {I4(3)})), 3);
  // A refused choice leaves the earlier selection in place.
  EXPECT_EQ(List().CurrentNumber, 2);
}

} // namespace
} // namespace plu::test

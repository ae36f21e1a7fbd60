// The framework properties and the parameter-backed properties, through the dispatcher.
#include <gtest/gtest.h>

#include "tests/src/host/host_fixture.h"

namespace plu::test {
namespace {

// A failed read is only reported, not stopped, so the caller still gets whatever slot 0 holds
// after the call.
Variant Read(std::string_view name) {
  ParamsPtr block = Block(name, kGetProperty);
  const Outcome out = Safe(block.get());
  EXPECT_TRUE(out.ok) << name << ": " << out.description;
  return Value(*block, 0);
}

void Write(std::string_view name, const Variant& value) {
  ParamsPtr block = Block(name, kSetProperty, {value});
  const Outcome out = Safe(block.get());
  EXPECT_TRUE(out.ok) << name << ": " << out.description;
}

class PropertiesTest : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    for (const char* name : {"Первая", "Вторая", "Третья"})
      List().Add(name);
    // Device numbers count from one and Device() from zero, so number 1 selects "Первая", which
    // the tests below reach as Device(0).
    List().SetCurrentDevice(1);
  }
};

TEST_F(PropertiesTest, DeviceNumberIsStoredUnchecked) {
  // With three devices in the list, 7 is kept as given but selects none. The name then reads as
  // empty text and the result as 3, while the device count still answers.
  Write("НомерУстройства", I4(7));
  EXPECT_EQ(Read("DeviceNumber").lVal, 7);
  EXPECT_EQ(TextOf(Read("ИмяУстройства")), "");
  EXPECT_EQ(Read("Результат").lVal, 3);
  EXPECT_EQ(Read("DeviceIsOn").vt, VT_EMPTY); // not handled without a device
  EXPECT_EQ(Read("КоличествоУстройств").lVal, 3);
  Write("DeviceNumber", I4(0));
  EXPECT_EQ(Read("DeviceNumber").lVal, 0);
}

TEST_F(PropertiesTest, DeviceNameRenamesWithoutUniquenessCheck) {
  Write("DeviceName", Text("Вторая"));
  EXPECT_EQ(List().Device(0)->Name, "Вторая");
  EXPECT_EQ(List().Device(1)->Name, "Вторая");
}

TEST_F(PropertiesTest, DeviceIsOnSwitchesOnForAnyNonZeroValue) {
  struct Case {
    Variant value;
    int32_t state;
  } const cases[] = {
      {I4(5), 1},
      {I4(0), 0},
      {Variant::fromBool(true), 1},
      {Variant::fromBool(false), 0},
  };
  // All cases run on the same device in this order, so the states go on, off, on, off, and each
  // pass checks a real change.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Write("УстройствоВключено", c.value);
    EXPECT_EQ(List().Device(0)->GetDeviceState(), c.state);
  }
  // A read clears the last result.
  List().Device(0)->LastError = 9;
  // The order of the three reads matters: the first shows that reading the result leaves 9 in
  // place, and the read of DeviceIsOn between them is what turns it into 0.
  EXPECT_EQ(Read("Результат").lVal, 9);
  EXPECT_EQ(Read("DeviceIsOn").lVal, 0);
  EXPECT_EQ(Read("Result").lVal, 0);
}

TEST_F(PropertiesTest, PageEnabledAndRelease) {
  Write("PropertyPageEnabled", I4(1));
  EXPECT_EQ(List().PropertyPageEnabled, 1);
  EXPECT_EQ(Read("ДоступностьСтраницыСвойств").lVal, 1);
  // The release is the third number of the version, 17 here, and it comes back as an unsigned
  // 16-bit value.
  SetModuleVersionResource(ModuleVersion{2, 5, 17, 3, ""});
  const Variant release = Read("Релиз");
  EXPECT_EQ(release.vt, VT_UI2);
  EXPECT_EQ(release.uiVal, 17);
  // The version set above is shared by the whole module, so it is cleared before other tests run.
  SetModuleVersionResource(std::nullopt);
}

TEST_F(PropertiesTest, OtherPropertiesAreTheDevicesParameters) {
  // Written under the English name and read under the Russian one, the value reaches one and the
  // same parameter. It is kept as text, so the integer 42 comes back as "42".
  Write("TapeWidth", I4(42));
  EXPECT_EQ(List().Device(0)->GetParamText("ШиринаЛенты"), "42");
  Write("ЧислоСтрок", Variant::fromBool(true));
  EXPECT_EQ(List().Device(0)->GetParamText("ЧислоСтрок"), "True");
  EXPECT_EQ(TextOf(Read("TapeWidth")), "42");
  // Without a device a read leaves the value as it was.
  List().SetCurrentDevice(0);
  EXPECT_EQ(Read("ШиринаЛенты").vt, VT_EMPTY);
}

TEST(PropertyHandlers, WithoutContextDoNothing) {
  const TCallContext none;
  auto properties = BasePropertyTable();
  // The handlers are picked by their position in the table, so a change in the table's order
  // changes which ones run here. The value 99 is a marker that an unhandled read must leave alone.
  for (int i : {0, 1, 2, 3, 6}) {
    SCOPED_TRACE(properties[i].RuName);
    Variant value = I4(99);
    EXPECT_FALSE(properties[i].Handler(none, false, value, properties[i].RuName));
    EXPECT_EQ(value.lVal, 99);
  }
}

} // namespace
} // namespace plu::test

// The module's own driver object, started and stopped the way the module does, with printer
// devices that print on a queue of the private print server and open the drawer into a file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/safearray.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvSafeArray.h"
#include "src/driver/teDllP_Quorel2.h"
#include "src/driver/teManagerP_Quorel2.h"
#include "src/host/host_fixture.h"
#include "src/templates/uTemplateRegistry.h"
#include "support/print_server.h"
#include "support/temp_dir.h"

namespace plu::test {

using namespace std::string_view_literals;
inline constexpr std::string_view kDrawerCode = "\x1b\x70\x00\x32\x32"sv;

inline Variant TableValue(const platform::automation::ComPtr<ISafeArray>& t) {
  return Variant::fromDispatch(t.get());
}

// A one-dimensional variant array.
inline Variant ArrayOf(std::vector<Variant> cells) {
  namespace pa = platform::automation;
  pa::SafeArrayPtr array(
      pa::safeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(cells.size())));
  for (int32_t i = 0; i < static_cast<int32_t>(cells.size()); ++i)
    EXPECT_EQ(pa::safeArrayPutElement(array.get(), &i, &cells[static_cast<size_t>(i)]), S_OK);
  return Variant::fromArray(array.release(), VT_VARIANT);
}

class DriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitKvGlobal();
    InitBaseDllObj();
    platform::xml::registerDomClasses();
    CreateDriverObject();
    ASSERT_NE(ModuleDllObject(), nullptr);
  }
  void TearDown() override {
    FreeDriverObject();
    DoneTemplateRegistry();
    DoneBaseDllObj();
    UnregisterSafeArrayClass();
    platform::xml::unregisterDomClasses();
    DoneKvGlobal();
  }

  [[nodiscard]] TDllP_Quorel2& Dll() const {
    return static_cast<TDllP_Quorel2&>(*ModuleDllObject());
  }
  [[nodiscard]] TDevicesList& List() const { return *Dll().DevicesList; }
  // A new printer device, made current.
  TManagerP_Quorel2* AddPrinter() {
    auto* device = static_cast<TManagerP_Quorel2*>(List().NewDevice());
    EXPECT_EQ(List().SelectDevice(I4(List().Count())), 0);
    return device;
  }

  // A method call through the safe entry; Block keeps the arguments as the call left them.
  Outcome Call(std::string_view name, std::initializer_list<Variant> args) {
    block_ = Block(name, 1, args);
    return Safe(block_.get());
  }
  [[nodiscard]] Variant Result() const { return Value(*block_, 0); }
  // Argument K as the host sees it after the call, counting from 1.
  [[nodiscard]] Variant Arg(int32_t k) const { return Value(*block_, 2 + k); }

  ParamsPtr block_;
};

// Printers configured for a queue of the running test, the drawer code going to a file.
class PrintingDriverTest : public DriverTest {
protected:
  void SetUp() override {
    DriverTest::SetUp();
    queue_ = printServer().queueForCurrentTest();
    earlier_ = printServer().jobs(queue_).size();
  }

  TManagerP_Quorel2* AddSwitchedOnPrinter(std::string_view drawer_name = "drawer.bin") {
    TManagerP_Quorel2* device = AddPrinter();
    device->SetParamText("WinPrinter", queue_);
    device->SetParamText("WinPrinterFont", "DejaVu Sans Mono;10");
    device->SetParamText("InterfaceType", "5");
    device->SetParamText("FileName", dir_.file(drawer_name));
    device->SetParamText("ModelPrinter", "0");
    device->SetParamText("ESCBeep", "27+112+0+50+50");
    device->SwitchOn();
    EXPECT_TRUE(device->GetOpened());
    return device;
  }

  // The jobs this test sent, each once it is complete.
  [[nodiscard]] std::vector<PrintedJob> Jobs() const {
    auto all = printServer().jobs(queue_);
    all.erase(all.begin(),
              all.begin() + static_cast<std::ptrdiff_t>(std::min(earlier_, all.size())));
    for (PrintedJob& job : all) {
      auto done = printServer().waitForJob(job.id);
      EXPECT_TRUE(done.has_value());
      if (done) job = *done;
    }
    return all;
  }
  [[nodiscard]] std::string Drawer(std::string_view name = "drawer.bin") const {
    return dir_.read(name);
  }

  std::string queue_;
  std::size_t earlier_ = 0;
  TempDir dir_;
};

} // namespace plu::test

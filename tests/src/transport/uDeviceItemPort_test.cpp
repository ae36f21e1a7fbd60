// A registry device as the port manager's owner: its settings reach the port, and a long write
// keeps the device's task alive at most once a second and stops when the task cancels.
#include "src/transport/uDeviceItemPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "src/registry/teDeviceItem.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teModelConsts.h"
#include "src/transport/uPortManager4.h"
#include "support/fifo_reader.h"
#include "support/port_device_fake.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using namespace std::chrono_literals;

// A plain global, because the slot in the task's virtual table takes a function pointer and a
// capturing lambda would not fit. The fixture sets it back to zero for each test.
int g_keep_alive_calls = 0;
void countKeepAlive(TTaskObject*) {
  ++g_keep_alive_calls;
}

class DeviceItemPortTest : public ::testing::Test {
protected:
  DeviceItemPortTest()
      : list_([](TDevicesList& list) -> TDeviceItem* { return new TDeviceItem(&list); }) {
    list_.Models->RegisterBaseModel(
        MakeBaseModelDescriptor("Тестовый принтер", "TestPrinter", "Принтер чеков"));
    device_ = list_.NewDevice();
    // The keep-alive call is found through the task's class, so the slot is filled and ClassRef
    // set before a test attaches the task.
    task_class_.VirtualTable[kTaskKeepAliveSlot] = countKeepAlive;
    task_.ClassRef = &task_class_;
    g_keep_alive_calls = 0;
    device_->SetParamText("InterfaceType", "2");
    device_->SetParamText("USBPrinter", fifo_);
    device_->SetParamText("TimeOutWrite", "1");
  }

  test::TempDir dir_;
  std::string fifo_ = dir_.makeFifo("usb0");
  // Members are built in the order declared: the folder, the FIFO in it, then the reader on that
  // FIFO.
  test::FifoReader reader_{fifo_};
  TDevicesList list_;
  TDeviceItem* device_ = nullptr;
  TTaskClass task_class_{"TInternalTask", {}};
  TTaskObject task_{};
};

TEST_F(DeviceItemPortTest, SlowPrinterKeepsTheTaskAliveOncePerSecond) {
  DeviceItemPort owner(*device_);
  TPortManager4 manager(&owner);
  device_->SetTask(&task_);
  const std::string big(512 * 1024, 'k');
  std::string got;
  // Takes at most 8 KiB every 20 ms, so 512 KiB need at least 64 rounds or about 1.3 s. That is
  // long enough for one keep-alive call to fall due.
  std::thread slow([&] {
    while (got.size() < big.size()) {
      got += reader_.read(8 * 1024, 1s);
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(test::RunJob(manager, big), 0);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  slow.join();
  EXPECT_EQ(got, big);
  EXPECT_GE(g_keep_alive_calls, 1);
  // The cast drops the fraction, so a write of 1.3 s counts as 1 and allows two calls.
  EXPECT_LE(g_keep_alive_calls, seconds.count() + 1);
  // Members are destroyed in reverse order, task_ before list_, so the task is detached while it
  // still exists.
  device_->SetTask(nullptr);
}

TEST_F(DeviceItemPortTest, CancelledTaskEndsTheWrite) {
  DeviceItemPort owner(*device_);
  TPortManager4 manager(&owner);
  task_.Cancelled = 1;
  device_->SetTask(&task_);
  // Nobody reads the FIFO and 1 MiB is more than it holds by default, so the write cannot
  // complete. The single call counted below shows that the cancel is noticed at the first
  // keep-alive.
  EXPECT_EQ(test::RunJob(manager, std::string(1024 * 1024, 'c')), 1001);
  EXPECT_EQ(g_keep_alive_calls, 1);
  EXPECT_TRUE(manager.Commands().IsEmpty());
  device_->SetTask(nullptr);
}

} // namespace
} // namespace plu

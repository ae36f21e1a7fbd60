// tests/support/port_device_fake.h -- a device as the port manager sees it: settings by name,
// a module folder, and a task object whose keep-alive and cancel flag the tests watch.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "plu/task.h"
#include "src/transport/uPortDevice.h"
#include "src/transport/uPortManager4.h"
#include "support/pty_pair.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plu::test {

class FakePortDevice final : public PortOwner {
public:
  FakePortDevice() {
    task_class_.ClassName = kInternalTaskClassName.data();
    task_class_.VirtualTable[kTaskKeepAliveSlot] = &FakePortDevice::onKeepAlive;
    task_.ClassRef = &task_class_;
  }

  void Set(std::string_view name, std::string_view value) {
    settings_[std::string(name)] = std::string(value);
  }
  void Set(std::string_view name, long long value) { Set(name, std::to_string(value)); }
  void Remove(std::string_view name) { settings_.erase(std::string(name)); }

  std::string module_dir = "/nonexistent/";
  // A running task, as the loader hands one to the call; none until UseTask.
  void UseTask() { task_in_use_ = true; }
  TTaskObject& Task() { return task_; }
  static int KeepAliveCalls() { return keep_alive_calls_; }
  static void ResetKeepAliveCalls() { keep_alive_calls_ = 0; }

  std::string GetParamText(std::string_view name) const override {
    auto it = settings_.find(std::string(name));
    return it == settings_.end() ? std::string() : it->second;
  }
  int32_t GetParamAsInteger(std::string_view name) const override {
    const std::string text = GetParamText(name);
    if (text.empty()) return 0;
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size()) throw std::invalid_argument("'" + text + "' is not a number");
    return static_cast<int32_t>(value);
  }
  bool GetParamAsBoolean(std::string_view name) const override {
    const std::string text = GetParamText(name);
    return text == "1" || text == "true" || text == "True";
  }
  std::string GetModuleDir() const override { return module_dir; }
  void KeepAlive() override {
    if (task_in_use_) CallTaskKeepAlive(&task_);
  }
  bool IsCancelled() const override { return task_in_use_ && task_.Cancelled != 0; }

private:
  static void onKeepAlive(TTaskObject*) { ++keep_alive_calls_; }

  std::map<std::string, std::string, std::less<>> settings_;
  TTaskClass task_class_{};
  TTaskObject task_{};
  bool task_in_use_ = false;
  static inline std::atomic<int> keep_alive_calls_{0};
};

// The bytes of a text, for comparing with what a port received.
inline std::string Text(const RawBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Waits for a condition that another thread brings about (a listener, a port's reader).
inline bool Eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Queues one write command, as the driver does, and runs the job.
inline int32_t RunJob(TPortManager4& manager, std::string_view data) {
  manager.AddCommand(kCmdWrite, static_cast<int32_t>(data.size()), platform::io::asBytes(data));
  RawBytes response;
  manager.ExecuteJob(response);
  return manager.LastError();
}

// A COM port that is a pty: the device folder's com1 links to the pty the test talks on, and
// the device is set up for it in raw 8N1 without flow control.
class ComPortFixture : public ::testing::Test {
protected:
  ComPortFixture() : devices_("PLU_DEVICES", dir_.path()) {
    dir_.link("com1", pty_.slavePath());
    device_.Set("InterfaceType", 0);
    device_.Set("PortNumber", 1);
    device_.Set("Baud", 9600);
    device_.Set("DataBits", 8);
    device_.Set("StopBits", 1);
    device_.Set("Parity", 0);
    device_.Set("FlowControl", 2);
  }

  PtyPair pty_;
  TempDir dir_;
  ScopedEnv devices_;
  FakePortDevice device_;
  TPortManager4 manager_{&device_};
};

} // namespace plu::test

// Module-wide values shared between the host layer and the layers below it.
#include "src/base/kvModuleState.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace plu {
namespace {

// Keeps two module-wide values, a plugin control pointer and an event target variant, and reads
// the kernel's thread id. The pointer is stored as given, without taking a reference.
std::atomic<IPluginControl*> registered_plugin_control{nullptr};

platform::automation::Variant& dataEventTarget() {
  static platform::automation::Variant target;
  return target;
}

std::optional<ModuleVersion>& moduleVersion() {
  static std::optional<ModuleVersion> version;
  return version;
}

} // namespace

void SetModuleVersionResource(std::optional<ModuleVersion> version) {
  moduleVersion() = std::move(version);
}

const std::optional<ModuleVersion>& ModuleVersionResource() {
  return moduleVersion();
}

IPluginControl* RegisteredPluginControl() {
  return registered_plugin_control.load(std::memory_order_acquire);
}

void SetRegisteredPluginControl(IPluginControl* control) {
  // Release pairs with the acquire load, so a reader sees what was written to the control before
  // registration.
  registered_plugin_control.store(control, std::memory_order_release);
}

const platform::automation::Variant& DataEventTarget() {
  return dataEventTarget();
}

void SetDataEventTarget(const VARIANT& value) {
  dataEventTarget() = value;
}

void ClearDataEventTarget() {
  dataEventTarget().clear();
}

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

} // namespace plu

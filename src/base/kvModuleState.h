// Module-wide values that lower layers read and the host fills: the registered plug-in control
// interface, the data-event target and the module's version. They live here so that no folder
// reaches up to src/host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu {

struct IPluginControl;

// Empty until the plug-in control object registers itself; holds no counted reference.
[[nodiscard]] IPluginControl* RegisteredPluginControl();
void SetRegisteredPluginControl(IPluginControl* control);

// The late-bound target of the host's data-event notifications (Empty at start-up, Null once a
// device list exists). Only the calling thread of the host touches it.
[[nodiscard]] const platform::automation::Variant& DataEventTarget();
void SetDataEventTarget(const VARIANT& value);
void ClearDataEventTarget();

// The module's version as its file carries it, a.b.c.d, read by the driver object and the
// device records alike; a Linux module file has no version resource, so the module's start-up
// declares it. Without one the version text is empty and the numbers 0.
struct ModuleVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  std::string FileVersion; // empty: the four numbers joined by dots
};
void SetModuleVersionResource(std::optional<ModuleVersion> version);
[[nodiscard]] const std::optional<ModuleVersion>& ModuleVersionResource();

// The system's id of the calling thread.
[[nodiscard]] uint32_t CurrentThreadId();

} // namespace plu

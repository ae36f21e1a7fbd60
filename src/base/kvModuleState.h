// Module-wide values that lower layers read and the host fills: the registered plug-in control
// interface and the data-event target. They live here so that no folder reaches up to src/host.
#pragma once

#include <cstdint>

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

// The system's id of the calling thread.
[[nodiscard]] uint32_t CurrentThreadId();

} // namespace plu

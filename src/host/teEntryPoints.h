// The module's boundary functions: the bodies of the exports and the two call entries, and the
// module-wide driver-object reference and dispatcher entry they run through.
#pragma once

#include <cstdint>
#include <memory>

#include "plu/plugin.h"

namespace plu {

class TBaseDllObj;

// The module's driver object: filled by the driver unit's start-up, emptied by its shut-down.
[[nodiscard]] std::unique_ptr<TBaseDllObj>& ModuleDllObject();

// The entry the safe call entry calls: set by the driver object's constructor, empty before.
[[nodiscard]] TCallEntry DispatcherCallback();
void SetDispatcherCallback(TCallEntry entry);

// ExecuteMethod of the module's driver object; exceptions pass, and without a driver object the
// call fails with error 20000.
bool CallEntry(TParams* params, TTaskObject* context);
// The same through DispatcherCallback, but nothing leaves it: an exception goes into the first
// block's error fields and the answer is false.
bool SafeCallEntry(TParams* params, TTaskObject* context);

// Export bodies.
[[nodiscard]] uint32_t Query();
void PluginControl(IPluginControl** intf);
void BeforeFreeLibrary();

} // namespace plu

// The loader's task object as the module reads and writes it: class name, cancel flag, device
// GlobalId, driver-object reference and the keep-alive operation. The loader creates and frees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plu/automation.h"

namespace plu {

class TBaseDllObj;
struct TTaskObject;

using TTaskOperation = void (*)(TTaskObject* self);

inline constexpr std::string_view kInternalTaskClassName = "TInternalTask";
inline constexpr std::string_view kTaskThreadClassName = "TTaskThread";
// The keep-alive operation is the seventh entry of the class's table of virtual operations.
inline constexpr int kTaskKeepAliveSlot = 6;
inline constexpr int kTaskVirtualSlots = 8;

// The class record every task object begins with a reference to.
struct TTaskClass {
  const char* ClassName; // zero-terminated
  TTaskOperation VirtualTable[kTaskVirtualSlots];
};
static_assert(offsetof(TTaskClass, ClassName) == 0);
static_assert(offsetof(TTaskClass, VirtualTable) == 8);
static_assert(sizeof(TTaskClass) == 72);

// Field order is the loader's; the reserved areas hold loader fields the module never touches.
struct TTaskObject {
  const TTaskClass* ClassRef;
  uint8_t LoaderFields1[88];
  uint8_t Cancelled; // non-zero: the loader wants the running operation to stop
  uint8_t LoaderFields2[39];
  GUID DeviceId;             // the device the task addresses
  TBaseDllObj* DriverObject; // written by the dispatcher at the start of each call
};
static_assert(offsetof(TTaskObject, ClassRef) == 0);
static_assert(offsetof(TTaskObject, Cancelled) == 96);
static_assert(offsetof(TTaskObject, DeviceId) == 136);
static_assert(offsetof(TTaskObject, DriverObject) == 152);
static_assert(sizeof(TTaskObject) == 160);

// Exact comparison: a class name that differs only in letter case names no task.
[[nodiscard]] inline bool IsTaskClassName(std::string_view name) {
  return name == kInternalTaskClassName || name == kTaskThreadClassName;
}

[[nodiscard]] inline bool IsTaskObject(const TTaskObject* object) {
  return object && object->ClassRef && object->ClassRef->ClassName &&
         IsTaskClassName(object->ClassRef->ClassName);
}

// The task's keep-alive operation; a class without one does nothing.
inline void CallTaskKeepAlive(TTaskObject* task) {
  if (TTaskOperation keep_alive = task->ClassRef->VirtualTable[kTaskKeepAliveSlot])
    keep_alive(task);
}

} // namespace plu

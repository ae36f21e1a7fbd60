// The loader's task objects: a class record with the given class name, the device the task
// addresses, a cancel flag and a counted keep-alive operation.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "loader/export.h"
#include "plu/task.h"

namespace plu::loader {

class TaskObject {
public:
  PLU_LOADER_API TaskObject(std::string_view class_name, const GUID& device_id);
  TaskObject(const TaskObject&) = delete;
  TaskObject& operator=(const TaskObject&) = delete;

  // What the module receives as the call's context.
  [[nodiscard]] TTaskObject* get() { return &object_; }
  [[nodiscard]] int keepAliveCount() const { return keep_alive_.load(); }
  void setCancelled(bool cancelled) { object_.Cancelled = cancelled ? 1 : 0; }
  [[nodiscard]] const std::string& className() const { return class_name_; }

private:
  static void keepAlive(TTaskObject* self);

  std::string class_name_;
  TTaskClass class_{};
  TTaskObject object_{};
  std::atomic<int> keep_alive_{0};
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", braces optional; false when the text is no GUID.
[[nodiscard]] PLU_LOADER_API bool parseGuid(std::string_view text, GUID& out);
[[nodiscard]] PLU_LOADER_API std::string guidToText(const GUID& id);

} // namespace plu::loader

// What the port manager needs of its owning device: the transport settings by name, the module
// folder, and the keep-alive and cancel flag of the call's task. The device implements it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plu {

class PortOwner {
public:
  virtual ~PortOwner() = default;

  // A missing setting reads as empty text, 0 or false. An integer setting whose text is no
  // number raises the device's conversion failure.
  [[nodiscard]] virtual std::string GetParamText(std::string_view name) const = 0;
  [[nodiscard]] virtual int32_t GetParamAsInteger(std::string_view name) const = 0;
  [[nodiscard]] virtual bool GetParamAsBoolean(std::string_view name) const = 0;
  // Ends in "/".
  [[nodiscard]] virtual std::string GetModuleDir() const = 0;
  // The running task's keep-alive, at most once every 1000 ms; nothing without a task.
  virtual void KeepAlive() = 0;
  // The task's cancel flag; false without a task.
  [[nodiscard]] virtual bool IsCancelled() const = 0;
};

} // namespace plu

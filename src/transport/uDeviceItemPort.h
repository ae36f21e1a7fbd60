// A registry device as the port manager's owner: its settings, module folder and task.
#pragma once

#include "src/transport/uPortDevice.h"

namespace plu {

class TDeviceItem;

class DeviceItemPort final : public PortOwner {
public:
  explicit DeviceItemPort(TDeviceItem& device) : device_(device) {}

  [[nodiscard]] std::string GetParamText(std::string_view name) const override;
  [[nodiscard]] int32_t GetParamAsInteger(std::string_view name) const override;
  [[nodiscard]] bool GetParamAsBoolean(std::string_view name) const override;
  [[nodiscard]] std::string GetModuleDir() const override;
  void KeepAlive() override;
  [[nodiscard]] bool IsCancelled() const override;

private:
  TDeviceItem& device_;
};

} // namespace plu

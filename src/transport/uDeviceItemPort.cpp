// A registry device as the port manager's owner.
#include "src/transport/uDeviceItemPort.h"

#include "src/registry/teDeviceItem.h"

namespace plu {

// Passes each request of the port manager straight on to the registry device, keeping nothing and
// converting nothing itself. The device is held by reference, so it must outlive this object.
std::string DeviceItemPort::GetParamText(std::string_view name) const {
  return device_.GetParamText(name);
}

int32_t DeviceItemPort::GetParamAsInteger(std::string_view name) const {
  return device_.GetParamAsInteger(name);
}

bool DeviceItemPort::GetParamAsBoolean(std::string_view name) const {
  return device_.GetParamAsBoolean(name);
}

std::string DeviceItemPort::GetModuleDir() const {
  return device_.GetModuleDir();
}

void DeviceItemPort::KeepAlive() {
  device_.KeepAlive();
}

bool DeviceItemPort::IsCancelled() const {
  return device_.IsCancelled();
}

} // namespace plu

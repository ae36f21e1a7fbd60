// A registry device as the port manager's owner.
#include "src/transport/uDeviceItemPort.h"

#include "src/registry/teDeviceItem.h"

namespace plu {

std::string TDeviceItemPort::GetParamText(std::string_view name) const {
  return device_.GetParamText(name);
}

int32_t TDeviceItemPort::GetParamAsInteger(std::string_view name) const {
  return device_.GetParamAsInteger(name);
}

bool TDeviceItemPort::GetParamAsBoolean(std::string_view name) const {
  return device_.GetParamAsBoolean(name);
}

std::string TDeviceItemPort::GetModuleDir() const {
  return device_.GetModuleDir();
}

void TDeviceItemPort::KeepAlive() {
  device_.KeepAlive();
}

bool TDeviceItemPort::IsCancelled() const {
  return device_.IsCancelled();
}

} // namespace plu

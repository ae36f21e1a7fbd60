// A device's settings document: writing one device as a document of its own and loading a
// device from a document or from an element of a larger one, in the current and the older form.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "src/base/kvXmlUtils.h"
#include "src/registry/tePropList.h"

namespace plu {

// False when the part below Element holds a "ComPort" or "Дополнительно" element that has
// child nodes (the older form).
[[nodiscard]] bool IsCurrentDeviceXml(const XmlNode& element);

// Name-value lines: the line Name=Value replaces the line whose name part equals Name without
// regard to case, or is appended. Lines are found by their folded names, so that a long list
// costs linear time.
class NameValueLines {
public:
  void SetNameValue(std::string_view name, std::string_view value);
  [[nodiscard]] const NameValueList& Lines() const { return lines_; }

private:
  NameValueList lines_;
  std::unordered_map<std::string, size_t> positions_;
};

} // namespace plu

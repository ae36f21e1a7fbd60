// Document helpers of the framework: making DOM documents, a new document with its declaration
// and root, attributes with a default, and the two spellings of the access-point names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/result.h"
#include "platform/xml/document.h"
#include "src/base/kvErrors.h"

namespace plu {

using XmlDocument = platform::xml::Document;
using XmlNode = platform::xml::Node;
using XmlNodeList = platform::xml::NodeList;

// A failure of the DOM itself (a class that cannot be made, a node of the wrong kind, a bad
// XPath expression): the automation error its late-bound caller receives.
class EOleException : public Exception {
public:
  EOleException(int32_t code, const std::string& message) : Exception(message), ErrorCode(code) {}
  int32_t ErrorCode;
};

[[noreturn]] void RaiseXmlError(const platform::Error& error);
inline void XmlCheck(const platform::Result<void>& r) {
  if (!r) RaiseXmlError(r.error());
}
template <class T> T XmlCheck(platform::Result<T> r) {
  if (!r) RaiseXmlError(r.error());
  return std::move(r).value();
}

// A new document object of "Msxml2.DOMDocument", else "MSXML.DOMDocument", selecting by XPath.
// Our own DOM classes are registered on first use when neither name is known.
void CreateXmlDocument(platform::automation::Variant& Doc);
[[nodiscard]] XmlDocument CreateXmlDocument();

// Declaration: the data of the "xml" instruction put first; both texts may be empty.
void NewXmlDocument(std::string_view RootName, std::string_view Declaration,
                    platform::automation::Variant& Doc);
[[nodiscard]] XmlDocument NewXmlDocument(std::string_view RootName, std::string_view Declaration);

// Default when there is no node or no such attribute; an empty attribute gives empty text.
[[nodiscard]] std::string GetAttributeDef(const XmlNode& Node, std::string_view Name,
                                          std::string_view Default);
[[nodiscard]] std::string GetAttributeDef(const VARIANT& Node, std::string_view Name,
                                          std::string_view Default);

// Mode 0: the spellings with the letter Ч become the framework's spellings with the digit 4;
// mode 1 the reverse; any other mode changes nothing.
void ConvertAccessPointTags(std::string& S, uint8_t Mode);

} // namespace plu

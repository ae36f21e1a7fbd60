// Settings XML as a text or as a DOM object.
#include "src/registry/teXmlSource.h"

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvUtils.h"

namespace plu {
namespace {

// Both text entry points share this helper, which edits the caller's string in place and parses it
// without looking at the outcome. ParseXmlText then checks the parse error, while
// ParseXmlTextLenient hands the document back as it is.
XmlDocument load(std::string& text, bool strip_crlf) {
  if (strip_crlf) text = ReplaceAll(text, "\r\n", "", true);
  ConvertAccessPointTags(text, 0);
  XmlDocument doc = CreateXmlDocument();
  doc.loadXml(text);
  return doc;
}

} // namespace

std::optional<std::string> XmlTextOf(const VARIANT& xml) {
  const VARIANT& v = platform::automation::variantDeref(xml);
  if (v.vt == VT_BSTR) return platform::automation::bstrToUtf8(v.bstrVal);
  if (v.vt == (VT_BSTR | VT_BYREF))
    return v.pbstrVal ? platform::automation::bstrToUtf8(*v.pbstrVal) : std::string();
  return std::nullopt;
}

XmlNode XmlNodeOf(const VARIANT& xml) {
  return platform::xml::nodeFromVariant(xml);
}

XmlDocument ParseXmlText(std::string text, bool strip_crlf, std::string* converted) {
  XmlDocument doc = load(text, strip_crlf);
  if (doc.parseError().errorCode != 0) RaiseErrorText(doc.parseError().reason);
  // The string was already edited by reference in load, so this hands over the converted form, and
  // only once the parse has succeeded.
  if (converted) *converted = std::move(text);
  return doc;
}

XmlDocument ParseXmlTextLenient(std::string text) {
  return load(text, false);
}

} // namespace plu

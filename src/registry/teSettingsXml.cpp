// Settings documents of the device list and the colour settings.
#include "src/registry/teSettingsXml.h"

#include "platform/automation/bstr.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/convert.h"
#include "platform/xml/dom_object.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvTypes.h"
#include "src/base/kvXmlTags.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teXmlSource.h"

namespace plu {
namespace {

// Loads and produces the XML settings of the device list, and keeps one set of colours for the
// whole module. Loading accepts XML text or a node, remembers the source text and hands each
// device element to the list's loader; producing returns one device's document or a list of them
// all. The order of the attributes here fixes the index of each colour in ColorSettings.
constexpr int32_t kColorAttrs[kColorCount] = {taColorForm, taColorBody,   taColorButton,
                                              taColorEdit, taColorBorder, taColorFont};

} // namespace

// All entries are 0 until LoadColors has accepted a node; afterwards -1 stands for a colour that
// was absent or not a decimal number.
std::array<int32_t, kColorCount>& ColorSettings() {
  static std::array<int32_t, kColorCount> colors{};
  return colors;
}

void LoadColors(const VARIANT& xml) {
  // Colours are taken from a node only; XML passed as text leaves the current ones unchanged.
  if (XmlTextOf(xml)) return;
  XmlNode node = XmlNodeOf(xml);
  if (!node) return;
  // The leading "//" searches from the document's root, whichever node was passed in. Without such
  // an item every colour becomes -1.
  XmlNode item = XmlCheck(node.selectSingleNode("//" + GetNodeName(tnColorItem)));
  auto& colors = ColorSettings();
  for (int i = 0; i < kColorCount; ++i) {
    colors[i] = -1;
    if (item)
      colors[i] = platform::text::tryDecimalStrToInt(GetTagAttribute(item, kColorAttrs[i], ""))
                      .value_or(-1);
  }
}

int32_t TDevicesList::LoadSettingsXml(const VARIANT& xml) {
  XmlNode scope;
  std::string converted;
  if (auto text = XmlTextOf(xml)) {
    XmlDocument doc = ParseXmlText(*text, true, &converted);
    // Text replaces SettingsText only when its root is the system element, but its devices are
    // loaded in either case. A node replaces it whatever its name.
    if (platform::text::equalsNoCase(doc.documentElement().nodeName(), GetNodeName(tnSystem)))
      SettingsText = converted;
    scope = doc.node();
  } else if (XmlNode node = XmlNodeOf(xml)) {
    auto doc = platform::xml::documentFromVariant(xml);
    SettingsText = node.isDocument() && doc ? doc->xml() : node.xml();
    scope = node;
  } else {
    return 0;
  }
  // Reached only with a usable source, so other input returns 0 and leaves the catalogue as it
  // was.
  FreeCatalogue();
  for (const XmlNode& element : scope.getElementsByTagName(GetNodeName(tnDevice))) {
    // Null when no device has this code; it is passed on to loadDevice all the same.
    TDeviceItem* device = FindDeviceById(StrToGlobalId(GetTagAttribute(element, taCode, "")));
    (void)loadDevice(device, platform::xml::toVariant(element), false);
  }
  return 0;
}

int32_t TDevicesList::GetSettingsXml(const VARIANT& key, Variant& result) const {
  // Set first, so that a key naming an unknown device leaves Null beside the error code.
  result = Variant::null();
  const VARIANT& k = platform::automation::variantDeref(key);
  if (k.vt == VT_BSTR && VarIsGlobalId(k)) {
    const TDeviceItem* device = FindDeviceById(StrToGlobalId(*XmlTextOf(k)));
    if (!device) return kResultNoDevice;
    result = device->GetDeviceXmlDocument();
    return 0;
  }
  // A name is recognised only as a narrow string. A BSTR that is not an Id falls through to the
  // full list, as does an empty key.
  if (k.vt == VT_STRING && k.strVal && k.strVal[0] != '\0') {
    const TDeviceItem* device =
        FindDeviceByName(platform::text::ansiToUtf8(platform::automation::ansiView(k.strVal)));
    if (!device) return kResultNoDevice;
    result = device->GetDeviceXmlDocument();
    return 0;
  }
  XmlDocument doc = NewXmlDocument("EquList", XmlDeclarationText());
  XmlNode root = doc.documentElement();
  for (int32_t i = 0; i < Count(); ++i) {
    // The root element is cloned with its whole subtree, so the device's own document keeps its
    // content. A device that yields no document is left out.
    auto device_doc = platform::xml::documentFromVariant(GetDevice(i)->GetDeviceXmlDocument());
    if (device_doc) (void)XmlCheck(root.appendChild(device_doc->documentElement().cloneNode(true)));
  }
  result = platform::xml::toVariant(doc);
  return 0;
}

} // namespace plu

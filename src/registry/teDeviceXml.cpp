// A device's settings document, written and read.
#include "src/registry/teDeviceXml.h"

#include "platform/text/case.h"
#include "platform/text/variant_convert.h"
#include "platform/xml/dom_object.h"
#include "src/base/kvErrors.h"
#include "src/base/kvTypes.h"
#include "src/base/kvXmlTags.h"
#include "src/base/teCatalogue.h"
#include "src/registry/teDeviceItem.h"
#include "src/registry/teDevicesList.h"
#include "src/registry/teXmlSource.h"

namespace plu {
namespace {

namespace text = platform::text;

// An attribute of the older form, which has no default: an absent one is the run-time's
// conversion failure of Null into text.
std::string requiredAttribute(const XmlNode& element, std::string_view name) {
  if (auto value = element.getAttribute(name)) return *value;
  auto failure = text::varToText(Variant::null());
  throw Exception(failure ? std::string() : failure.error().message);
}

// Name-value lines of the older form's items below Element.
TNameValueList olderFormItems(const XmlNode& element, std::string_view path) {
  TNameValueList lines;
  for (const XmlNode& item : XmlCheck(element.selectNodes(path)))
    SetNameValue(lines, requiredAttribute(item, "Имя"), requiredAttribute(item, "Зна4ение"));
  return lines;
}

// Parameters the device does not define take their definition from the catalogue's model.
void completeFromCatalogue(TDeviceItem& device, const GUID& model_id) {
  const TDevicesList* list = device.GetDevicesList();
  if (!list || !list->Catalogue()) return;
  const TModelItem* model = FindModelByGuid(*list->Catalogue(), model_id);
  if (!model || !model->Children) return;
  for (int32_t i = 0; i < device.Params.Count(); ++i) {
    TPropItem& item = *device.Params.GetItem(i);
    if (!item.Def().TypeName.empty()) continue;
    const TParameterItem* p = FindParameter(model->Parameters(), item.Def().Name);
    if (!p) continue;
    TPropDef& def = item.EditDef();
    def.Caption = p->FParamDescription;
    def.TypeName = p->FParamType;
    def.ReadOnly = static_cast<uint8_t>(p->FParamReadOnly);
    def.Default = p->FParamDefault;
    def.Description = CutText(p->FParamHint, kPropTextWidth);
  }
}

} // namespace

bool IsCurrentDeviceXml(const XmlNode& element) {
  auto older = XmlCheck(element.selectNodes(".//ComPort[node()] | .//Дополнительно[node()]"));
  return older.empty();
}

void SetNameValue(TNameValueList& strings, std::string_view name, std::string_view value) {
  std::string line = std::string(name) + "=" + std::string(value);
  for (std::string& existing : strings) {
    if (text::equalsNoCase(NameOfLine(existing), name)) {
      existing = std::move(line);
      return;
    }
  }
  strings.push_back(std::move(line));
}

Variant TDeviceItem::GetDeviceXmlDocument() const {
  const GUID model_id = ModelId();
  XmlDocument doc = NewXmlDocument(GetNodeName(tnDevice), XmlDeclarationText());
  XmlNode root = doc.documentElement();
  SetTagAttributes(root, {taCode, taModelCode, taName, taAccessPointCode},
                   {GlobalIdToStr(Id), GlobalIdToStr(model_id), Name, ""});
  TNameValueList lines;
  for (int32_t i = 0; i < Params.Count(); ++i)
    SetNameValue(lines, Params.GetItem(i)->Def().Name, Params.GetItem(i)->Value);
  XmlNode params = CreateTagElement(doc, tnParameters);
  for (const std::string& line : lines) {
    XmlNode p = CreateTagElement(doc, tnParameter);
    SetTagAttributes(p, {taIdentifier, taValue}, {NameOfLine(line), ValueOfLine(line)});
    (void)XmlCheck(params.appendChild(p));
  }
  (void)XmlCheck(root.appendChild(params));
  return platform::xml::toVariant(doc);
}

int32_t TDeviceItem::LoadDeviceXml(const VARIANT& xml) {
  XmlNode root;
  if (auto t = XmlTextOf(xml))
    root = ParseXmlText(*t, true).documentElement();
  else if (XmlNode node = XmlNodeOf(xml))
    root = node;
  else
    return 0;
  if (!root) return 0;
  if (!text::equalsNoCase(root.nodeName(), GetNodeName(tnDevice)))
    root = SelectTagNode(root, tnAllDevices, "");
  if (!root || root.nodeType() != platform::xml::NodeType::Element) return 0;

  if (IsCurrentDeviceXml(root)) {
    Id = StrToGlobalId(GetTagAttribute(root, taCode, ""));
    Name = GetTagAttribute(root, taName, "");
    const GUID model_id = StrToGlobalId(GetTagAttribute(root, taModelCode, ""));
    TNameValueList lines;
    for (const XmlNode& p : SelectTagNodes(root, tnChildParameters, "", ""))
      SetNameValue(lines, GetTagAttribute(p, taIdentifier, ""), GetTagAttribute(p, taValue, ""));
    (void)CheckParams(&lines);
    Params.ApplyValues(lines);
    completeFromCatalogue(*this, model_id);
  } else {
    Id = StrToGlobalId(requiredAttribute(root, "Код"));
    Name = requiredAttribute(root, "Описание");
    // Items of this device's own element only, so that no device takes another's.
    TNameValueList lines = olderFormItems(root, ".//Параметры/Дополнительно/Item");
    TNameValueList port_lines = olderFormItems(root, ".//Параметры/ComPort/Item");
    (void)CheckParams(&port_lines);
    Params.ApplyValues(lines);
  }
  return AfterLoadXml();
}

} // namespace plu

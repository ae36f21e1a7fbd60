// A device's settings document, written and read.
#include "src/registry/teDeviceXml.h"

#include <vector>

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
NameValueList olderFormItems(const XmlNode& element, std::string_view path) {
  NameValueLines lines;
  for (const XmlNode& item : XmlCheck(element.selectNodes(path)))
    lines.SetNameValue(requiredAttribute(item, "Имя"), requiredAttribute(item, "Зна4ение"));
  return lines.Lines();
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
    PropDef& def = item.EditDef();
    def.Caption = p->FParamDescription;
    def.TypeName = p->FParamType;
    def.ReadOnly = static_cast<uint8_t>(p->FParamReadOnly);
    def.Default = p->FParamDefault;
    def.Description = CutText(p->FParamHint, kPropTextWidth);
  }
}

} // namespace

bool IsCurrentDeviceXml(const XmlNode& element) {
  // A walk below the element rather than a path query: this runs for every device of a
  // settings document.
  std::vector<XmlNode> pending;
  for (XmlNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
    pending.push_back(child);
  while (!pending.empty()) {
    const XmlNode node = std::move(pending.back());
    pending.pop_back();
    if (node.nodeType() != platform::xml::NodeType::Element) continue;
    const XmlNode first = node.firstChild();
    if (first.isNull()) continue;
    const std::string name = node.nodeName();
    if (name == "ComPort" || name == "Дополнительно") return false;
    for (XmlNode child = first; !child.isNull(); child = child.nextSibling())
      pending.push_back(child);
  }
  return true;
}

void NameValueLines::SetNameValue(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + "=" + std::string(value);
  if (auto at = positions_.find(text::foldCase(name)); at != positions_.end()) {
    lines_[at->second] = std::move(line);
    return;
  }
  // Keyed by the line's name part, which ends at the first "=" of a name that holds one.
  positions_.emplace(text::foldCase(NameOfLine(line)), lines_.size());
  lines_.push_back(std::move(line));
}

Variant TDeviceItem::GetDeviceXmlDocument() const {
  const GUID model_id = ModelId();
  XmlDocument doc = NewXmlDocument(GetNodeName(tnDevice), XmlDeclarationText());
  XmlNode root = doc.documentElement();
  SetTagAttributes(root, {taCode, taModelCode, taName, taAccessPointCode},
                   {GlobalIdToStr(Id), GlobalIdToStr(model_id), Name, ""});
  NameValueLines lines;
  for (int32_t i = 0; i < Params.Count(); ++i)
    lines.SetNameValue(Params.GetItem(i)->Def().Name, Params.GetItem(i)->Value);
  XmlNode params = CreateTagElement(doc, tnParameters);
  for (const std::string& line : lines.Lines()) {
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
    NameValueLines lines;
    // The children of "Параметры" named "Параметр", as the path "./Параметры/Параметр" selects.
    const std::string params_name = GetNodeName(tnParameters);
    const std::string param_name = GetNodeName(tnParameter);
    for (XmlNode params = root.firstChild(); !params.isNull(); params = params.nextSibling()) {
      if (params.nodeType() != platform::xml::NodeType::Element || params.nodeName() != params_name)
        continue;
      for (XmlNode p = params.firstChild(); !p.isNull(); p = p.nextSibling())
        if (p.nodeType() == platform::xml::NodeType::Element && p.nodeName() == param_name)
          lines.SetNameValue(GetTagAttribute(p, taIdentifier, ""), GetTagAttribute(p, taValue, ""));
    }
    (void)CheckParams(&lines.Lines());
    Params.ApplyValues(lines.Lines());
    completeFromCatalogue(*this, model_id);
  } else {
    Id = StrToGlobalId(requiredAttribute(root, "Код"));
    Name = requiredAttribute(root, "Описание");
    // Items of this device's own element only, so that no device takes another's.
    NameValueList lines = olderFormItems(root, ".//Параметры/Дополнительно/Item");
    NameValueList port_lines = olderFormItems(root, ".//Параметры/ComPort/Item");
    (void)CheckParams(&port_lines);
    Params.ApplyValues(lines);
  }
  return AfterLoadXml();
}

} // namespace plu

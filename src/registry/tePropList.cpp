// A device's typed parameters and their lists.
#include "src/registry/tePropList.h"

#include <algorithm>

#include "platform/text/case.h"
#include "platform/text/convert.h"
#include "platform/text/utf.h"
#include "src/base/kvUtils.h"

namespace plu {
namespace {

namespace text = platform::text;

} // namespace

std::string WithModuleSeparator(std::string_view s) {
  const std::string& separator = text::moduleFormatSettings().decimalSeparator;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '.' || c == ',')
      out += separator;
    else
      out += c;
  }
  return out;
}

void TPropItem::Assign(const TPropItem& source) {
  Name = source.Name;
  EnName = source.EnName;
  Caption = source.Caption;
  TypeName = source.TypeName;
  ReadOnly = source.ReadOnly;
  Default = source.Default;
  Description = source.Description;
  Value = source.Value;
}

std::string TPropItem::GetTypeText() const {
  return MapTypeName(TypeName);
}

Variant TPropItem::TextToVariant(std::string_view text) const {
  if (text::equalsNoCase(TypeName, "Integer")) {
    int32_t value = 0;
    if (auto v = text::tryStrToInt(text))
      value = *v;
    else if (auto d = text::tryStrToInt(Default))
      value = *d;
    return Variant::fromI4(value);
  }
  if (text::equalsNoCase(TypeName, "Double") || text::equalsNoCase(TypeName, "Число")) {
    double value = 0;
    if (auto v = text::tryStrToFloat(WithModuleSeparator(text)))
      value = *v;
    else if (auto d = text::tryStrToFloat(Default))
      value = *d;
    return Variant::fromR8(value);
  }
  if (text::equalsNoCase(TypeName, "Boolean")) {
    // "1" is what SetParamValue stores for True, so it must read back as True.
    return Variant::fromBool(text::equalsNoCase(text, "True") || text == "1");
  }
  return Variant::fromText(EscapeNewlines(text, false));
}

void TPropList::Assign(const TPropList& source) {
  if (&source == this) return;
  Clear();
  for (int32_t i = 0; i < source.Count(); ++i)
    Add()->Assign(*source.GetItem(i));
}

TPropItem* TPropList::GetItem(int32_t index) const {
  return static_cast<TPropItem*>(TCollection::GetItem(index));
}

TPropItem* TPropList::FindPropItem(std::string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TPropItem* item = GetItem(i);
    if (text::equalsNoCase(item->Name, name) || text::equalsNoCase(item->EnName, name)) return item;
  }
  return nullptr;
}

std::string TPropList::GetItemValue(std::string_view name) const {
  const TPropItem* item = FindPropItem(name);
  return item ? item->Value : std::string();
}

void TPropList::SetItemValue(std::string_view name, std::string_view text) {
  TPropItem* item = FindPropItem(name);
  if (!item) {
    item = Add();
    item->Name = name;
  }
  item->Value = text;
}

void TPropList::ApplyValues(std::span<const std::string> values) {
  for (const std::string& line : values)
    SetItemValue(NameOfLine(line), ValueOfLine(line));
}

TPropItem* TPropList::AddPropertyDef(const TPropInfoStruct& record) {
  TPropItem* item = FindPropItem(record.RuName);
  if (!item) item = Add();
  item->Name = record.RuName;
  item->EnName = record.EnName;
  item->Caption = record.Caption;
  item->TypeName = record.TypeName;
  item->ReadOnly = record.ReadOnly;
  item->Default = record.Default;
  item->Description = CutText(record.Description, kPropTextWidth);
  item->Value = item->Default;
  return item;
}

std::string MapTypeName(std::string_view type_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"Integer", "Число"}, {"Boolean", "Boolean"}, {"String", "Строка"}};
  for (const auto& [name, shown] : kTypes)
    if (text::equalsNoCase(type_name, name)) return std::string(shown);
  return {};
}

std::string_view NameOfLine(std::string_view line) {
  return line.substr(0, line.find('='));
}

std::string_view ValueOfLine(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

std::string CutText(std::string_view text, size_t count) {
  return text::utf8Length(text) <= count ? std::string(text) : text::utf8Substr(text, 0, count);
}

} // namespace plu

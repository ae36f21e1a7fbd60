// The framework's tag tables and the operations over them.
#include "src/base/kvXmlTags.h"

#include <array>
#include <functional>

#include "platform/xml/dom_object.h"

namespace plu {
namespace {

// Turns numeric ids into element names, XPath expressions and attribute names, then creates,
// selects and fills DOM nodes with them. An id passes through lookup, which finds the slot by
// position and then checks the id stored in it, so an entry must sit at its id minus the table's
// first id. The node operations take that text and hand the DOM's answer to XmlCheck, which throws
// on failure. Both tables are constant, so calls share no changing state.
constexpr std::array<TTagItem, 34> kNodeTags{{
    {0, "Параметр"},
    {1, "Устройство"},
    {2, "Система"},
    {3, "Решения"},
    {4, "Решение"},
    {5, "То4киДоступа"},
    {6, "То4каДоступа"},
    {7, "КлассыОборудования"},
    {8, "КлассОборудования"},
    {9, "Модель"},
    {10, "Параметры"},
    {11, "Оборудование"},
    {12, "ColorItem"},
    {13, "МодельИЭкземпляр"},
    {14, "/Система/Решения/Решение/То4киДоступа/То4каДоступа"},
    {15, "./Параметры/Параметр"},
    {16, "/Система/Оборудование/Устройство"},
    {17, "/Система/КлассыОборудования/КлассОборудования"},
    {18, "//Параметры/Параметр"},
    {19, "/Система/КлассыОборудования/КлассОборудования/Модель"},
    {20, "/Система"},
    {21, "/Система/Оборудование/Устройство/Параметры/Параметр"},
    {22, "/Система/Оборудование"},
    {23, "/Система/КлассыОборудования"},
    {24, "./То4киДоступа/То4каДоступа"},
    {25, "/Система/Решения/Решение"},
    {26, "/Система/Решения"},
    {27, "//Модель"},
    {28, "//Устройство"},
    {29, "/Система/КлассыОборудования/КлассОборудования%s/Модель"},
    {30, "/Система/Решения/Решение%s/То4киДоступа/То4каДоступа"},
    {31, "Author"},
    {32, "/Система/Author"},
    {33, "/Система/Решения/Решение/То4киДоступа"},
}};

// The vocabulary has no attribute 117; its slot holds no entry, so a lookup of 117 fails the
// id check like any slot that does not carry its id.
constexpr int32_t kNoEntry = -1;
// The slot is the id minus 100, so a new id goes at the end; one inserted in the middle would
// shift the later entries and make their lookups fail. Ids 122 and 129 share the text "-", so only
// the id tells them apart.
constexpr std::array<TTagItem, 31> kAttrTags{{
    {100, "Код"},
    {101, "Идентификатор"},
    {102, "Зна4ение"},
    {103, "Наименование"},
    {104, "Тип"},
    {105, "ФлагТолько4тение"},
    {106, "Зна4ениеПоУмол4анию"},
    {107, "Описание"},
    {108, "Версия"},
    {109, "КодМодели"},
    {110, "КодТо4киДоступа"},
    {111, "Порт"},
    {112, "ОбщийКаталог"},
    {113, "СерверСинхронизации"},
    {114, "ИмяМодуля"},
    {115, "Состояние"},
    {116, "Компьютер"},
    {kNoEntry, ""},
    {118, "Библиотека"},
    {119, "ИспользуетZQ"},
    {120, "ВерсияPLU"},
    {121, "Релиз"},
    {122, "-"},
    {123, "ColorForm"},
    {124, "ColorBody"},
    {125, "ColorButton"},
    {126, "ColorEdit"},
    {127, "ColorBorder"},
    {128, "ColorFont"},
    {129, "-"},
    {130, "Preference"},
}};

// With first 100 and 31 slots, id 118 reads slot 18 and returns its name, id 131 raises
// range_text, and id 117 finds kNoEntry in slot 17 and raises entry_text.
std::string lookup(std::span<const TTagItem> table, int32_t first, int32_t id,
                   std::string_view range_text, std::string_view entry_text) {
  // This test has to come before the indexing, which has no bounds check of its own.
  if (id < first || id >= first + static_cast<int32_t>(table.size())) RaiseErrorText(range_text);
  const TTagItem& item = table[static_cast<size_t>(id - first)];
  if (item.Id != id) RaiseErrorText(entry_text);
  return std::string(item.Name);
}

// The attribute values come as one kind or another; each is checked and set in turn.
void setAttributes(XmlNode& element, std::span<const int32_t> ids, size_t value_count,
                   const std::function<platform::Result<std::string>(size_t)>& value) {
  // The callbacks index the caller's values with i, so equal lengths are what keeps that index in
  // range.
  if (ids.size() != value_count)
    RaiseErrorText("Размерности массивов аттрибутов и значений не совпадают");
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string name = GetAttrName(ids[i]);
    // Each value is converted only when its turn comes, so a conversion that fails at index 2
    // leaves the attributes at 0 and 1 already set.
    XmlCheck(element.setAttribute(name, XmlCheck(value(i))));
  }
}

} // namespace

std::span<const TTagItem> NodeTagTable() {
  return kNodeTags;
}
std::span<const TTagItem> AttrTagTable() {
  return kAttrTags;
}

// Holds only the data of the instruction, the form NewXmlDocument takes as Declaration; the target
// "xml" is added there.
std::string XmlDeclarationText() {
  return "version=\"1.0\" encoding=\"UTF-16\"";
}

std::string GetNodeName(int32_t NodeId) {
  return lookup(kNodeTags, 0, NodeId, "Индекс имени узла за пределами границы.",
                "Нарушение индекса списка имени узлов");
}

std::string GetAttrName(int32_t AttrId) {
  return lookup(kAttrTags, 100, AttrId, "Индекс имени аттрибута за пределами границы.",
                "Нарушение индекса списка имени аттрибутов");
}

// Fits only ids whose text is a plain name; id 15, for example, holds a path, which cannot name an
// element.
XmlNode CreateTagElement(XmlDocument& Document, int32_t NodeId) {
  return XmlCheck(Document.createElement(GetNodeName(NodeId)));
}

std::string FormatTagPath(int32_t NodeId, std::string_view Suffix, std::string_view FormatArg) {
  // Suffix is joined after the formatting, so a percent sign in it is not taken for a placeholder.
  // For id 29, FormatArg "[1]" and Suffix "[2]" the path ends in "КлассОборудования[1]/Модель[2]".
  return FormatText(GetNodeName(NodeId), {FormatArg}) + std::string(Suffix);
}

XmlNodeList SelectTagNodes(const XmlNode& Node, int32_t NodeId, std::string_view Suffix,
                           std::string_view FormatArg) {
  return XmlCheck(Node.selectNodes(FormatTagPath(NodeId, Suffix, FormatArg)));
}

// The text is not formatted here, so the "%s" of ids 29 and 30 would reach XPath as it stands;
// those ids need SelectTagNodes.
XmlNode SelectTagNode(const XmlNode& Node, int32_t NodeId, std::string_view Suffix) {
  return XmlCheck(Node.selectSingleNode(GetNodeName(NodeId) + std::string(Suffix)));
}

void SetTagAttributes(XmlNode& Element, std::span<const int32_t> AttrIds,
                      std::span<const platform::automation::Variant> Values) {
  setAttributes(Element, AttrIds, Values.size(),
                [&](size_t i) { return platform::xml::variantToText(Values[i]); });
}

void SetTagAttributes(XmlNode& Element, std::span<const int32_t> AttrIds,
                      std::span<const std::string> Values) {
  // The values are text already; wrapping them as successful results lets them share the loop with
  // the variants, whose conversion can fail.
  setAttributes(Element, AttrIds, Values.size(),
                [&](size_t i) { return platform::Result<std::string>(Values[i]); });
}

void SetTagAttributes(XmlNode& Element, std::initializer_list<int32_t> AttrIds,
                      std::initializer_list<std::string_view> Values) {
  setAttributes(Element, AttrIds, Values.size(), [&](size_t i) {
    return platform::Result<std::string>(std::string(Values.begin()[i]));
  });
}

std::string GetTagAttribute(const XmlNode& Node, int32_t AttrId, std::string_view Default) {
  // GetAttributeDef makes the same null test, but by then GetAttrName would already have raised an
  // error for a bad id.
  if (Node.isNull()) return std::string(Default);
  return GetAttributeDef(Node, GetAttrName(AttrId), Default);
}

} // namespace plu

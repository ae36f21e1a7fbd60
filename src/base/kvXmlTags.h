// The framework's XML vocabulary: element names and XPath expressions, attribute names, each
// reached by a numeric id, and the operations that build and read documents through them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "src/base/kvXmlUtils.h"

namespace plu {

// One table entry; the name writes the letter Ч as the digit 4.
struct TTagItem {
  int32_t Id;
  std::string_view Name;
};

// Node ids (0..33) of the element names and paths the module reaches.
enum TagNodeId : int32_t {
  tnParameter = 0,        // "Параметр"
  tnDevice = 1,           // "Устройство"
  tnSystem = 2,           // "Система"
  tnAccessPoints = 5,     // "То4киДоступа"
  tnAccessPoint = 6,      // "То4каДоступа"
  tnEquipmentClasses = 7, // "КлассыОборудования"
  tnEquipmentClass = 8,   // "КлассОборудования"
  tnModel = 9,            // "Модель"
  tnParameters = 10,      // "Параметры"
  tnEquipment = 11,       // "Оборудование"
  tnColorItem = 12,       // "ColorItem"
  tnChildParameters = 15, // "./Параметры/Параметр"
  tnAllParameters = 18,   // "//Параметры/Параметр"
  tnAllModels = 27,       // "//Модель"
  tnAllDevices = 28,      // "//Устройство"
  tnClassModels = 29, // "/Система/КлассыОборудования/КлассОборудования%s/Модель"
};

// Attribute ids (100..130, no 117).
enum TagAttrId : int32_t {
  taCode = 100,               // "Код"
  taIdentifier = 101,         // "Идентификатор"
  taValue = 102,              // "Зна4ение"
  taName = 103,               // "Наименование"
  taType = 104,               // "Тип"
  taReadOnly = 105,           // "ФлагТолько4тение"
  taDefault = 106,            // "Зна4ениеПоУмол4анию"
  taDescription = 107,        // "Описание"
  taVersion = 108,            // "Версия"
  taModelCode = 109,          // "КодМодели"
  taAccessPointCode = 110,    // "КодТо4киДоступа"
  taState = 115,              // "Состояние"
  taLibrary = 118,            // "Библиотека"
  taUseZQ = 119,              // "ИспользуетZQ"
  taPluVersion = 120,         // "ВерсияPLU"
  taRelease = 121,            // "Релиз"
  taClassIdentifierKey = 122, // "-": filter key of the class's identifier
  taColorForm = 123,
  taColorBody = 124,
  taColorButton = 125,
  taColorEdit = 126,
  taColorBorder = 127,
  taColorFont = 128,
  taClassCodeKey = 129, // "-": filter key of the class's code
  taPreference = 130,
};

[[nodiscard]] std::span<const TTagItem> NodeTagTable();
// 31 slots for the ids 100..130; the slot of 117 carries no entry.
[[nodiscard]] std::span<const TTagItem> AttrTagTable();

// version="1.0" encoding="UTF-16"
[[nodiscard]] std::string XmlDeclarationText();

// Error 20000 for an id outside the table or a slot without the entry of that id.
[[nodiscard]] std::string GetNodeName(int32_t NodeId);
[[nodiscard]] std::string GetAttrName(int32_t AttrId);

// The path SelectTagNodes selects with: the node name with "%s" filled by FormatArg, then Suffix.
[[nodiscard]] std::string FormatTagPath(int32_t NodeId, std::string_view Suffix,
                                        std::string_view FormatArg);

[[nodiscard]] XmlNode CreateTagElement(XmlDocument& Document, int32_t NodeId);
[[nodiscard]] XmlNodeList SelectTagNodes(const XmlNode& Node, int32_t NodeId,
                                         std::string_view Suffix, std::string_view FormatArg);
[[nodiscard]] XmlNode SelectTagNode(const XmlNode& Node, int32_t NodeId, std::string_view Suffix);
// Sets the attributes in order; arrays of different lengths set none, a bad id stops there.
void SetTagAttributes(XmlNode& Element, std::span<const int32_t> AttrIds,
                      std::span<const platform::automation::Variant> Values);
void SetTagAttributes(XmlNode& Element, std::span<const int32_t> AttrIds,
                      std::span<const std::string> Values);
void SetTagAttributes(XmlNode& Element, std::initializer_list<int32_t> AttrIds,
                      std::initializer_list<std::string_view> Values);
// Default without any check when Node is null; else the attribute's text, Default when absent.
[[nodiscard]] std::string GetTagAttribute(const XmlNode& Node, int32_t AttrId,
                                          std::string_view Default);

} // namespace plu

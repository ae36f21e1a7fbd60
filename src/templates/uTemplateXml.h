// The receipt template reader: template XML, from a file or from the text itself, into the
// nested variant value [number, description, section table] that the registry keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/xml/document.h"

namespace plu {

// Column counts of the four tables of a template value (first index the column).
inline constexpr int32_t kSectionColumns = 4;
inline constexpr int32_t kRowGroupColumns = 5;
inline constexpr int32_t kColumnColumns = 12;
inline constexpr int32_t kFieldColumns = 9;

// A template file or text larger than this (16 MiB) holds no template: it is refused unread.
inline constexpr size_t kMaxTemplateBytes = size_t{16} << 20;

// Source names a file (relative names against the current folder) or is the XML text. Template
// becomes Empty when the document holds no Template element or the template has no sections.
// A negative Number is replaced by the template's Number attribute; any other is kept and goes
// into cell 0.
void LoadTemplateXml(std::string_view source, int32_t& number, std::string& description,
                     platform::automation::Variant& tmpl);

// An absent attribute reads as empty text; texts keep only what the system code page holds.
[[nodiscard]] std::string ReadAttrText(const platform::xml::Node& node, std::string_view name);
// Decimal integers only; anything else gives Default.
[[nodiscard]] int32_t ReadAttrInt(const platform::xml::Node& node, std::string_view name,
                                  int32_t fallback);
// True only for "True" in any letter case.
[[nodiscard]] bool ReadAttrBool(const platform::xml::Node& node, std::string_view name);
// The reader's error hook; the message goes nowhere.
void ReportTemplateError(std::string_view message);

} // namespace plu

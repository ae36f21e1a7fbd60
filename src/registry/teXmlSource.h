// The two shapes in which settings XML reaches the registry: a text to parse, or a DOM object.
#pragma once

#include <optional>
#include <string>

#include "plu/automation.h"
#include "src/base/kvXmlUtils.h"

namespace plu {

// The text of an automation string (by reference too); nullopt for any other value.
[[nodiscard]] std::optional<std::string> XmlTextOf(const VARIANT& xml);
// The DOM node an object value holds (document or element); a null node for anything else.
[[nodiscard]] XmlNode XmlNodeOf(const VARIANT& xml);
// The text with the access-point spellings converted (and CR LF pairs removed when asked) in a
// new document. A text that is not well-formed fails with error 20000 and the parser's message.
// Converted, when given, receives the text as it was parsed.
[[nodiscard]] XmlDocument ParseXmlText(std::string text, bool strip_crlf,
                                       std::string* converted = nullptr);
// As ParseXmlText, but a text that is not well-formed gives an empty document.
[[nodiscard]] XmlDocument ParseXmlTextLenient(std::string text);

} // namespace plu

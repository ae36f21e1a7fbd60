// platform/xml/char_refs.h -- values that hold characters XML 1.0 cannot carry (NUL, the C0
// controls but tab, CR and LF, U+FFFE, U+FFFF): written as character references, and read back
// to the same characters by this DOM's own loader, so that a document it writes always loads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plu::platform::xml::char_refs {

// libxml2 keeps texts as C strings: a NUL stands in the tree as the two bytes C0 80, which no
// parsed text holds (they are no UTF-8).
[[nodiscard]] std::string toTree(std::string_view value);
[[nodiscard]] std::string fromTree(std::string_view tree_text);

// Whether the value holds a character of those; where a character reference is no reference
// (comments, instructions, CDATA) such a character cannot be written.
[[nodiscard]] bool holdsForbidden(std::string_view value);

// Serialized text with those characters, which the tree can only hold as values, written as
// character references. Text without them comes back unchanged.
void writeAsReferences(std::string& serialized);

// Source text whose references to those characters, in markup and attribute values, are
// replaced by a stand-in that libxml2 accepts: a reference to a noncharacter that the text
// uses nowhere, followed by the four hex digits of the character. Nullopt: the text names none
// of them, and is parsed as it is.
struct StandIns {
  std::string text;
  std::string marker; // the noncharacter in UTF-8
};
[[nodiscard]] std::optional<StandIns> standInReferences(std::string_view source);

// A parsed text (attribute value or character data) with each stand-in turned back into the
// tree form of its character.
[[nodiscard]] std::string restoreStandIns(std::string_view tree_text, std::string_view marker);

} // namespace plu::platform::xml::char_refs

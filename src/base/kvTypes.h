// The framework's shared types: the object identifier GlobalId with its text form, and the records
// every root class carries.
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu {

using GlobalId = GUID;

// Empty text is the null GlobalId; anything but the braced 38-character form raises Exception
// with "Значение не является идентификатором объекта.".
[[nodiscard]] GlobalId StrToGlobalId(std::string_view text);
[[nodiscard]] GlobalId StrToGlobalId(std::u16string_view text);
// True for a text variant (automation or 8-bit string) that converts; never raises.
[[nodiscard]] bool VarIsGlobalId(const VARIANT& v);
// The braced form with upper-case digits.
[[nodiscard]] std::string GlobalIdToStr(const GlobalId& id);
[[nodiscard]] GlobalId NewGlobalId();
[[nodiscard]] bool SameGlobalId(const GlobalId& a, const GlobalId& b);

// Carried by each root class; nothing in the module reads or writes it.
struct TSD {
  uint8_t Data[16]{};
  std::u16string Text1;
  std::u16string Text2;
  std::u16string Text3;
};

// A notification for the host's event interface; ObjectId is a GlobalId in text form.
struct TDataEventStructure {
  std::u16string ObjectId;
  std::u16string Event;
  std::u16string Text;
  platform::automation::Variant Data;
};

} // namespace plu

// Type libraries described in code: the interfaces and classes a module offers, with their
// functions, handed out as ITypeLib / ITypeInfo objects.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/automation/export.h"
#include "plu/automation.h"

namespace plu::platform::automation {

struct DescribedFunction {
  std::string_view name; // UTF-8
  DISPID id;
  uint16_t invokeKind;
  int16_t paramCount;
};

struct DescribedType {
  std::string_view name;
  GUID guid;
  TypeKind kind;
  std::span<const DescribedFunction> functions;
};

struct DescribedLibrary {
  std::string_view name;
  std::string_view helpString;
  std::span<const DescribedType> types;
};

// The type information an object offers through IDispatch: one type of a library, or none.
struct InterfaceTypes {
  const DescribedLibrary* library;
  uint32_t index;
};
inline constexpr InterfaceTypes kNoTypeInfo{nullptr, 0};
[[nodiscard]] inline uint32_t typeInfoCount(const InterfaceTypes& types) {
  return types.library ? 1 : 0;
}

// The library as an object of its own: it copies the description, so it and its type
// information outlive the module that described them.
[[nodiscard]] PLU_AUTOMATION_API HRESULT makeTypeLibrary(const DescribedLibrary& library_desc,
                                                         ITypeLib** out);
// The type information of the library's type at index; DISP_E_BADINDEX past its last type.
[[nodiscard]] PLU_AUTOMATION_API HRESULT makeTypeInfo(const DescribedLibrary& library_desc,
                                                      uint32_t index, ITypeInfo** out);

} // namespace plu::platform::automation

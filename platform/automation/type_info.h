// Type libraries described in code: the interfaces and classes a module offers, with their
// functions, handed out as ITypeLib / ITypeInfo objects.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "plu/automation.h"

namespace plu::platform::automation {

struct FunctionSpec {
  std::string_view name; // UTF-8
  DISPID id;
  uint16_t invokeKind;
  int16_t paramCount;
};

struct TypeSpec {
  std::string_view name;
  GUID guid;
  TypeKind kind;
  std::span<const FunctionSpec> functions;
};

struct TypeLibrarySpec {
  std::string_view name;
  std::string_view helpString;
  std::span<const TypeSpec> types;
};

// The type information an object offers through IDispatch: one type of a library, or none.
struct InterfaceTypeSpec {
  const TypeLibrarySpec* library;
  uint32_t index;
};
inline constexpr InterfaceTypeSpec kNoTypeInfo{nullptr, 0};
[[nodiscard]] inline uint32_t typeInfoCount(const InterfaceTypeSpec& types) {
  return types.library ? 1 : 0;
}

// The library as an object of its own: it copies the description, so it and its type
// information outlive the module that described them.
[[nodiscard]] HRESULT makeTypeLibrary(const TypeLibrarySpec& spec, ITypeLib** out);
// The type information of the library's type at index; DISP_E_BADINDEX past its last type.
[[nodiscard]] HRESULT makeTypeInfo(const TypeLibrarySpec& spec, uint32_t index, ITypeInfo** out);

} // namespace plu::platform::automation

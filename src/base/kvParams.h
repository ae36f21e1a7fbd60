// Operations of the call block on the boundary record: its own 50-value store or the caller's
// argument block, the values, the error fields.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "plu/params.h"

namespace plu {

using platform::automation::Variant;

// A block the module makes itself: no store, empty texts, destroyed through its class.
[[nodiscard]] TParams* CreateParams();
// Destroys a block through its own class (the loader's blocks through the loader's).
void DestroyParams(TParams* block);

struct ParamsDeleter {
  void operator()(TParams* p) const { DestroyParams(p); }
};
using ParamsPtr = std::unique_ptr<TParams, ParamsDeleter>;

namespace params {

// Makes an own 50-value store when the block has none.
void AllocateStore(TParams& block);
// The caller's argument block becomes the store; OwnsStore is not changed.
void AttachDispParams(TParams& block, DISPPARAMS* store);
[[nodiscard]] int32_t Count(const TParams& block);
// Capacity of the store: 50 for an own store, the caller's count for an attached one.
[[nodiscard]] int32_t Capacity(const TParams& block);
[[nodiscard]] Variant GetItem(const TParams& block, int32_t index);
// How a by-reference argument of a type that cannot take a value fails.
enum class TypeFailure { Coded, Plain };
// Writes into the own store, or through the caller's reference of an attached one; an argument
// passed by value takes nothing.
void SetItem(TParams& block, int32_t index, const VARIANT& value,
             TypeFailure failure = TypeFailure::Coded);
void Add(TParams& block, const VARIANT& value);
void Clear(TParams& block);
void SetErrorCode(TParams& block, int32_t code);
void SetError(TParams& block, const std::exception& e);

// The member name: 8-bit text of the block, read and written as UTF-8 inside the module.
[[nodiscard]] std::string GetName(const TParams& block);
void SetName(TParams& block, std::string_view utf8);
// The raw 8-bit bytes, compared exactly with the reserved commands.
[[nodiscard]] std::string_view GetNameBytes(const TParams& block);

} // namespace params
} // namespace plu

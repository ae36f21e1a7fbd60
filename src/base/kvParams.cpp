// The call block's store, values and error fields.
#include "src/base/kvParams.h"

#include "platform/automation/bstr.h"
#include "platform/text/codepage.h"
#include "platform/text/variant_convert.h"
#include "src/base/kvErrors.h"

namespace plu {
namespace params {
namespace {

using namespace platform::automation;

// Keeps the argument list, result and error fields of a call block. The store is either an own
// array in list order or the caller's DISPPARAMS, which holds its arguments last first; slot hides
// that difference from GetItem, SetItem and SetError. OwnsStore decides who frees the store and
// how SetItem writes: a plain copy into an own store, a converted write through the reference in
// an attached one. CreateParams and DestroyParams frame a block's life, and destruction goes
// through the block's ClassRef so that the module that made it frees it.
void destroyOwnBlock(TParams* block);
// CreateParams puts this address into ClassRef, which is how DestroyParams finds destroyOwnBlock.
constexpr TParamsClass kModuleParamsClass{&destroyOwnBlock};

// An attached store belongs to the caller and is left untouched. For an own store all 50 slots are
// cleared, not just the first cArgs, which works because AllocateStore initialized each of them.
void releaseOwnStore(TParams& block) {
  if (!block.Store || !block.OwnsStore) return;
  for (int32_t i = 0; i < kParamsStoreCapacity; ++i)
    variantClear(block.Store->rgvarg[i]);
  delete[] block.Store->rgvarg;
  delete block.Store;
  block.Store = nullptr;
}

// The chained block goes through DestroyParams, not straight to this function, because its class
// may differ. Next is emptied before that call, so the block never points at a destroyed one.
void destroyOwnBlock(TParams* block) {
  if (!block) return;
  if (block->Next) DestroyParams(std::exchange(block->Next, nullptr));
  releaseOwnStore(*block);
  ansiFree(block->Name);
  variantClear(block->ErrorSource);
  variantClear(block->ErrorDescription);
  delete block;
}

// Maps a list index to its place. With three attached arguments, index 0 is rgvarg[2] and index 2
// is rgvarg[0]. The caller must have checked that the store exists and the index is below Count.
VARIANT& slot(const TParams& block, int32_t index) {
  const DISPPARAMS& s = *block.Store;
  return block.OwnsStore ? s.rgvarg[index] : s.rgvarg[static_cast<int32_t>(s.cArgs) - 1 - index];
}

void setText(VARIANT& field, std::string_view utf8) {
  Variant v = Variant::fromText(utf8);
  variantCopy(field, v);
}

// Turns a failed conversion into an exception, so writeThrough stops before it touches the
// caller's variable.
template <class T> T unwrap(platform::Result<T> r) {
  if (!r) throw Exception(r.error().message);
  return std::move(r).value();
}

// Writes a value through the caller's by-reference argument, converted to the argument's type.
void writeThrough(VARIANT& target, const VARIANT& value, TypeFailure failure) {
  if (!(target.vt & VT_BYREF) || !target.byref) return; // a by-value argument takes no result
  switch (target.vt & ~VT_BYREF) {
  case VT_I4:
    *target.plVal = unwrap(platform::text::varToInt32(value));
    break;
  case VT_R8:
    *target.pdblVal = unwrap(platform::text::varToDouble(value));
    break;
  case VT_BSTR: {
    // The new text is made before the old one is freed: if the conversion throws, the caller's
    // string is still intact.
    BSTR fresh = bstrFromUtf8(unwrap(platform::text::varToText(value)));
    bstrFree(*target.pbstrVal);
    *target.pbstrVal = fresh;
    break;
  }
  // A referenced variant takes the value with its own type, so nothing is converted here.
  case VT_VARIANT:
    variantCopy(*target.pvarVal, value);
    break;
  default:
    if (failure == TypeFailure::Plain) throw Exception("Неподдерживаемый тип параметра.");
    RaiseErrorText("Неподдерживаемый тип параметра.");
  }
}

} // namespace

void AllocateStore(TParams& block) {
  if (block.Store) return;
  auto* store = new DISPPARAMS{};
  store->rgvarg = new VARIANT[kParamsStoreCapacity];
  for (int32_t i = 0; i < kParamsStoreCapacity; ++i)
    variantInit(store->rgvarg[i]);
  block.Store = store;
  block.OwnsStore = 1;
}

void AttachDispParams(TParams& block, DISPPARAMS* store) {
  block.Store = store;
}

int32_t Count(const TParams& block) {
  return block.Store ? static_cast<int32_t>(block.Store->cArgs) : 0;
}

int32_t Capacity(const TParams& block) {
  if (!block.Store) return 0;
  return block.OwnsStore ? kParamsStoreCapacity : static_cast<int32_t>(block.Store->cArgs);
}

Variant GetItem(const TParams& block, int32_t index) {
  const int32_t count = Count(block);
  // Without a store the count is 0, so every index fails here and slot never reaches a null Store.
  if (index < 0 || index >= count)
    RaiseErrorText(FormatText("Неверный индекс (Get) Index=%d Count=%d", {index, count}));
  return Variant(slot(block, index));
}

void SetItem(TParams& block, int32_t index, const VARIANT& value, TypeFailure failure) {
  const int32_t count = Count(block);
  if (index < 0 || index >= count)
    RaiseErrorText(FormatText("Неверный индекс (Set) Index=%d Count=%d", {index, count}));
  if (block.OwnsStore)
    variantCopy(slot(block, index), value);
  else
    writeThrough(slot(block, index), value, failure);
}

void Add(TParams& block, const VARIANT& value) {
  if (!block.Store || !block.OwnsStore) {
    // The caller's array has the length the caller gave it: nothing is appended past it.
    RaiseErrorText("TParams - превышена емкость хранилища данных.");
  }
  if (Count(block) >= kParamsStoreCapacity)
    throw Exception("TParams - превышена емкость хранилища данных.");
  // cArgs is both the count and the next free slot: with 3 values the new one goes to rgvarg[3]
  // and becomes item 3.
  variantCopy(block.Store->rgvarg[block.Store->cArgs], value);
  ++block.Store->cArgs;
}

// The flag follows the code: 0 clears it, and any other value, negative ones included, sets it.
void SetErrorCode(TParams& block, int32_t code) {
  block.ErrorCode = code;
  block.ErrorFlag = code != 0;
}

void Clear(TParams& block) {
  block.Result = nullptr;
  block.ErrorFlag = 0;
  setText(block.ErrorSource, "");
  setText(block.ErrorDescription, "Очищено Clear");
  SetErrorCode(block, 0);
  if (block.Store) {
    for (uint32_t i = 0; i < block.Store->cArgs; ++i)
      variantClear(block.Store->rgvarg[i]);
    block.Store->cArgs = 0;
  }
  if (block.Next) DestroyParams(std::exchange(block.Next, nullptr));
}

void SetError(TParams& block, const std::exception& e) {
  block.ErrorFlag = 1;
  SetErrorCode(block, 20000);
  // The second item in list order names the source when there is one; with fewer than two items
  // the member name stands in.
  if (Count(block) >= 2)
    variantCopy(block.ErrorSource, slot(block, 1));
  else
    setText(block.ErrorSource, GetName(block));
  setText(block.ErrorDescription, e.what());
  // The exception's own code replaces the general 20000, and the flag is recomputed from it.
  if (const auto* kv = dynamic_cast<const EKvException*>(&e)) SetErrorCode(block, kv->Code);
}

std::string GetName(const TParams& block) {
  return platform::text::ansiToUtf8(ansiView(block.Name));
}

void SetName(TParams& block, std::string_view utf8) {
  // Converted and allocated first, so a failure here keeps the old name.
  AnsiStr fresh = ansiAlloc(platform::text::utf8ToAnsi(utf8));
  ansiFree(block.Name);
  block.Name = fresh;
}

std::string_view GetNameBytes(const TParams& block) {
  return ansiView(block.Name);
}

} // namespace params

TParams* CreateParams() {
  auto* block = new TParams{};
  block->ClassRef = &params::kModuleParamsClass;
  using namespace platform::automation;
  variantInit(block->ErrorSource);
  variantInit(block->ErrorDescription);
  // detach hands the text over to the raw field, which does not free itself; destroyOwnBlock
  // clears it.
  block->ErrorSource = Variant::fromText("").detach();
  block->ErrorDescription = Variant::fromText("").detach();
  return block;
}

void DestroyParams(TParams* block) {
  if (block && block->ClassRef && block->ClassRef->Destroy) block->ClassRef->Destroy(block);
}

} // namespace plu

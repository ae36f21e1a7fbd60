// The call block as the loader builds it and the module reads and writes it in place.
#pragma once

#include "plu/automation.h"

namespace plu {

struct IEventSupport2;
struct TParams;

// The block's class: whoever made a block also destroys it, through this table.
struct TParamsClass {
  void (*Destroy)(TParams* self);
};

// Field order and integer widths are the framework's; offsets are those of an LP64 build.
struct TParams {
  const TParamsClass* ClassRef;
  DISPPARAMS* Store; // own 50-value store or the caller's argument block
  int32_t ErrorCode;
  AnsiStr Name;   // counted 8-bit text, null is empty
  uint16_t Flags; // invocation flags of the automation call
  uint8_t ErrorFlag;
  VARIANT ErrorSource;
  VARIANT ErrorDescription;
  VARIANT* Result;
  IEventSupport2* EventSupport;
  TParams* Next; // owned by this block
  uint8_t OwnsStore;
};
static_assert(offsetof(TParams, ClassRef) == 0);
static_assert(offsetof(TParams, Store) == 8);
static_assert(offsetof(TParams, ErrorCode) == 16);
static_assert(offsetof(TParams, Name) == 24);
static_assert(offsetof(TParams, Flags) == 32);
static_assert(offsetof(TParams, ErrorFlag) == 34);
static_assert(offsetof(TParams, ErrorSource) == 40);
static_assert(offsetof(TParams, ErrorDescription) == 56);
static_assert(offsetof(TParams, Result) == 72);
static_assert(offsetof(TParams, EventSupport) == 80);
static_assert(offsetof(TParams, Next) == 88);
static_assert(offsetof(TParams, OwnsStore) == 96);
static_assert(sizeof(TParams) == 104);

inline constexpr int kParamsStoreCapacity = 50;

// Values 0, 1 and 2 of a host request are the result, the member name and the call kind; the
// member's arguments start at this value.
inline constexpr int32_t kFirstArgumentSlot = 3;

// Call kinds in value 2 of a host request.
enum : int32_t { kCallMethod = 1, kGetProperty = 2, kSetProperty = 3 };

} // namespace plu

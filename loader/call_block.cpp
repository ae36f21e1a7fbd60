// The loader's call blocks and their class.
#include "loader/call_block.h"

#include <utility>

#include "platform/automation/bstr.h"
#include "platform/text/codepage.h"

namespace plu::loader {
namespace {

using namespace platform::automation;

// Frees this one block and does not look at Next, so the caller has to take the tail off first. A
// store the block does not own stays with whoever supplied it.
void freeBlock(TParams* block) {
  if (block->Store && block->OwnsStore) {
    // Clears the full capacity, not just cArgs values: newBlock initialised every slot, so
    // clearing an unused one is harmless, and a slot filled without raising cArgs is still
    // released.
    for (int32_t i = 0; i < kParamsStoreCapacity; ++i)
      variantClear(block->Store->rgvarg[i]);
    delete[] block->Store->rgvarg;
    delete block->Store;
  }
  ansiFree(block->Name);
  variantClear(block->ErrorSource);
  variantClear(block->ErrorDescription);
  if (block->EventSupport) block->EventSupport->Release();
  delete block;
}

// Declared ahead because the table needs the function's address while the function compares blocks
// with the table's address.
void destroyLoaderBlock(TParams* block);
constexpr TParamsClass kLoaderParamsClass{&destroyLoaderBlock};

// A chain is freed in a loop, not by recursion; a block of another class frees its own tail.
void destroyLoaderBlock(TParams* block) {
  while (block) {
    if (block->ClassRef != &kLoaderParamsClass) {
      if (block->ClassRef && block->ClassRef->Destroy) block->ClassRef->Destroy(block);
      return;
    }
    // Next has to be read before the block is deleted.
    TParams* next = std::exchange(block->Next, nullptr);
    freeBlock(block);
    block = next;
  }
}

} // namespace

TParams* newBlock(std::string_view name_utf8) {
  auto* block = new TParams{};
  block->ClassRef = &kLoaderParamsClass;
  auto* store = new DISPPARAMS{};
  // new[] leaves these VARIANTs uninitialised, so each must be initialised before variantCopy or
  // variantClear may touch it.
  store->rgvarg = new VARIANT[kParamsStoreCapacity];
  for (int32_t i = 0; i < kParamsStoreCapacity; ++i)
    variantInit(store->rgvarg[i]);
  block->Store = store;
  block->OwnsStore = 1;
  block->Name = name_utf8.empty() ? nullptr : ansiAlloc(platform::text::utf8ToAnsi(name_utf8));
  // detach passes the text to the plain VARIANT, which has no destructor; freeBlock releases it.
  block->ErrorSource = Variant::fromText("").detach();
  block->ErrorDescription = Variant::fromText("").detach();
  return block;
}

void destroyBlock(TParams* block) {
  destroyLoaderBlock(block);
}

bool isLoaderBlock(const TParams* block) {
  return block && block->ClassRef == &kLoaderParamsClass;
}

bool addValue(TParams& block, const VARIANT& value) {
  // With 49 values the next one lands in the last slot; with 50 it is refused and the block stays
  // as it was.
  if (!block.Store || !block.OwnsStore || block.Store->cArgs >= kParamsStoreCapacity) return false;
  variantCopy(block.Store->rgvarg[block.Store->cArgs], value);
  ++block.Store->cArgs;
  return true;
}

int32_t valueCount(const TParams& block) {
  return block.Store ? static_cast<int32_t>(block.Store->cArgs) : 0;
}

// An own store is filled front to back, but a caller's argument block holds its arguments last
// first: with cArgs 3, index 0 reads rgvarg[2]. Store must be set and index below valueCount, as
// neither is checked.
const VARIANT& valueAt(const TParams& block, int32_t index) {
  const DISPPARAMS& s = *block.Store;
  return block.OwnsStore ? s.rgvarg[index] : s.rgvarg[static_cast<int32_t>(s.cArgs) - 1 - index];
}

void setEventSupport(TParams& block, IEventSupport2* events) {
  // AddRef comes before Release so that setting the same interface again cannot drop its last
  // reference in between.
  if (events) events->AddRef();
  if (block.EventSupport) block.EventSupport->Release();
  block.EventSupport = events;
}

// The first three values take slots 0 to 2, which puts arguments[0] at kFirstArgumentSlot and
// leaves room for 47 arguments.
BlockPtr makeRequest(std::string_view name_utf8, const VARIANT& kind,
                     std::span<const Variant> arguments) {
  BlockPtr block(newBlock(name_utf8));
  (void)addValue(*block, Variant());
  (void)addValue(*block, Variant::fromText(name_utf8));
  (void)addValue(*block, kind);
  for (const Variant& a : arguments)
    if (!addValue(*block, a)) break; // the caller checks the count beforehand
  return block;
}

BlockPtr makeCommand(std::string_view name_utf8) {
  return BlockPtr(newBlock(name_utf8));
}

BlockPtr linkChain(std::vector<BlockPtr> blocks) {
  BlockPtr head;
  // Runs from the last block to the first, so each one takes over a finished tail: for A, B, C, C
  // gets null, B gets C and A gets B. Next is overwritten without being freed, so the blocks must
  // come in unlinked and non-null.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    (*it)->Next = head.release();
    head = std::move(*it);
  }
  return head;
}

// The pointers are borrowed from the chain and dangle as soon as their blocks are freed.
std::vector<TParams*> chainBlocks(TParams* head) {
  std::vector<TParams*> out;
  for (TParams* b = head; b; b = b->Next)
    out.push_back(b);
  return out;
}

} // namespace plu::loader

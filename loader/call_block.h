// Call blocks as the loader makes them: each with its own 50-value store, freed through the
// loader's own block class, linked into chains that the head owns.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/export.h"
#include "platform/automation/variant.h"
#include "plu/event_support.h"
#include "plu/params.h"

namespace plu::loader {

using platform::automation::Variant;

// A new block with an empty own store, empty error texts and the given member name.
[[nodiscard]] PLU_LOADER_API TParams* newBlock(std::string_view name_utf8);
// Destroys a block (and the chain after it) through its own class, whoever made it.
PLU_LOADER_API void destroyBlock(TParams* block);
[[nodiscard]] PLU_LOADER_API bool isLoaderBlock(const TParams* block);

struct BlockDeleter {
  void operator()(TParams* block) const { destroyBlock(block); }
};
using BlockPtr = std::unique_ptr<TParams, BlockDeleter>;

// Appends a copy of value; false when the own store is full.
[[nodiscard]] PLU_LOADER_API bool addValue(TParams& block, const VARIANT& value);
[[nodiscard]] PLU_LOADER_API int32_t valueCount(const TParams& block);
// Value index of the block's own store (the loader's blocks never attach a caller's store).
[[nodiscard]] PLU_LOADER_API const VARIANT& valueAt(const TParams& block, int32_t index);
// The block keeps its own counted reference to the host's event interface.
PLU_LOADER_API void setEventSupport(TParams& block, IEventSupport2* events);

// A host request: value 0 empty, value 1 the member name, value 2 the kind, then the arguments.
[[nodiscard]] PLU_LOADER_API BlockPtr makeRequest(std::string_view name_utf8, const VARIANT& kind,
                                                  std::span<const Variant> arguments);
// A reserved command: the name in the block's Name field and no values.
[[nodiscard]] PLU_LOADER_API BlockPtr makeCommand(std::string_view name_utf8);

// Links the blocks in order; the first owns the rest.
[[nodiscard]] PLU_LOADER_API BlockPtr linkChain(std::vector<BlockPtr> blocks);
// The blocks of the chain as they stand now (the module may have freed the tail).
[[nodiscard]] PLU_LOADER_API std::vector<TParams*> chainBlocks(TParams* head);

} // namespace plu::loader

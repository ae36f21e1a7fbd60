// The table's storage file: the serialized table compressed with zlib behind a 31-byte header
// (signature, version, save time, CRC-32 of the payload, both sizes), and whole-file reads and
// writes for the table's file methods.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu {

using platform::automation::Variant;

inline constexpr size_t kStorageHeaderSize = 31;
inline constexpr uint8_t kStorageVersion = 1;
inline constexpr char kStorageSignature[] = "SaFeArRaY";
// A storage file this large or larger is refused by its size check.
inline constexpr uint64_t kMaxStorageFileSize = uint64_t{1} << 32;
// A byte table holds fewer bytes than this.
inline constexpr uint64_t kMaxByteTableFileSize = uint64_t{1} << 31;
// No payload unpacks to more than this.
inline constexpr uint32_t kMaxUnpackedSize = uint32_t{1} << 30;

// The whole storage file for a table's array variant (element type | VT_ARRAY).
[[nodiscard]] std::vector<uint8_t> PackSafeArrayStorage(const VARIANT& data);
// The variant stored in a storage file, after its five checks; each failure has its own text. A
// stored table comes back as its array variant.
[[nodiscard]] Variant UnpackSafeArrayStorage(std::span<const uint8_t> file);
// Local date and time as an automation date.
[[nodiscard]] double StorageSaveTime();

// A regular file's bytes; no value when it doesn't exist. Files of `limit` bytes or more fail
// with too_large_message, or with the open failure's text when it is empty.
[[nodiscard]] std::optional<std::vector<uint8_t>>
ReadFileBytes(const std::string& path, uint64_t limit, std::string_view too_large_message = {});
// Replaces the regular file with the bytes: written beside it (beside a link's target) and
// renamed over it with the old file's mode, so a failed write leaves the old file as it was; in
// place, with the new size reserved first, where the folder takes no new file. Anything but a
// regular file is refused.
void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);

} // namespace plu

// The framework's binary form of a variant (scalars, strings, arrays of any dimension count and
// table objects, recursively) over a growable memory buffer. Little-endian, byte for byte the
// form other modules of the framework read and write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/automation/variant.h"
#include "plu/automation.h"

namespace plu {

using platform::automation::Variant;

// A growable memory block: grows by 500000 bytes at a time, or by the shortfall when a single
// write needs more. Bytes never written read as zero.
class TMyMemoryStream {
public:
  TMyMemoryStream() = default;
  TMyMemoryStream(const TMyMemoryStream&) = delete;
  TMyMemoryStream& operator=(const TMyMemoryStream&) = delete;
  ~TMyMemoryStream();

  int32_t Write(const void* buffer, int32_t count);
  // Fails with the stream's read error when fewer than count bytes are left.
  int32_t Read(void* buffer, int32_t count);
  // The next count bytes in place, read as Read reads them; valid until the stream changes.
  [[nodiscard]] std::span<const uint8_t> ReadView(int32_t count);
  void Seek(int32_t position);
  void SetCapacity(int32_t capacity);
  void Clear();

  // "Ошибка чтения потока. Pos=%d Size=%d Count=%d" with the current position and size.
  [[noreturn]] void RaiseReadError(int64_t count) const;
  [[nodiscard]] int32_t Remaining() const { return Position_ < Size_ ? Size_ - Position_ : 0; }

  [[nodiscard]] int32_t Position() const { return Position_; }
  [[nodiscard]] int32_t Size() const { return Size_; }
  [[nodiscard]] int32_t Capacity() const { return Capacity_; }
  [[nodiscard]] std::span<const uint8_t> Bytes() const {
    return {Memory_, static_cast<size_t>(Size_)};
  }

private:
  int32_t Position_ = 0;
  int32_t Size_ = 0;
  int32_t Capacity_ = 0;
  uint8_t* Memory_ = nullptr;
};

// Value bytes by base type 0..20; stored files rely on these widths.
inline constexpr uint8_t VarTypeSizes[21] = {0, 0, 2, 4, 4, 8, 8, 8, 0, 0, 4,
                                             2, 0, 0, 0, 0, 0, 1, 2, 4, 8};

void WriteVariant(TMyMemoryStream& stream, const VARIANT& v);
void WriteVarArray(TMyMemoryStream& stream, const VARIANT& v);
// A two-dimensional array comes back as a new table object.
[[nodiscard]] Variant ReadVariant(TMyMemoryStream& stream);
[[nodiscard]] Variant ReadVarArray(TMyMemoryStream& stream, uint32_t type_word);
// ReadVariant for a stored table: an array record at the top comes back as the array itself, so
// that the table takes it over without a copy.
[[nodiscard]] Variant ReadStoredVariant(TMyMemoryStream& stream);

[[noreturn]] void RaiseUnsupportedType(const VARIANT& v);
// A record states the length of its body (a string's units, an array's raw block) in a count
// that the reader takes as signed 32-bit: a longer body has no record form.
inline constexpr uint64_t kMaxRecordBytes = 0x7FFFFFFF;
// Refuses v, whose body is `bytes` long, with the unsupported-type error when it has no record
// form, before anything of it is written.
void CheckRecordLength(const VARIANT& v, uint64_t bytes);
// "Объект" for an object; otherwise the value as text, "Неопределено" when it has none.
[[nodiscard]] std::string VariantDisplayText(const VARIANT& v);

} // namespace plu

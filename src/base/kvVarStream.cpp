// Writing and reading the framework's variant records. The reader trusts nothing in its input:
// counts and lengths are checked against the bytes left before anything is sized by them.
#include "src/base/kvVarStream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/text/codepage.h"
#include "platform/text/variant_convert.h"
#include "src/base/kvErrors.h"
#include "src/base/kvSafeArray.h"

namespace plu {
namespace {

namespace pa = platform::automation;
static_assert(std::endian::native == std::endian::little, "the record form is little-endian");

constexpr int32_t kGrowth = 500000;
// Arrays, tables and variant references nested deeper than this are refused on both sides;
// each counts one level, scalars none.
constexpr int kMaxDepth = 64;
constexpr int32_t kMaxDimensions = 64;

[[noreturn]] void raiseTooDeep() {
  throw Exception("Слишком глубокая вложенность данных.");
}

void put32(TMyMemoryStream& s, uint32_t x) {
  s.Write(&x, 4);
}

uint32_t get32(TMyMemoryStream& s) {
  uint32_t x = 0;
  s.Read(&x, 4);
  return x;
}

bool isFixedSize(uint32_t e) {
  switch (e) {
  case VT_I2:
  case VT_I4:
  case VT_R4:
  case VT_R8:
  case VT_CY:
  case VT_DATE:
  case VT_BOOL:
  case VT_UI1:
    return true;
  default:
    return false;
  }
}

// The next index vector, last index fastest; false past the last element. Each index is compared
// before it grows, so a bound of 2147483647 does not overflow.
bool nextIndex(std::span<int32_t> index, std::span<const int32_t> low,
               std::span<const int32_t> high) {
  for (size_t dim = index.size(); dim-- > 0;) {
    if (index[dim] < high[dim]) {
      ++index[dim];
      return true;
    }
    index[dim] = low[dim];
  }
  return false;
}

// The slot of an element in the array's storage (first index fastest).
void* slotOf(const SAFEARRAY* array, std::span<const int32_t> index) {
  size_t offset = 0;
  size_t stride = 1;
  for (size_t i = 0; i < index.size(); ++i) {
    const SAFEARRAYBOUND& b = array->rgsabound[i];
    offset += static_cast<size_t>(int64_t{index[i]} - b.lLbound) * stride;
    stride *= b.cElements;
  }
  return static_cast<uint8_t*>(array->pvData) + offset * array->cbElements;
}

// The cells of every array one read has made so far, counted against the cap of one table,
// and the arrays themselves: a table held twice comes back twice, so the count of one array
// alone bounds nothing, and each array costs far more than its cells. A write counts the same
// way, so that nothing is saved that its load would refuse.
struct Made {
  int64_t cells = 0;
  int64_t arrays = 0;
  // False once either count passes its cap.
  [[nodiscard]] bool add(int64_t array_cells, bool counts_cells) {
    if (counts_cells) cells += array_cells;
    return ++arrays <= kMaxArraysPerLoad && cells <= kMaxTableCells;
  }
};

void writeVariant(TMyMemoryStream& s, const VARIANT& v, int depth, Made& made);

// depth: the levels around the record; the array adds one.
void writeVarArray(TMyMemoryStream& s, const VARIANT& v, int depth, Made& made) {
  if (depth >= kMaxDepth) raiseTooDeep();
  const SAFEARRAY* array = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
  const VARTYPE e = v.vt & VT_TYPEMASK;
  if (!array || array->vt != e || array->cDims == 0) RaiseUnsupportedType(v);
  const uint32_t d = array->cDims;
  std::vector<int32_t> low(d), high(d);
  for (uint32_t i = 0; i < d; ++i) {
    low[i] = array->rgsabound[i].lLbound;
    // A high bound past the 32-bit range has no record form.
    const int64_t last = int64_t{low[i]} + array->rgsabound[i].cElements - 1;
    if (last > std::numeric_limits<int32_t>::max() || last < std::numeric_limits<int32_t>::min())
      RaiseUnsupportedType(v);
    high[i] = static_cast<int32_t>(last);
  }
  const size_t count = pa::safeArrayElementCount(array);
  const size_t bytes = isFixedSize(e) ? count * array->cbElements : 0;
  CheckRecordLength(v, bytes);
  if (!made.add(static_cast<int64_t>(count), !isFixedSize(e))) RaiseUnsupportedType(v);
  put32(s, v.vt);
  put32(s, d);
  for (int32_t x : low)
    put32(s, static_cast<uint32_t>(x));
  for (int32_t x : high)
    put32(s, static_cast<uint32_t>(x));
  if (isFixedSize(e)) {
    put32(s, static_cast<uint32_t>(bytes));
    s.Write(array->pvData, static_cast<int32_t>(bytes));
    return;
  }
  // Last index fastest; an array without elements has no first element to fetch.
  std::vector<int32_t> index = low;
  if (e == VT_VARIANT) {
    // Cells are written where they lie: a copy of each would double what a save costs.
    if (count == 0) RaiseArrayError(DISP_E_BADINDEX);
    do
      writeVariant(s, *static_cast<const VARIANT*>(slotOf(array, index)), depth + 1, made);
    while (nextIndex(index, low, high));
    return;
  }
  do
    writeVariant(s, GetArrayElement(array, index), depth + 1, made);
  while (nextIndex(index, low, high));
}

void writeVariant(TMyMemoryStream& s, const VARIANT& v, int depth, Made& made) {
  const uint32_t t = v.vt;
  // Vector and reserved flags have no record form.
  if (t & 0x9000) RaiseUnsupportedType(v);
  if (t & VT_ARRAY) {
    writeVarArray(s, v, depth, made);
    return;
  }
  const bool byref = t & VT_BYREF;
  if (byref && !v.byref) RaiseUnsupportedType(v);
  const uint32_t b = t & VT_TYPEMASK;
  switch (b) {
  case VT_EMPTY:
  case VT_NULL:
    put32(s, t);
    return;
  case VT_BSTR: {
    const BSTR text = byref ? *v.pbstrVal : v.bstrVal;
    std::u16string_view units = pa::bstrView(text);
    units = units.substr(0, units.find(u'\0'));
    CheckRecordLength(v, uint64_t{units.size()} * 2);
    put32(s, t);
    put32(s, static_cast<uint32_t>(units.size()));
    s.Write(units.data(), static_cast<int32_t>(units.size() * 2));
    return;
  }
  case VT_DISPATCH: {
    auto table = AsSafeArray(v);
    if (!table) RaiseUnsupportedType(v);
    int32_t element_type = 0;
    SAFEARRAY* array = nullptr;
    if (Failed(table->GetVarType(&element_type)) || Failed(table->GetPSA(&array)))
      RaiseUnsupportedType(v);
    VARIANT as_array; // borrows the table's array
    pa::variantInit(as_array);
    as_array.vt = static_cast<VARTYPE>(element_type | VT_ARRAY);
    as_array.parray = array;
    writeVarArray(s, as_array, depth, made);
    return;
  }
  case VT_VARIANT:
    if (!byref) RaiseUnsupportedType(v);
    if (depth >= kMaxDepth) raiseTooDeep();
    put32(s, VT_BYREF);
    writeVariant(s, *v.pvarVal, depth + 1, made);
    return;
  case VT_STRING: {
    const std::string_view bytes = pa::ansiView(byref ? *v.pstrVal : v.strVal);
    CheckRecordLength(v, bytes.size());
    put32(s, t);
    put32(s, static_cast<uint32_t>(bytes.size()));
    s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return;
  }
  default:
    if (b < 2 || b > 20 || b == VT_UNKNOWN) RaiseUnsupportedType(v);
    put32(s, t);
    s.Write(byref ? v.byref : &v.llVal, VarTypeSizes[b]);
    return;
  }
}

[[noreturn]] void raiseUnsupportedRecord(uint32_t t) {
  throw Exception("Неподдерживаемый тип данных.\r\nТип данных=" + std::to_string(t) +
                  "\r\nПредставление: (Неопределено)");
}

// A count of units of `unit` bytes that must still be in the stream.
int32_t readCount(TMyMemoryStream& s, int32_t unit) {
  const auto n = static_cast<int32_t>(get32(s));
  if (n < 0 || int64_t{n} * unit > s.Remaining()) s.RaiseReadError(int64_t{n} * unit);
  return n;
}

void readInto(TMyMemoryStream& s, VARIANT& out, int depth, Made& made);

Variant readVariant(TMyMemoryStream& s, int depth, Made& made) {
  Variant v;
  readInto(s, v, depth, made);
  return v;
}

// Reads one record into an element of a new array (whose slot holds nothing yet); the record
// must fit the element type.
void readElement(TMyMemoryStream& s, SAFEARRAY* array, std::span<const int32_t> index, int depth,
                 Made& made) {
  const VARTYPE e = array->vt;
  void* slot = slotOf(array, index);
  if (e == VT_VARIANT) {
    readInto(s, *static_cast<VARIANT*>(slot), depth, made);
    return;
  }
  Variant value = readVariant(s, depth, made);
  switch (e) {
  case VT_BSTR:
    if (value.vt != VT_BSTR) s.RaiseReadError(0);
    *static_cast<BSTR*>(slot) = value.detach().bstrVal;
    return;
  case VT_DISPATCH:
    if (!IsSafeArray(value)) s.RaiseReadError(0);
    *static_cast<IDispatch**>(slot) = value.detach().pdispVal;
    return;
  case VT_STRING: {
    if (value.vt != VT_BSTR) s.RaiseReadError(0);
    const std::string bytes = platform::text::utf8ToAnsi(pa::bstrToUtf8(value.bstrVal));
    *static_cast<AnsiStr*>(slot) = pa::ansiAlloc(bytes);
    return;
  }
  default:
    if (value.vt != e) s.RaiseReadError(0);
    PutArrayElement(array, index, value);
    return;
  }
}

// as_table: a two-dimensional array counted from 0 comes back as a new table object.
Variant readVarArray(TMyMemoryStream& s, uint32_t t, int depth, bool as_table, Made& made) {
  if (depth >= kMaxDepth) s.RaiseReadError(0);
  const auto d = static_cast<int32_t>(get32(s));
  if (d < 1 || d > kMaxDimensions || int64_t{d} * 8 > s.Remaining()) s.RaiseReadError(d);
  std::vector<int32_t> low(d), high(d);
  for (auto& x : low)
    x = static_cast<int32_t>(get32(s));
  for (auto& x : high)
    x = static_cast<int32_t>(get32(s));
  const VARTYPE e = t & VT_TYPEMASK;
  const uint32_t element_size = pa::safeArrayElementSize(e);
  if (element_size == 0) s.RaiseReadError(0);
  // Every element takes at least a byte (raw block) or a type word (records) of the input, so
  // the input bounds what the array may cost before it is made.
  const int64_t min_bytes = isFixedSize(e) ? element_size : 4;
  const int64_t budget = s.Remaining() / min_bytes;
  std::vector<SAFEARRAYBOUND> bounds(d);
  int64_t total = 1;
  bool empty = false;
  for (int32_t i = 0; i < d; ++i) {
    const int64_t n = int64_t{high[i]} - low[i] + 1;
    if (n < 0 || n > std::numeric_limits<uint32_t>::max()) s.RaiseReadError(n);
    bounds[i] = SAFEARRAYBOUND{static_cast<uint32_t>(n), low[i]};
    if (n == 0)
      empty = true;
    else if (total <= budget)
      total = std::min(total * n, budget + 1); // no overflow: both < 2^33
  }
  if (empty) total = 0;
  if (total > budget) s.RaiseReadError(total * min_bytes);
  // A raw block is bounded by the bytes it is read from; cells of records are not.
  if (!made.add(total, !isFixedSize(e))) s.RaiseReadError(total * min_bytes);
  pa::SafeArrayPtr array(pa::safeArrayCreate(e, bounds));
  if (!array) s.RaiseReadError(total * min_bytes);
  if (isFixedSize(e)) {
    const auto length = static_cast<int32_t>(get32(s));
    if (int64_t{length} != total * element_size) s.RaiseReadError(length);
    s.Read(array.get()->pvData, length);
  } else {
    // An array without elements has no first element to read, as it had none to write.
    if (total == 0) RaiseArrayError(DISP_E_BADINDEX);
    std::vector<int32_t> index = low;
    do
      readElement(s, array.get(), index, depth + 1, made);
    while (nextIndex(index, low, high));
  }
  // A table is a two-dimensional array counted from 0; any other shape stays an array.
  if (as_table && d == 2 && low[0] == 0 && low[1] == 0 &&
      high[0] < std::numeric_limits<int32_t>::max() &&
      high[1] < std::numeric_limits<int32_t>::max()) {
    auto table = CreateSafeArray();
    if (Failed(table->SetPSAType(array.get(), e))) s.RaiseReadError(0);
    (void)array.release();
    Variant out;
    out.vt = VT_DISPATCH;
    out.pdispVal = table.detach();
    return out;
  }
  return Variant::fromArray(array.release(), e);
}

// out holds nothing on entry and is a whole value whenever this returns or throws.
void readInto(TMyMemoryStream& s, VARIANT& out, int depth, Made& made) {
  uint32_t t = get32(s);
  if (t == VT_BYREF) {
    if (depth >= kMaxDepth) s.RaiseReadError(0);
    readInto(s, out, depth + 1, made);
    return;
  }
  if (t > 0xFFFF || (t & 0x9000)) raiseUnsupportedRecord(t);
  t &= ~uint32_t{VT_BYREF};
  if (t & VT_ARRAY) {
    out = readVarArray(s, t, depth, true, made).detach();
    return;
  }
  const uint32_t b = t & VT_TYPEMASK;
  switch (b) {
  case VT_EMPTY:
  case VT_NULL:
    out.vt = static_cast<VARTYPE>(b);
    return;
  case VT_BSTR: {
    const int32_t n = readCount(s, 2);
    const auto units = s.ReadView(n * 2);
    // Straight from the stream's bytes; the copy is byte-wise, whatever their alignment.
    out.bstrVal =
        pa::bstrAlloc(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), n));
    out.vt = VT_BSTR;
    return;
  }
  case VT_STRING: {
    const int32_t n = readCount(s, 1);
    const auto bytes = s.ReadView(n);
    out = Variant::fromText(platform::text::ansiToUtf8(
                                std::string_view(reinterpret_cast<const char*>(bytes.data()), n)))
              .detach();
    return;
  }
  default:
    // A plain VARIANT-typed value does not exist; objects other than tables are never written.
    if (b < 2 || b > 20 || b == VT_DISPATCH || b == VT_VARIANT || b == VT_UNKNOWN)
      raiseUnsupportedRecord(t);
    s.Read(&out.llVal, VarTypeSizes[b]);
    out.vt = static_cast<VARTYPE>(t);
    return;
  }
}

} // namespace

TMyMemoryStream::~TMyMemoryStream() {
  std::free(Memory_);
}

int32_t TMyMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || Position_ < 0) return 0;
  const int64_t end = int64_t{Position_} + count;
  if (end > std::numeric_limits<int32_t>::max()) throw Exception("Out of memory");
  if (end > Capacity_) {
    const int64_t shortfall = end - Capacity_;
    const int64_t grown = int64_t{Capacity_} + (shortfall <= kGrowth ? kGrowth : shortfall);
    SetCapacity(static_cast<int32_t>(grown > std::numeric_limits<int32_t>::max() ? end : grown));
  }
  std::memcpy(Memory_ + Position_, buffer, static_cast<size_t>(count));
  Position_ = static_cast<int32_t>(end);
  if (Position_ > Size_) Size_ = Position_;
  return count;
}

int32_t TMyMemoryStream::Read(void* buffer, int32_t count) {
  const auto bytes = ReadView(count);
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

std::span<const uint8_t> TMyMemoryStream::ReadView(int32_t count) {
  if (Position_ < 0 || count <= 0) return {};
  if (int64_t{Position_} + count > Size_) RaiseReadError(count);
  const std::span<const uint8_t> bytes(Memory_ + Position_, static_cast<size_t>(count));
  Position_ += count;
  return bytes;
}

void TMyMemoryStream::Seek(int32_t position) {
  if (position < 0) return;
  if (position > Capacity_) SetCapacity(position);
  Position_ = position;
  if (position > Size_) Size_ = position;
}

void TMyMemoryStream::SetCapacity(int32_t capacity) {
  if (capacity < 0 || capacity == Capacity_) return;
  if (capacity == 0) {
    std::free(Memory_);
    Memory_ = nullptr;
  } else {
    auto* grown = static_cast<uint8_t*>(std::realloc(Memory_, static_cast<size_t>(capacity)));
    if (!grown) throw Exception("Out of memory");
    if (capacity > Capacity_)
      std::memset(grown + Capacity_, 0, static_cast<size_t>(capacity - Capacity_));
    Memory_ = grown;
  }
  Capacity_ = capacity;
  if (Size_ > Capacity_) Size_ = Capacity_;
}

void TMyMemoryStream::Clear() {
  SetCapacity(0);
  Size_ = 0;
  Position_ = 0;
}

void TMyMemoryStream::RaiseReadError(int64_t count) const {
  throw Exception(
      FormatText("Ошибка чтения потока. Pos=%d Size=%d Count=%d", {Position_, Size_, count}));
}

void WriteVariant(TMyMemoryStream& stream, const VARIANT& v) {
  Made made;
  writeVariant(stream, v, 0, made);
}
void WriteVarArray(TMyMemoryStream& stream, const VARIANT& v) {
  Made made;
  writeVarArray(stream, v, 0, made);
}
Variant ReadVariant(TMyMemoryStream& stream) {
  Made made;
  return readVariant(stream, 0, made);
}
Variant ReadVarArray(TMyMemoryStream& stream, uint32_t type_word) {
  Made made;
  return readVarArray(stream, type_word, 0, true, made);
}
Variant ReadStoredVariant(TMyMemoryStream& stream) {
  Made made;
  const int32_t start = stream.Position();
  // A variant reference around the table is read through, as the reader reads it anywhere.
  int depth = 0;
  uint32_t t = get32(stream);
  for (; t == VT_BYREF; t = get32(stream))
    if (++depth > kMaxDepth) stream.RaiseReadError(0);
  if (t <= 0xFFFF && !(t & 0x9000) && (t & VT_ARRAY))
    return readVarArray(stream, t & ~uint32_t{VT_BYREF}, depth, false, made);
  stream.Seek(start);
  return readVariant(stream, 0, made);
}

namespace {
[[noreturn]] void raiseUnsupported(const VARIANT& v, const std::string& display) {
  throw Exception("Неподдерживаемый тип данных.\r\nТип данных=" + std::to_string(v.vt) +
                  "\r\nПредставление: (" + display + ")");
}
} // namespace

void RaiseUnsupportedType(const VARIANT& v) {
  raiseUnsupported(v, VariantDisplayText(v));
}

void CheckRecordLength(const VARIANT& v, uint64_t bytes) {
  if (bytes <= kMaxRecordBytes) return;
  // The value itself is too long to show in a message: its beginning stands for it.
  constexpr size_t kShown = 64;
  const uint32_t b = v.vt & VT_TYPEMASK;
  const bool byref = v.vt & VT_BYREF;
  std::string shown;
  if (v.vt & VT_ARRAY) {
    shown = VariantDisplayText(v);
  } else if (b == VT_BSTR) {
    std::u16string_view units = pa::bstrView(byref ? *v.pbstrVal : v.bstrVal).substr(0, kShown);
    if (!units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00) units.remove_suffix(1);
    shown = pa::utf16ToUtf8(units) + "...";
  } else if (b == VT_STRING) {
    shown =
        platform::text::ansiToUtf8(pa::ansiView(byref ? *v.pstrVal : v.strVal).substr(0, kShown)) +
        "...";
  }
  raiseUnsupported(v, shown);
}

std::string VariantDisplayText(const VARIANT& v) {
  if ((v.vt & ~VT_BYREF) == VT_DISPATCH) return "Объект";
  auto text = platform::text::varToText(v);
  return text ? *text : "Неопределено";
}

} // namespace plu

// Automation texts and counted 8-bit texts: one allocation with the length in front.
#include "platform/automation/bstr.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plu::platform::automation {
namespace {

// The byte length sits in the 4 bytes before the first unit; 8 bytes are reserved so units stay
// aligned.
constexpr size_t kHeader = 8;

// The block holds 4 unused bytes, the 4-byte length, the units and a zero unit. For u"abc" that is
// 8 + 6 + 2 = 16 bytes, with the length 6 at offset 4 and the returned pointer at offset 8. That
// pointer is not the one malloc gave, so only freeCounted may free it. Empty text still gets a
// block of its own, not null.
template <class Unit> Unit* allocCounted(const Unit* data, size_t units) {
  const size_t bytes = units * sizeof(Unit);
  if (bytes > 0xFFFFFFF0u) throw std::bad_alloc();
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes + sizeof(Unit)));
  if (!block) throw std::bad_alloc();
  const uint32_t len = static_cast<uint32_t>(bytes);
  std::memcpy(block + kHeader - 4, &len, 4);
  auto* text = reinterpret_cast<Unit*>(block + kHeader);
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (units) std::memcpy(text, data, bytes);
  text[units] = Unit{0};
  return text;
}

template <class Unit> void freeCounted(Unit* s) {
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - kHeader);
}

// Counts bytes, not units, and leaves out the closing zero unit. Zeros inside the text don't end
// it, since the length is read, not searched for.
template <class Unit> uint32_t countedBytes(const Unit* s) {
  if (!s) return 0;
  uint32_t len;
  std::memcpy(&len, reinterpret_cast<const unsigned char*>(s) - 4, 4);
  return len;
}

} // namespace

BSTR bstrAlloc(std::u16string_view text) {
  return allocCounted(text.data(), text.size());
}
BSTR bstrFromUtf8(std::string_view utf8) {
  return bstrAlloc(utf8ToUtf16(utf8));
}
void bstrFree(BSTR s) {
  freeCounted(s);
}
uint32_t bstrLen(BSTR s) {
  return countedBytes(s) / 2;
}
// The view borrows the text and ends with bstrFree. Null and an empty text both give an empty
// view.
std::u16string_view bstrView(BSTR s) {
  return s ? std::u16string_view(s, bstrLen(s)) : std::u16string_view();
}
std::string bstrToUtf8(BSTR s) {
  return utf16ToUtf8(bstrView(s));
}

AnsiStr ansiAlloc(std::string_view bytes) {
  return allocCounted(bytes.data(), bytes.size());
}
void ansiFree(AnsiStr s) {
  freeCounted(s);
}
uint32_t ansiLen(AnsiStr s) {
  return countedBytes(s);
}
std::string_view ansiView(AnsiStr s) {
  return s ? std::string_view(s, ansiLen(s)) : std::string_view();
}

char32_t utf8Next(std::string_view utf8, size_t& at) {
  // ICU's offsets are 32-bit: a longer text is read in windows that hold any one character whole.
  constexpr size_t kWindow = size_t{1} << 30;
  // Needs `at` below the size, or the subtraction wraps round.
  const size_t window = std::min(utf8.size() - at, kWindow);
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data() + at);
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(bytes, i, static_cast<int32_t>(window), c);
  // At least one byte is consumed even for ill-formed input, so loops over a text end.
  at += static_cast<size_t>(i);
  return static_cast<char32_t>(c);
}

std::u16string utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one unit: four bytes give at most a
  // surrogate pair.
  out.reserve(in.size());
  for (size_t at = 0; at < in.size();) {
    const char32_t c = utf8Next(in, at);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 becomes D83D DE00.
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto length = static_cast<int64_t>(in.size());
  for (int64_t i = 0; i < length;) {
    UChar32 c = in[static_cast<size_t>(i++)];
    // The bound is tested before the next unit is read. A lead without a trail leaves that next
    // unit for the following round.
    if (U16_IS_LEAD(c) && i < length && U16_IS_TRAIL(in[static_cast<size_t>(i)]))
      c = U16_GET_SUPPLEMENTARY(c, in[static_cast<size_t>(i++)]);
    else if (U_IS_SURROGATE(c))
      c = 0xFFFD;
    char buf[U8_MAX_LENGTH];
    int32_t n = 0;
    // The unchecked macro is usable because lone surrogates were replaced above.
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

} // namespace plu::platform::automation

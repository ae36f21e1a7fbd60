// Automation texts and counted 8-bit texts: one allocation with the length in front.
#include "platform/automation/bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace plu::platform::automation {
namespace {

// The byte length sits in the 4 bytes before the first unit; 8 bytes are reserved so units stay
// aligned.
constexpr size_t kHeader = 8;

// Lays a text out as reserved bytes, byte length, units and terminator, and returns the address of
// the first unit. For u"abc" the block is 8 + 6 + 2 = 16 bytes, with the length 6 stored in bytes
// 4 to 7. The terminator is not counted in the length, so a text may contain zero units.
template <class Unit> Unit* allocCounted(const Unit* data, size_t units) {
  const size_t bytes = units * sizeof(Unit);
  // The length must fit the 32-bit field in front of the text.
  if (bytes > 0xFFFFFFF0u) throw std::bad_alloc();
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes + sizeof(Unit)));
  if (!block) throw std::bad_alloc();
  const uint32_t len = static_cast<uint32_t>(bytes);
  std::memcpy(block + kHeader - 4, &len, 4);
  auto* text = reinterpret_cast<Unit*>(block + kHeader);
  // An empty view may carry a null data pointer, which memcpy must not be given.
  if (units) std::memcpy(text, data, bytes);
  text[units] = Unit{0};
  return text;
}

// Steps back over the header to the address malloc returned, so it accepts only null or a pointer
// made by allocCounted.
template <class Unit> void freeCounted(Unit* s) {
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - kHeader);
}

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
// The view borrows the text and ends with bstrFree; null reads as an empty view.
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

std::u16string utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // No sequence yields more UTF-16 units than it has bytes, so this one reservation is enough.
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  // The bound check comes first, so a sequence cut off at the end of the input counts as malformed
  // instead of being read past.
  auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      // Lead bytes C0 and C1 could only start overlong forms, so the two-byte range begins at C2.
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && cont(i + 1)) {
      cp = ((c & 0x1F) << 6) | (in[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(i + 1) && cont(i + 2)) {
      cp = ((c & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
      len = 3;
      // Overlong forms and encoded surrogates are refused after len is set, so all three bytes
      // become a single U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    } else if (c >= 0xF0 && c < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((c & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) | ((in[i + 2] & 0x3F) << 6) |
           (in[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // When no branch matched, len is still 1 and decoding resumes at the next byte: E2 82 at the
    // end of the input gives two U+FFFD.
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // A high surrogate combines only with a low one right after it; any other surrogate falls to
    // the next branch and becomes U+FFFD.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      // Skips the low surrogate, which the pair has already used.
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

} // namespace plu::platform::automation

// GlobalId conversions with a strict parser of our own for the braced registry form.
#include "src/base/kvTypes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "platform/automation/bstr.h"
#include "src/base/kvErrors.h"

namespace plu {
namespace {

constexpr const char* kNotGlobalId = "Значение не является идентификатором объекта.";
constexpr size_t kBracedLength = 38;

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at `pos`; none may be missing or of another kind.
std::optional<uint64_t> readHex(std::u16string_view text, size_t pos, size_t digits) {
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = hexValue(text[pos + i]);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

std::optional<GlobalId> parseBraced(std::u16string_view t) {
  if (t.size() != kBracedLength || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' ||
      t[19] != u'-' || t[24] != u'-')
    return std::nullopt;
  GlobalId id{};
  auto d1 = readHex(t, 1, 8);
  auto d2 = readHex(t, 10, 4);
  auto d3 = readHex(t, 15, 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  id.Data1 = static_cast<uint32_t>(*d1);
  id.Data2 = static_cast<uint16_t>(*d2);
  id.Data3 = static_cast<uint16_t>(*d3);
  // The last eight bytes: two in the fourth group, six in the fifth.
  constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    auto b = readHex(t, kBytePos[i], 2);
    if (!b) return std::nullopt;
    id.Data4[i] = static_cast<uint8_t>(*b);
  }
  return id;
}

} // namespace

GlobalId StrToGlobalId(std::u16string_view text) {
  if (text.empty()) return GUID_NULL;
  auto id = parseBraced(text);
  if (!id) throw Exception(kNotGlobalId);
  return *id;
}

GlobalId StrToGlobalId(std::string_view text) {
  return StrToGlobalId(std::u16string_view(platform::automation::utf8ToUtf16(text)));
}

bool VarIsGlobalId(const VARIANT& v) {
  const VARIANT& value = platform::automation::variantDeref(v);
  VARTYPE vt = value.vt;
  bool by_ref = (vt & VT_BYREF) != 0;
  vt &= static_cast<VARTYPE>(~VT_BYREF);
  std::u16string text;
  if (vt == VT_BSTR) {
    BSTR s = by_ref ? (value.pbstrVal ? *value.pbstrVal : nullptr) : value.bstrVal;
    text = platform::automation::bstrView(s);
  } else if (vt == VT_STRING) {
    AnsiStr s = by_ref ? (value.pstrVal ? *value.pstrVal : nullptr) : value.strVal;
    // Only ASCII can form a GlobalId, so the 8-bit code page does not matter here.
    for (char c : platform::automation::ansiView(s))
      text.push_back(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : u'?');
  } else {
    return false;
  }
  return text.empty() || parseBraced(text).has_value();
}

std::string GlobalIdToStr(const GlobalId& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kBracedLength);
  auto put = [&](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      out.push_back(kDigits[(value >> shift) & 0xF]);
  };
  out.push_back('{');
  put(id.Data1, 8);
  out.push_back('-');
  put(id.Data2, 4);
  out.push_back('-');
  put(id.Data3, 4);
  out.push_back('-');
  put(id.Data4[0], 2);
  put(id.Data4[1], 2);
  out.push_back('-');
  for (int i = 2; i < 8; ++i)
    put(id.Data4[i], 2);
  out.push_back('}');
  return out;
}

GlobalId NewGlobalId() {
  // The kernel's generator in one call: a settings document may make thousands of devices.
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // No generator to read: the library's own source, as before.
      std::random_device source;
      for (; filled < sizeof bytes; ++filled)
        bytes[filled] = static_cast<uint8_t>(source());
    }
  }
  // A random (version 4, variant 1) GUID, as the system generator makes them.
  GlobalId id{};
  std::memcpy(&id.Data1, bytes, 4);
  std::memcpy(&id.Data2, bytes + 4, 2);
  std::memcpy(&id.Data3, bytes + 6, 2);
  std::memcpy(id.Data4, bytes + 8, 8);
  id.Data3 = static_cast<uint16_t>((id.Data3 & 0x0FFF) | 0x4000);
  id.Data4[0] = static_cast<uint8_t>((id.Data4[0] & 0x3F) | 0x80);
  return id;
}

bool SameGlobalId(const GlobalId& a, const GlobalId& b) {
  return std::memcmp(&a, &b, sizeof(GlobalId)) == 0;
}

} // namespace plu

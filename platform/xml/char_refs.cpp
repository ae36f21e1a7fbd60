// Characters XML 1.0 cannot carry, as character references out and back in.
#include "platform/xml/char_refs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace plu::platform::xml::char_refs {
namespace {

// Carries characters that XML 1.0 forbids past libxml2 in both directions. On the way out, toTree
// gives NUL a two-byte form that survives in C strings, and writeAsReferences later turns that
// form and the other forbidden bytes of serialized text into references. On the way in,
// standInReferences rewrites such references before the parse, and restoreStandIns undoes this in
// the parsed text with the marker the first call returned. Nothing is kept between calls, so the
// marker must travel with its text.
constexpr std::string_view kTreeNul{"\xC0\x80", 2};
constexpr uint32_t kFirstMarker = 0xFDD0; // the noncharacters U+FDD0..U+FDEF
constexpr uint32_t kMarkers = 32;

bool isForbidden(uint32_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0xFFFE ||
         c == 0xFFFF;
}

// The length of a forbidden character's bytes at `at` (NUL in its tree form too), or 0.
size_t forbiddenAt(std::string_view s, size_t at, bool tree, uint32_t& code) {
  // The caller keeps `at` below s.size(); the longer looks go through substr, which comes back
  // short at the end and so fails to match. code has a meaning only with a nonzero result, since a
  // tab sets it too and returns 0.
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x20) {
    code = b;
    return isForbidden(b) ? 1 : 0;
  }
  if (tree && s.substr(at, 2) == kTreeNul) {
    code = 0;
    return 2;
  }
  if (b == 0xEF && s.substr(at, 2) == "\xEF\xBF" && at + 2 < s.size() &&
      (s[at + 2] == '\xBE' || s[at + 2] == '\xBF')) {
    code = s[at + 2] == '\xBE' ? 0xFFFE : 0xFFFF;
    return 3;
  }
  return 0;
}

// Callers pass forbidden codes or markers, none of which falls in the two-byte range 0x80..0x7FF,
// so that form is left out. 0xFDD0 becomes EF B7 90.
std::string utf8(uint32_t c) {
  if (c == 0) return std::string(kTreeNul);
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character reference at `at` ("&#" seen): its length and value, or 0 when it is none.
size_t referenceAt(std::string_view s, size_t at, uint32_t& value) {
  // For "&#x1F;" at 0 the digits begin at 3, the semicolon is at 5, value becomes 0x1F and the
  // length is 6. value is left alone when the result is 0.
  size_t i = at + 2;
  const bool hex = i < s.size() && s[i] == 'x';
  if (hex) ++i;
  const size_t digits = i;
  uint64_t v = 0;
  for (; i < s.size() && s[i] != ';'; ++i) {
    const int d = hex ? hexValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return 0;
    // The clamp at 0x110000, one past the last code point, keeps a long run of digits from
    // wrapping round to a forbidden value; leading zeros do not matter.
    v = std::min<uint64_t>(v * (hex ? 16 : 10) + static_cast<uint64_t>(d), 0x110000);
  }
  if (i == digits || i == s.size()) return 0;
  value = static_cast<uint32_t>(v);
  return i + 1 - at;
}

// Where the construct that opens at `at` ends, for those in which "&#" is no reference.
size_t skipLiteral(std::string_view s, size_t at) {
  auto past = [&](std::string_view open, std::string_view close) -> size_t {
    if (s.substr(at, open.size()) != open) return 0;
    const size_t end = s.find(close, at + open.size());
    return end == std::string_view::npos ? s.size() : end + close.size();
  };
  for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                    {"<![CDATA[", "]]>"},
                                    {"<?", "?>"}})
    if (size_t end = past(open, close)) return end;
  if (s.substr(at, 9) != "<!DOCTYPE") return 0;
  // The declaration, with its internal subset, is left to the parser as it stands.
  char quote = 0;
  // The ">" that closes a declaration inside the internal subset comes at depth 1 and is passed
  // over; the one after the closing bracket comes at depth 0 and ends the scan.
  int depth = 0;
  for (size_t i = at + 9; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return s.size();
}

} // namespace

std::string toTree(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\0')
      out += kTreeNul;
    else
      out += c;
  }
  return out;
}

std::string fromTree(std::string_view tree_text) {
  std::string out;
  out.reserve(tree_text.size());
  for (size_t at = 0; at < tree_text.size();) {
    if (tree_text.substr(at, 2) == kTreeNul) {
      out += '\0';
      at += 2;
    } else {
      out += tree_text[at++];
    }
  }
  return out;
}

bool holdsForbidden(std::string_view value) {
  uint32_t code = 0;
  for (size_t at = 0; at < value.size(); ++at)
    if (forbiddenAt(value, at, false, code)) return true;
  return false;
}

void writeAsReferences(std::string& serialized) {
  std::string out;
  size_t copied = 0;
  uint32_t code = 0;
  for (size_t at = 0; at < serialized.size();) {
    const size_t n = forbiddenAt(serialized, at, true, code);
    if (n == 0) {
      ++at;
      continue;
    }
    char ref[16];
    std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(code));
    out.append(serialized, copied, at - copied);
    out += ref;
    at += n;
    copied = at;
  }
  if (copied == 0) return;
  out.append(serialized, copied);
  serialized = std::move(out);
}

std::optional<StandIns> standInReferences(std::string_view source) {
  if (source.find("&#") == std::string_view::npos) return std::nullopt;
  // The references to replace, and the markers the text itself uses, raw or referenced.
  std::vector<std::pair<size_t, size_t>> found;
  std::array<bool, kMarkers> used{};
  // U+FDD0..U+FDEF are EF B7 90 to EF B7 AF, so the last byte less 0x90 is the index in used.
  for (size_t at = 0; at + 2 < source.size(); ++at) {
    const auto b = static_cast<unsigned char>(source[at]);
    if (b == 0xEF && source[at + 1] == '\xB7') {
      const auto last = static_cast<unsigned char>(source[at + 2]);
      if (last >= 0x90 && last <= 0xAF) used[last - 0x90] = true;
    }
  }
  for (size_t at = 0; at < source.size();) {
    if (source[at] == '<') {
      if (size_t end = skipLiteral(source, at)) {
        // A literal may still name a marker that a reference elsewhere would collide with.
        const std::string_view literal = source.substr(0, end);
        // The literal is cut at its end but not at its start: offsets stay those of source, and a
        // reference cannot be read past the literal.
        for (size_t i = literal.find("&#", at); i != std::string_view::npos;
             i = literal.find("&#", i + 1)) {
          uint32_t v = 0;
          if (referenceAt(literal, i, v) && v >= kFirstMarker && v < kFirstMarker + kMarkers)
            used[v - kFirstMarker] = true;
        }
        at = end;
        continue;
      }
    }
    uint32_t v = 0;
    const size_t n = source.substr(at, 2) == "&#" ? referenceAt(source, at, v) : 0;
    if (n == 0) {
      ++at;
      continue;
    }
    if (isForbidden(v)) found.emplace_back(at, n);
    if (v >= kFirstMarker && v < kFirstMarker + kMarkers) used[v - kFirstMarker] = true;
    at += n;
  }
  if (found.empty()) return std::nullopt;
  uint32_t marker = 0;
  // The lowest free marker wins: with U+FDD0 and U+FDD1 in use this stops at 2, which gives
  // U+FDD2.
  while (marker < kMarkers && used[marker])
    ++marker;
  if (marker == kMarkers) return std::nullopt; // the parser then refuses them as it always did
  marker += kFirstMarker;

  StandIns out{{}, utf8(marker)};
  out.text.reserve(source.size() + found.size() * 8);
  size_t copied = 0;
  for (const auto& [at, n] : found) {
    uint32_t v = 0;
    (void)referenceAt(source, at, v);
    char stand_in[24];
    std::snprintf(stand_in, sizeof stand_in, "&#x%X;%04X", static_cast<unsigned>(marker),
                  static_cast<unsigned>(v));
    out.text.append(source, copied, at - copied);
    out.text += stand_in;
    copied = at + n;
  }
  out.text.append(source, copied);
  return out;
}

std::string restoreStandIns(std::string_view tree_text, std::string_view marker) {
  std::string out;
  size_t copied = 0;
  for (size_t at = tree_text.find(marker); at != std::string_view::npos;
       at = tree_text.find(marker, at)) {
    // The marker must not be empty, because the search moves on by its length.
    const size_t digits = at + marker.size();
    uint32_t code = 0;
    bool whole = digits + 4 <= tree_text.size();
    for (size_t i = digits; whole && i < digits + 4; ++i) {
      const int d = hexValue(tree_text[i]);
      whole = d >= 0;
      code = code * 16 + static_cast<uint32_t>(d);
    }
    // A marker that four digits of a forbidden character do not follow is kept as text. After a
    // bad digit code is meaningless, but whole is false by then.
    if (!whole || !isForbidden(code)) {
      at = digits;
      continue;
    }
    out.append(tree_text, copied, at - copied);
    out += utf8(code);
    at = copied = digits + 4;
  }
  if (copied == 0) return std::string(tree_text);
  out.append(tree_text, copied);
  return out;
}

} // namespace plu::platform::xml::char_refs

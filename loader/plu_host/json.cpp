// JSON reading and writing for the loader's output and script values.
#include "loader/plu_host/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/automation/bstr.h"

namespace plu::loader {
namespace {

using platform::Error;
using platform::Result;

const Json kNull;

// The number grammar of JSON, which the double reader is more lenient than ("1.", ".5").
bool isJsonNumber(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
      ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

void appendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null"; // JSON has no infinities
    return;
  }
  char buf[64];
  // Plain decimals where they stay short; the shortest text that reads back the same either way.
  const double magnitude = std::fabs(d);
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
  auto [end, ec] = plain ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  std::string_view text(buf, static_cast<size_t>(end - buf));
  out += text;
  // Keep a double a double for a reader that tells the two apart.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void dumpTo(const Json& j, std::string& out) {
  if (j.isNull())
    out += "null";
  else if (j.isBool())
    out += j.boolean() ? "true" : "false";
  else if (j.isInteger())
    out += std::to_string(j.integer());
  else if (const std::string* text = j.numberText())
    out += *text;
  else if (j.isNumber())
    appendNumber(out, j.number());
  else if (j.isString())
    out += jsonQuote(j.string());
  else if (j.isArray()) {
    out += '[';
    bool first = true;
    for (const Json& e : j.array()) {
      if (!first) out += ',';
      first = false;
      dumpTo(e, out);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : j.object()) {
      if (!first) out += ',';
      first = false;
      out += jsonQuote(k);
      out += ':';
      dumpTo(v, out);
    }
    out += '}';
  }
}

class Reader {
public:
  explicit Reader(std::string_view text) : s_(text) {}

  Result<Json> document() {
    skipBlanks();
    auto v = value(0);
    if (!v) return v;
    skipBlanks();
    if (pos_ != s_.size()) return fail("text after the JSON value");
    return v;
  }

private:
  static constexpr int kMaxDepth = 64;

  Error fail(std::string_view what) const {
    return Error{static_cast<int>(pos_), std::string(what) + " at offset " + std::to_string(pos_)};
  }
  void skipBlanks() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Result<Json> value(int depth) {
    if (depth > kMaxDepth) return fail("JSON nested too deep");
    if (pos_ >= s_.size()) return fail("missing JSON value");
    char c = s_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      auto s = string();
      if (!s) return s.error();
      return Json(std::move(s).value());
    }
    if (literal("true")) return Json(true);
    if (literal("false")) return Json(false);
    if (literal("null")) return Json();
    return number();
  }

  Result<Json> object(int depth) {
    ++pos_;
    Json out{Json::Object{}};
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return out;
    }
    for (;;) {
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a member name");
      auto key = string();
      if (!key) return key.error();
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      skipBlanks();
      auto v = value(depth + 1);
      if (!v) return v;
      out.set(std::move(key).value(), std::move(v).value());
      skipBlanks();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return out;
      }
      return fail("expected ',' or '}'");
    }
  }

  Result<Json> array(int depth) {
    ++pos_;
    Json::Array out;
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return Json(std::move(out));
    }
    for (;;) {
      skipBlanks();
      auto v = value(depth + 1);
      if (!v) return v;
      out.push_back(std::move(v).value());
      skipBlanks();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return Json(std::move(out));
      }
      return fail("expected ',' or ']'");
    }
  }

  Result<uint32_t> hex4() {
    if (pos_ + 4 > s_.size()) return fail("short \\u escape");
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
    if (ec != std::errc() || p != s_.data() + pos_ + 4) return fail("bad \\u escape");
    pos_ += 4;
    return v;
  }

  Result<std::string> string() {
    ++pos_; // opening quote
    std::u16string units;
    std::string out;
    auto flushUnits = [&] {
      if (!units.empty()) out += platform::automation::utf16ToUtf8(units);
      units.clear();
    };
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') {
        flushUnits();
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c != '\\') {
        flushUnits();
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      switch (e) {
      case '"':
        flushUnits(), out += '"';
        break;
      case '\\':
        flushUnits(), out += '\\';
        break;
      case '/':
        flushUnits(), out += '/';
        break;
      case 'b':
        flushUnits(), out += '\b';
        break;
      case 'f':
        flushUnits(), out += '\f';
        break;
      case 'n':
        flushUnits(), out += '\n';
        break;
      case 'r':
        flushUnits(), out += '\r';
        break;
      case 't':
        flushUnits(), out += '\t';
        break;
      case 'u': {
        auto u = hex4();
        if (!u) return u.error();
        units += static_cast<char16_t>(u.value()); // surrogate pairs join in utf16ToUtf8
        break;
      }
      default:
        return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }

  Result<Json> number() {
    size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    bool is_int = true;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c >= '0' && c <= '9')
        ++pos_;
      else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
        is_int = false;
        ++pos_;
      } else
        break;
    }
    std::string_view text = s_.substr(start, pos_ - start);
    if (text.empty() || text == "-") {
      pos_ = start;
      return fail("not a JSON value");
    }
    if (is_int) {
      int64_t i = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
      if (ec == std::errc() && p == text.data() + text.size()) return Json(i);
    }
    double d = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || p != text.data() + text.size()) {
      pos_ = start;
      return fail("bad number");
    }
    // The text as written, for a reader that needs more digits than a double holds.
    if (isJsonNumber(text)) return Json::exactNumber(std::string(text), d);
    return Json(d);
  }

  std::string_view s_;
  size_t pos_ = 0;
};

} // namespace

const Json* Json::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  for (const auto& [k, v] : object())
    if (k == key) return &v;
  return nullptr;
}

const Json& Json::operator[](std::string_view key) const {
  const Json* j = find(key);
  return j ? *j : kNull;
}

Json& Json::set(std::string key, Json value) {
  if (isNull()) v_ = Object{};
  std::get<Object>(v_).emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Json::dump() const {
  std::string out;
  dumpTo(*this, out);
  return out;
}

platform::Result<Json> Json::parse(std::string_view text) {
  return Reader(text).document();
}

size_t Json::valueLength(std::string_view text) {
  if (text.empty()) return 0;
  char c = text[0];
  if (c != '{' && c != '[' && c != '"') {
    // A scalar ends at the first blank or closing bracket.
    size_t n = text.find_first_of(" \t\r\n");
    return n == std::string_view::npos ? text.size() : n;
  }
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (in_string) {
      if (ch == '\\')
        ++i;
      else if (ch == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (ch == '"')
      in_string = true;
    else if (ch == '{' || ch == '[')
      ++depth;
    else if (ch == '}' || ch == ']') {
      if (--depth == 0) return i + 1;
      if (depth < 0) return 0;
    }
  }
  return 0;
}

std::string jsonQuote(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (u < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

} // namespace plu::loader

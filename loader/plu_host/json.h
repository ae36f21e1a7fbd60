// A small JSON value with a reader and a writer: the loader's output form and the json: values
// of its scripts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace plu::loader {

class Json {
public:
  using Array = std::vector<Json>;
  // Members keep their order of insertion, as the output shows them.
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default; // null
  Json(std::nullptr_t) {}
  Json(bool b) : v_(b) {}
  Json(int32_t i) : v_(int64_t{i}) {}
  Json(uint32_t i) : v_(int64_t{i}) {}
  Json(int64_t i) : v_(i) {}
  Json(double d) : v_(d) {}
  Json(const char* s) : v_(std::string(s)) {}
  Json(std::string s) : v_(std::move(s)) {}
  Json(std::string_view s) : v_(std::string(s)) {}
  Json(Array a) : v_(std::move(a)) {}
  Json(Object o) : v_(std::move(o)) {}
  // A number written as the given decimal text (exact where a double is not, as a currency
  // amount of 19 digits); it reads as the nearest double.
  [[nodiscard]] static Json exactNumber(std::string text, double nearest) {
    Json j;
    j.v_ = Exact{std::move(text), nearest};
    return j;
  }

  [[nodiscard]] bool isNull() const { return v_.index() == 0; }
  [[nodiscard]] bool isBool() const { return v_.index() == 1; }
  [[nodiscard]] bool isInteger() const { return v_.index() == 2; }
  [[nodiscard]] bool isNumber() const {
    return v_.index() == 2 || v_.index() == 3 || v_.index() == 7;
  }
  [[nodiscard]] bool isString() const { return v_.index() == 4; }
  [[nodiscard]] bool isArray() const { return v_.index() == 5; }
  [[nodiscard]] bool isObject() const { return v_.index() == 6; }

  [[nodiscard]] bool boolean() const { return std::get<bool>(v_); }
  [[nodiscard]] int64_t integer() const { return std::get<int64_t>(v_); }
  [[nodiscard]] double number() const {
    if (isInteger()) return static_cast<double>(integer());
    if (const Exact* e = std::get_if<Exact>(&v_)) return e->nearest;
    return std::get<double>(v_);
  }
  // The decimal text of a number read from JSON text or made by exactNumber, else null.
  [[nodiscard]] const std::string* numberText() const {
    const Exact* e = std::get_if<Exact>(&v_);
    return e ? &e->text : nullptr;
  }
  [[nodiscard]] const std::string& string() const { return std::get<std::string>(v_); }
  [[nodiscard]] const Array& array() const { return std::get<Array>(v_); }
  [[nodiscard]] Array& array() { return std::get<Array>(v_); }
  [[nodiscard]] const Object& object() const { return std::get<Object>(v_); }

  // A member of an object, or null when absent (or when this is no object).
  [[nodiscard]] const Json* find(std::string_view key) const;
  // The member's value; a missing member reads as null.
  [[nodiscard]] const Json& operator[](std::string_view key) const;
  [[nodiscard]] const Json& operator[](size_t index) const { return array().at(index); }
  // Appends a member to an object (a null value becomes an empty object first).
  Json& set(std::string key, Json value);

  [[nodiscard]] std::string dump() const;
  // Exactly one value, blanks around it allowed.
  [[nodiscard]] static platform::Result<Json> parse(std::string_view text);
  // Length of the one balanced JSON value at the start of text (strings and nesting followed),
  // 0 when there is none; blanks inside the value are part of it.
  [[nodiscard]] static size_t valueLength(std::string_view text);

private:
  struct Exact {
    std::string text;
    double nearest = 0;
  };
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, Array, Object, Exact> v_;
};

// JSON text of a UTF-8 string, quotes included.
[[nodiscard]] std::string jsonQuote(std::string_view utf8);

} // namespace plu::loader

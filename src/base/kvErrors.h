// The framework's error table, its texts in the user's language, and the coded exception.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plu/automation.h"
#include "plu/coded_error.h"

namespace plu {

using TCodeArray = std::vector<int32_t>;

// The class library's base exception: a message (UTF-8 inside the module).
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  [[nodiscard]] std::string Message() const { return what(); }
};

class EKvException : public Exception, public CodedError {
public:
  EKvException(int32_t code, const std::string& msg) : Exception(msg), Code(code) {
    Codes.push_back(code);
  }
  [[nodiscard]] int32_t FrameworkCode() const noexcept override { return Code; }
  int32_t Code;
  TCodeArray Codes;
};

// One argument of a formatted text: "%s" takes text, "%d" an integer.
using FormatArg = std::variant<std::string, int64_t>;
struct ErrorArg {
  ErrorArg(std::string_view s) : value(std::string(s)) {}
  ErrorArg(const std::string& s) : value(s) {}
  ErrorArg(const char* s) : value(std::string(s)) {}
  ErrorArg(int32_t i) : value(int64_t{i}) {}
  ErrorArg(int64_t i) : value(i) {}
  FormatArg value;
};

// Fills "%s" and "%d" in order; arguments beyond the placeholders are ignored. A mismatch (a text
// for "%d", a placeholder with no argument left) throws Exception with the conversion error.
[[nodiscard]] std::string FormatText(std::string_view pattern,
                                     std::initializer_list<ErrorArg> args);

// The user's language id masked to its low byte: 25 is Russian.
[[nodiscard]] int32_t GetUserLanguage();
[[nodiscard]] bool IsRussianUser();
// The text of Code in the user's language, placeholders left in.
[[nodiscard]] std::string GetErrorMessage(int32_t code);

[[noreturn]] void RaiseError(int32_t code, std::initializer_list<ErrorArg> args);
[[noreturn]] void RaiseErrorCode(int32_t code);
[[noreturn]] void RaiseErrorText(std::string_view text); // error 20000 with the text

// Result := the one-dimensional variant array [Code, Text] (bounds 0..1).
void MakeErrorResult(int32_t code, std::string_view text, VARIANT& result);

} // namespace plu

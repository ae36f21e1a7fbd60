// Automation texts (BSTR, UTF-16) and counted 8-bit texts, allocated in the one shared library.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/export.h"
#include "plu/automation.h"

namespace plu::platform::automation {

[[nodiscard]] PLU_AUTOMATION_API BSTR bstrAlloc(std::u16string_view text);
[[nodiscard]] PLU_AUTOMATION_API BSTR bstrFromUtf8(std::string_view utf8);
PLU_AUTOMATION_API void bstrFree(BSTR s);
[[nodiscard]] PLU_AUTOMATION_API uint32_t bstrLen(BSTR s); // in UTF-16 units; 0 for null
[[nodiscard]] PLU_AUTOMATION_API std::u16string_view bstrView(BSTR s);
[[nodiscard]] PLU_AUTOMATION_API std::string bstrToUtf8(BSTR s);

[[nodiscard]] PLU_AUTOMATION_API AnsiStr ansiAlloc(std::string_view bytes);
PLU_AUTOMATION_API void ansiFree(AnsiStr s);
[[nodiscard]] PLU_AUTOMATION_API uint32_t ansiLen(AnsiStr s);
[[nodiscard]] PLU_AUTOMATION_API std::string_view ansiView(AnsiStr s);

// The character that starts at byte `at` of UTF-8 text, and `at` moved past it. Every decoding of
// UTF-8 goes through here, so that a count of characters and a conversion agree on any text:
// each maximal ill-formed part (an unfinished sequence, a stray or an impossible byte) is one
// U+FFFD. `at` must lie before the end.
[[nodiscard]] PLU_AUTOMATION_API char32_t utf8Next(std::string_view utf8, size_t& at);

// UTF-8 <-> UTF-16; ill-formed input becomes U+FFFD (a lone surrogate in UTF-16 too).
[[nodiscard]] PLU_AUTOMATION_API std::u16string utf8ToUtf16(std::string_view utf8);
[[nodiscard]] PLU_AUTOMATION_API std::string utf16ToUtf8(std::u16string_view utf16);

// An owned BSTR.
class Bstr {
public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : s_(bstrAlloc(text)) {}
  explicit Bstr(std::string_view utf8) : s_(bstrFromUtf8(utf8)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) {
      bstrFree(s_);
      s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
  }
  ~Bstr() { bstrFree(s_); }
  [[nodiscard]] BSTR get() const { return s_; }
  [[nodiscard]] BSTR release() { return std::exchange(s_, nullptr); }
  [[nodiscard]] std::string utf8() const { return bstrToUtf8(s_); }

private:
  BSTR s_ = nullptr;
};

} // namespace plu::platform::automation

// Sets the user's language for one scope, as the module reads it from the environment.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace plu::test {

class ScopedLanguage {
public:
  explicit ScopedLanguage(const char* locale) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    ::setenv("LC_ALL", locale, 1);
  }
  ~ScopedLanguage() {
    if (old_)
      ::setenv("LC_ALL", old_->c_str(), 1);
    else
      ::unsetenv("LC_ALL");
  }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
  std::optional<std::string> old_;
};

inline constexpr const char* kRussian = "ru_RU.UTF-8";
inline constexpr const char* kEnglish = "en_US.UTF-8";

} // namespace plu::test

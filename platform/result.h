// Result<T>: a value or an error the caller must look at, for the platform layers.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace plu::platform {

struct Error {
  int code = 0;        // errno, or the library's own code
  std::string message; // the system's or the library's text
  [[nodiscard]] static Error fromErrno(int err) { return Error{err, std::strerror(err)}; }
  [[nodiscard]] static Error lastErrno() { return fromErrno(errno); }
};

template <class T> class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }
  [[nodiscard]] const Error& error() const { return std::get<1>(v_); }

private:
  std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : ok_(false), error_(std::move(error)) {}
  [[nodiscard]] bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  [[nodiscard]] const Error& error() const { return error_; }

private:
  bool ok_ = true;
  Error error_;
};

} // namespace plu::platform

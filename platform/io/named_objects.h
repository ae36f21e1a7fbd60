// platform/io/named_objects.h -- named mutexes and events shared by name inside the process,
// with the system's rules: a mutex is owned by a thread and taken again by it, an event resets
// by hand or on a wait, and an object lives while a handle to it does.
#pragma once

#include "platform/result.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace plu::platform::io {

enum class WaitResult { Signaled, TimedOut };

namespace detail {
struct NamedObject;
// A counted reference to a registered object; the name is free again after the last one.
class NamedHandle {
public:
  NamedHandle() = default;
  explicit NamedHandle(std::shared_ptr<NamedObject> object) : object_(std::move(object)) {}
  NamedHandle(const NamedHandle&) = default;
  NamedHandle& operator=(const NamedHandle& other);
  NamedHandle(NamedHandle&&) noexcept = default;
  NamedHandle& operator=(NamedHandle&& other) noexcept;
  ~NamedHandle() { close(); }
  void close();
  [[nodiscard]] NamedObject* get() const { return object_.get(); }

private:
  std::shared_ptr<NamedObject> object_;
};
} // namespace detail

class NamedMutex {
public:
  // Opens the mutex of that name, or creates it, owned by the calling thread when
  // initially_owned (an opened one is not taken). An empty name makes one of its own. A name
  // held by an event fails with EINVAL.
  [[nodiscard]] static Result<NamedMutex> openOrCreate(std::string_view name, bool initially_owned);

  NamedMutex() = default;
  [[nodiscard]] bool valid() const { return handle_.get() != nullptr; }
  [[nodiscard]] bool existed() const { return existed_; } // it was there before this open
  // Takes the mutex (again, when the thread holds it already: each take needs a release).
  [[nodiscard]] WaitResult wait(std::chrono::milliseconds timeout);
  [[nodiscard]] WaitResult wait();
  // EPERM when the calling thread does not hold it.
  [[nodiscard]] Result<void> release();
  void close() { handle_.close(); }

private:
  detail::NamedHandle handle_;
  bool existed_ = false;
};

class NamedEvent {
public:
  // Opens the event of that name, or creates it with these rules; an opened one keeps its own.
  [[nodiscard]] static Result<NamedEvent> openOrCreate(std::string_view name, bool manual_reset,
                                                       bool initially_set);

  NamedEvent() = default;
  [[nodiscard]] bool valid() const { return handle_.get() != nullptr; }
  [[nodiscard]] bool existed() const { return existed_; }
  // Manual reset: wakes every waiter and stays set. Auto reset: lets exactly one wait pass.
  [[nodiscard]] Result<void> set();
  [[nodiscard]] Result<void> reset();
  [[nodiscard]] WaitResult wait(std::chrono::milliseconds timeout);
  [[nodiscard]] WaitResult wait();
  void close() { handle_.close(); }

private:
  detail::NamedHandle handle_;
  bool existed_ = false;
};

} // namespace plu::platform::io

// The calling thread's message queue: posted messages, window-style timers and file-descriptor
// watchers, dispatched only while that thread pumps or waits.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "platform/messages/tick_count.h"
#include "platform/result.h"

namespace plu::platform::messages {

inline constexpr uint32_t kQuitMessage = 0x0012;
inline constexpr uint32_t kTimerMessage = 0x0113; // wParam: the timer's id
inline constexpr uint32_t kFdMessage = 0x0401;    // wParam: the descriptor, lParam: FdEvents bits

// A deadline that never comes, for waits that end only by their condition.
inline constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

struct Message {
  uint32_t id = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  std::function<void()> call; // run when the message is dispatched, in place of the id's handler
};

enum class FdEvents : uint8_t { None = 0, Readable = 1, Writable = 2, Error = 4, HangUp = 8 };
[[nodiscard]] constexpr FdEvents operator|(FdEvents a, FdEvents b) {
  return static_cast<FdEvents>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
[[nodiscard]] constexpr FdEvents operator&(FdEvents a, FdEvents b) {
  return static_cast<FdEvents>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
[[nodiscard]] constexpr bool any(FdEvents e) {
  return e != FdEvents::None;
}

namespace detail {
class LoopCore;
class PostQueue;
} // namespace detail

// Lets any thread post to one thread's loop. Posting to a loop whose thread has ended fails.
class LoopHandle {
public:
  [[nodiscard]] Result<void> post(Message message) const;
  [[nodiscard]] Result<void> post(uint32_t id, int64_t wparam = 0, int64_t lparam = 0) const;
  [[nodiscard]] Result<void> post(std::function<void()> call) const;
  // Wakes a wait of that thread so that it looks at its condition again; posts nothing.
  void wake() const;

private:
  friend LoopHandle currentLoop();
  explicit LoopHandle(std::shared_ptr<detail::PostQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::PostQueue> queue_;
};

// The calling thread's loop, created on first use.
[[nodiscard]] LoopHandle currentLoop();

// The handler of messages with `id` that carry no call of their own, on the calling thread's
// loop; an empty handler removes it. Messages without a handler are dropped when dispatched.
void setMessageHandler(uint32_t id, std::function<void(const Message&)> handler);

// A timer of the calling thread, with window-timer rules: a tick is due at most once at a time,
// fires only while the owning thread pumps, and re-arms from the moment it fires. An interval of
// 0 never fires. Use and destroy it on the thread that created it.
class Timer {
public:
  Timer(uint32_t interval_ms, std::function<void()> on_timer, bool enabled = true);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void setEnabled(bool enabled); // enabling arms from now; disabling drops a due tick
  [[nodiscard]] bool enabled() const;
  void setInterval(uint32_t interval_ms); // re-arms from now when enabled
  [[nodiscard]] uint32_t interval() const;
  void setOnTimer(std::function<void()> on_timer);
  [[nodiscard]] uint32_t id() const { return id_; }

private:
  std::shared_ptr<detail::LoopCore> loop_;
  uint32_t id_;
};

// Watches a descriptor of the calling thread for readiness; the callback runs inside a pump with
// the events that are ready (Error and HangUp are reported whether asked for or not). Readiness is
// level-triggered: a callback that leaves the condition in place is called again on the next pass.
// The watcher does not own the descriptor; destroy it before closing the descriptor.
class FdWatch {
public:
  FdWatch(int fd, FdEvents events, std::function<void(FdEvents)> on_ready);
  ~FdWatch();
  FdWatch(const FdWatch&) = delete;
  FdWatch& operator=(const FdWatch&) = delete;

  void setEvents(FdEvents events);
  [[nodiscard]] FdEvents events() const;
  [[nodiscard]] int fd() const { return fd_; }

private:
  std::shared_ptr<detail::LoopCore> loop_;
  uint32_t id_;
  int fd_;
};

// Takes one pending event of the calling thread (a posted message, a ready descriptor, a due
// timer, in that order) into `msg` and dispatches it. False when nothing was pending. A failure
// thrown by the handler is swallowed.
bool pumpOneMessage(Message& msg);
// Dispatches everything pending now and whatever is posted meanwhile, without blocking. Within
// one pass each timer and each watcher fires at most once, so the pass always ends.
void pumpMessages();

// Pumps until the monotonic deadline (monotonicMs()), sleeping in poll until the next timer, post
// or descriptor event.
void waitUntil(uint64_t deadline_ms);
void waitFor(uint32_t ms);
// Pumps until `done` holds or the deadline passes; `done` is looked at before the first pass and
// after each. True when it held.
bool waitUntil(uint64_t deadline_ms, const std::function<bool()>& done);
bool waitFor(uint32_t ms, const std::function<bool()>& done);

} // namespace plu::platform::messages

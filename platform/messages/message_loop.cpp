// The per-thread message loop: a queue that other threads post to through an eventfd, and the
// timers and descriptor watchers that only the owning thread's pumps and waits dispatch.
#include "platform/messages/message_loop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plu::platform::messages {
namespace detail {

// The part of a loop that other threads reach: the posted messages and the wake-up descriptor.
class PostQueue {
public:
  // Non-blocking mode lets drain() return at once when nothing was signalled; a blocking eventfd
  // would stop the loop there until the next post.
  PostQueue() : efd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~PostQueue() {
    if (efd_ >= 0) ::close(efd_);
  }
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  // After close() the message is refused with ESHUTDOWN. The signal follows the unlock, so the
  // woken thread does not run straight into a mutex still held here.
  [[nodiscard]] Result<void> push(Message message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return Error{ESHUTDOWN, "the thread's message loop has ended"};
      queue_.push_back(std::move(message));
    }
    signal();
    return {};
  }
  [[nodiscard]] bool pop(Message& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  [[nodiscard]] bool empty() {
    std::lock_guard lock(mutex_);
    return queue_.empty();
  }
  void signal() const {
    if (efd_ < 0) return;
    const uint64_t one = 1;
    // A full counter (EAGAIN) already means "wake up".
    [[maybe_unused]] auto n = ::write(efd_, &one, sizeof one);
  }
  // One read takes the whole counter and resets it to zero, so three posts before a sleep cost a
  // single read.
  void drain() const {
    if (efd_ < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(efd_, &count, sizeof count);
  }
  void close() {
    // Declared before the lock, so it is destroyed after the unlock: a dropped call whose
    // destructor posts again would otherwise lock the same non-recursive mutex twice.
    std::deque<Message> dropped; // their calls are destroyed outside the lock
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  [[nodiscard]] int fd() const { return efd_; }

private:
  const int efd_; // -1 when no eventfd could be had: waits then look at the queue every 10 ms
  std::mutex mutex_;
  std::deque<Message> queue_;
  bool closed_ = false;
};

struct TimerState {
  uint32_t interval = 0;
  bool enabled = false;
  // On the monotonicMs() scale, and meaningful only while armed() holds; setEnabled() computes it
  // afresh when the state changes.
  uint64_t next_due = 0;
  uint64_t last_pass = 0;
  std::shared_ptr<std::function<void()>> on_timer;
  [[nodiscard]] bool armed() const { return enabled && interval > 0; }
};

struct WatchState {
  int fd = -1;
  FdEvents events = FdEvents::None;
  uint64_t last_pass = 0;
  std::shared_ptr<std::function<void(FdEvents)>> on_ready;
};

class LoopCore {
public:
  // Shared with every LoopHandle, so a post from another thread still finds a live queue after
  // this core is gone.
  std::shared_ptr<PostQueue> queue = std::make_shared<PostQueue>();
  std::map<uint32_t, TimerState> timers;
  std::map<uint32_t, WatchState> watches;
  std::unordered_map<uint32_t, std::shared_ptr<std::function<void(const Message&)>>> handlers;
  uint32_t last_id = 0;
  // The first pass is number 1, so the 0 in a new timer or watcher never matches a running pass
  // and the entry may fire at once.
  uint64_t last_pass = 0;

  [[nodiscard]] uint32_t nextId() { return ++last_id; }
  [[nodiscard]] uint64_t newPass() { return ++last_pass; }
  bool pumpOne(Message& msg, uint64_t pass);
  void sleepUntilNextEvent(uint64_t deadline_ms);

private:
  void dispatchPosted(const Message& msg);
  bool fireReadyWatch(Message& msg, uint64_t pass);
  bool fireDueTimer(Message& msg, uint64_t pass);
};

namespace {

// Handlers' failures must not unwind through a pump: the caller only asked to let messages run.
template <class F> void guarded(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

short pollEvents(FdEvents events) {
  short out = 0;
  if (any(events & FdEvents::Readable)) out |= POLLIN;
  if (any(events & FdEvents::Writable)) out |= POLLOUT;
  return out;
}

// Error and hang-up bits are passed on though pollEvents() never asks for them. POLLIN with
// POLLHUP gives 1 | 8 = 9, which is also the lParam of the message.
FdEvents fromRevents(short revents) {
  FdEvents out = FdEvents::None;
  if (revents & POLLIN) out = out | FdEvents::Readable;
  if (revents & POLLOUT) out = out | FdEvents::Writable;
  if (revents & (POLLERR | POLLNVAL)) out = out | FdEvents::Error;
  if (revents & POLLHUP) out = out | FdEvents::HangUp;
  return out;
}

// A failed poll returns a negative count, which fireReadyWatch() treats like nothing ready.
int pollRetrying(std::vector<pollfd>& fds, int timeout_ms) {
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), timeout_ms);
  } while (n < 0 && errno == EINTR && timeout_ms == 0);
  return n; // an interrupted blocking poll just ends the sleep early; the wait loops anyway
}

} // namespace

void LoopCore::dispatchPosted(const Message& msg) {
  if (msg.call) {
    guarded(msg.call);
    return;
  }
  auto it = handlers.find(msg.id);
  if (it == handlers.end()) return;
  auto handler = it->second; // the handler may replace itself
  guarded([&] { (*handler)(msg); });
}

// Fires at most one watcher per call, the lowest ready id first, so that pumpOne() can take newly
// posted messages before the next watcher.
bool LoopCore::fireReadyWatch(Message& msg, uint64_t pass) {
  std::vector<pollfd> fds;
  std::vector<uint32_t> ids;
  for (const auto& [id, w] : watches) {
    if (w.last_pass == pass || !any(w.events)) continue;
    fds.push_back(pollfd{w.fd, pollEvents(w.events), 0});
    ids.push_back(id);
  }
  if (fds.empty() || pollRetrying(fds, 0) <= 0) return false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    auto it = watches.find(ids[i]);
    if (it == watches.end()) continue;
    // Stamped before the callback, since the callback may destroy the watcher and leave the
    // iterator dangling.
    it->second.last_pass = pass;
    const FdEvents ready = fromRevents(fds[i].revents);
    msg = Message{kFdMessage, fds[i].fd, static_cast<int64_t>(ready), {}};
    auto on_ready = it->second.on_ready; // the watcher may be destroyed by its own callback
    if (on_ready && *on_ready) guarded([&] { (*on_ready)(ready); });
    return true;
  }
  return false;
}

// Picks the earliest due timer; on a tie the lower id wins, because the map is walked in id order
// and the comparison is strict.
bool LoopCore::fireDueTimer(Message& msg, uint64_t pass) {
  const uint64_t now = monotonicMs();
  TimerState* due = nullptr;
  uint32_t due_id = 0;
  for (auto& [id, t] : timers) {
    if (!t.armed() || t.last_pass == pass || t.next_due > now) continue;
    if (!due || t.next_due < due->next_due) {
      due = &t;
      due_id = id;
    }
  }
  if (!due) return false;
  due->last_pass = pass;
  // Counted from now, not from the old due time: a 100 ms timer due at 1200 but fired at exactly
  // 1250 is next due at 1350, and missed ticks are not made up. Set before the callback, so a
  // nested pump does not find the same tick still due.
  due->next_due = deadlineAfter(due->interval);
  msg = Message{kTimerMessage, due_id, 0, {}};
  auto on_timer = due->on_timer; // the timer may be destroyed by its own callback
  if (on_timer && *on_timer) guarded(*on_timer);
  return true;
}

bool LoopCore::pumpOne(Message& msg, uint64_t pass) {
  Message posted;
  if (queue->pop(posted)) {
    // A copy, so the caller's message keeps its call while the handler runs on the local one, even
    // if that handler pumps into the same msg.
    msg = posted;
    dispatchPosted(posted);
    return true;
  }
  return fireReadyWatch(msg, pass) || fireDueTimer(msg, pass);
}

void LoopCore::sleepUntilNextEvent(uint64_t deadline_ms) {
  // Drain first, look at the queue second: a post after the drain leaves the eventfd set.
  queue->drain();
  if (!queue->empty()) return;
  const uint64_t now = monotonicMs();
  uint64_t next = deadline_ms;
  for (const auto& [id, t] : timers)
    if (t.armed()) next = std::min(next, t.next_due);
  // A timer already due, or a deadline reached, skips the sleep and sends the caller back to its
  // loop.
  if (next <= now) return;

  int timeout = -1;
  // With now at 1000, a deadline of 5000 and a timer due at 1200, the timeout is 200. The cap
  // keeps the value within int; a longer wait simply sleeps again.
  if (next != kForever) timeout = static_cast<int>(std::min<uint64_t>(next - now, 1u << 30));
  if (queue->fd() < 0 && (timeout < 0 || timeout > 10)) timeout = 10;

  std::vector<pollfd> fds;
  if (queue->fd() >= 0) fds.push_back(pollfd{queue->fd(), POLLIN, 0});
  for (const auto& [id, w] : watches)
    if (any(w.events)) fds.push_back(pollfd{w.fd, pollEvents(w.events), 0});
  (void)pollRetrying(fds, timeout);
}

} // namespace detail

namespace {

struct ThreadLoop {
  std::shared_ptr<detail::LoopCore> core = std::make_shared<detail::LoopCore>();
  ThreadLoop() = default;
  ThreadLoop(const ThreadLoop&) = delete;
  ThreadLoop& operator=(const ThreadLoop&) = delete;
  // Timers, watchers and handles can keep the core or queue alive past the thread, so the queue is
  // closed explicitly to make later posts fail.
  ~ThreadLoop() { core->queue->close(); }
};

// Each thread's loop hangs on a thread key rather than in thread_local: the module is unloaded,
// and the dynamic TLS of an unloaded library trips the leak checker's walk of the threads. The
// loops of threads that outlive the module are closed when it goes.
class ThreadLoops {
public:
  ThreadLoops() { ok_ = ::pthread_key_create(&key_, &ThreadLoops::threadEnded) == 0; }
  ~ThreadLoops() {
    if (ok_) ::pthread_key_delete(key_);
    std::lock_guard lock(mutex_);
    live_.clear();
  }
  ThreadLoops(const ThreadLoops&) = delete;
  ThreadLoops& operator=(const ThreadLoops&) = delete;

  [[nodiscard]] ThreadLoop* current() {
    if (!ok_) return nullptr;
    if (auto* loop = static_cast<ThreadLoop*>(::pthread_getspecific(key_))) return loop;
    auto owned = std::make_unique<ThreadLoop>();
    ThreadLoop* loop = owned.get();
    if (::pthread_setspecific(key_, loop) != 0) return nullptr;
    std::lock_guard lock(mutex_);
    live_.emplace(loop, std::move(owned));
    return loop;
  }

private:
  static void threadEnded(void* loop);

  pthread_key_t key_{};
  bool ok_ = false;
  std::mutex mutex_;
  std::map<const ThreadLoop*, std::unique_ptr<ThreadLoop>> live_;
};

ThreadLoops& threadLoops() {
  static ThreadLoops loops;
  return loops;
}

void ThreadLoops::threadEnded(void* loop) {
  ThreadLoops& loops = threadLoops();
  std::unique_ptr<ThreadLoop> ended;
  {
    std::lock_guard lock(loops.mutex_);
    auto it = loops.live_.find(static_cast<const ThreadLoop*>(loop));
    if (it == loops.live_.end()) return;
    ended = std::move(it->second);
    loops.live_.erase(it);
  }
}

const std::shared_ptr<detail::LoopCore>& sharedLoop() {
  if (ThreadLoop* loop = threadLoops().current()) return loop->core;
  thread_local ThreadLoop fallback; // no thread key could be had
  return fallback.core;
}

detail::LoopCore& loop() {
  return *sharedLoop();
}

} // namespace

// --- posting ---

Result<void> LoopHandle::post(Message message) const {
  return queue_->push(std::move(message));
}

Result<void> LoopHandle::post(uint32_t id, int64_t wparam, int64_t lparam) const {
  return post(Message{id, wparam, lparam, {}});
}

Result<void> LoopHandle::post(std::function<void()> call) const {
  return post(Message{0, 0, 0, std::move(call)});
}

// Raises the eventfd without queueing anything, which ends a poll in progress.
void LoopHandle::wake() const {
  queue_->signal();
}

LoopHandle currentLoop() {
  return LoopHandle(loop().queue);
}

void setMessageHandler(uint32_t id, std::function<void(const Message&)> handler) {
  auto& handlers = loop().handlers;
  if (handler)
    handlers[id] = std::make_shared<std::function<void(const Message&)>>(std::move(handler));
  else
    handlers.erase(id);
}

// --- timers ---

Timer::Timer(uint32_t interval_ms, std::function<void()> on_timer, bool enabled)
    : loop_(sharedLoop()), id_(loop_->nextId()) {
  auto& t = loop_->timers[id_];
  t.interval = interval_ms;
  t.enabled = enabled;
  // Set even for a disabled timer; armed() keeps it from firing.
  t.next_due = deadlineAfter(interval_ms);
  t.on_timer = std::make_shared<std::function<void()>>(std::move(on_timer));
}

Timer::~Timer() {
  loop_->timers.erase(id_);
}

void Timer::setEnabled(bool enabled) {
  auto& t = loop_->timers.at(id_);
  // Enabling a timer that already runs returns here, so repeated calls do not push its tick back.
  if (t.enabled == enabled) return;
  t.enabled = enabled;
  t.next_due = deadlineAfter(t.interval);
}

bool Timer::enabled() const {
  return loop_->timers.at(id_).enabled;
}

void Timer::setInterval(uint32_t interval_ms) {
  auto& t = loop_->timers.at(id_);
  // Setting the same interval leaves the current countdown alone; a change from 100 to 500 at
  // exactly 1000 moves the tick to 1500.
  if (t.interval == interval_ms) return;
  t.interval = interval_ms;
  t.next_due = deadlineAfter(interval_ms);
}

uint32_t Timer::interval() const {
  return loop_->timers.at(id_).interval;
}

void Timer::setOnTimer(std::function<void()> on_timer) {
  // Replaces the pointer rather than the function behind it, so a callback may install its
  // successor while it is still running.
  loop_->timers.at(id_).on_timer = std::make_shared<std::function<void()>>(std::move(on_timer));
}

// --- descriptor watchers ---

FdWatch::FdWatch(int fd, FdEvents events, std::function<void(FdEvents)> on_ready)
    : loop_(sharedLoop()), id_(loop_->nextId()), fd_(fd) {
  auto& w = loop_->watches[id_];
  w.fd = fd;
  w.events = events;
  w.on_ready = std::make_shared<std::function<void(FdEvents)>>(std::move(on_ready));
}

FdWatch::~FdWatch() {
  loop_->watches.erase(id_);
}

void FdWatch::setEvents(FdEvents events) {
  loop_->watches.at(id_).events = events;
}

FdEvents FdWatch::events() const {
  return loop_->watches.at(id_).events;
}

// --- pumping and waiting ---

bool pumpOneMessage(Message& msg) {
  auto& core = loop();
  // A fresh pass per call, so a descriptor that stays ready is reported again by the next call.
  return core.pumpOne(msg, core.newPass());
}

void pumpMessages() {
  auto& core = loop();
  // One number for the whole loop: a watcher whose descriptor stays ready is passed over after
  // firing, which lets the due timers have their turn.
  const uint64_t pass = core.newPass();
  Message msg;
  while (core.pumpOne(msg, pass)) {
  }
}

// A deadline already reached returns without pumping, so pending messages stay queued.
void waitUntil(uint64_t deadline_ms) {
  auto& core = loop();
  while (monotonicMs() < deadline_ms) {
    pumpMessages();
    if (monotonicMs() >= deadline_ms) break;
    core.sleepUntilNextEvent(deadline_ms);
  }
}

void waitFor(uint32_t ms) {
  waitUntil(deadlineAfter(ms));
}

// The deadline is tested again after pumping because handlers take time. With kForever only the
// condition ends the loop.
bool waitUntil(uint64_t deadline_ms, const std::function<bool()>& done) {
  auto& core = loop();
  if (done()) return true;
  while (monotonicMs() < deadline_ms) {
    pumpMessages();
    if (done()) return true;
    if (monotonicMs() >= deadline_ms) break;
    core.sleepUntilNextEvent(deadline_ms);
  }
  // A condition met during the last sleep still counts.
  return done();
}

bool waitFor(uint32_t ms, const std::function<bool()>& done) {
  // A partly elapsed millisecond is rounded up: 5 ms asked for at 1000.4 gives a deadline of 1006.
  return waitUntil(deadlineAfter(ms), done);
}

} // namespace plu::platform::messages

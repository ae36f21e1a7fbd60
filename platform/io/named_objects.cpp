// platform/io/named_objects.cpp -- the process-wide registry of named mutexes and events.
#include "platform/io/named_objects.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace plu::platform::io {

namespace detail {

// Keeps named mutexes and events that code in one process shares by name. The registry maps each
// name to a weak reference, while handles hold the strong ones, so an object dies with its last
// handle and close then drops the name. One lock guards the map and another in each object guards
// its state; waits sleep on the object's condition variable and take the object inside the wait's
// own test.
struct NamedObject {
  enum class Kind { Mutex, Event } kind;
  std::string name;
  std::mutex lock;
  std::condition_variable changed;
  // Mutex
  std::optional<std::thread::id> owner;
  unsigned long depth = 0;
  // Event
  bool manual_reset = false;
  bool signaled = false;
};

namespace {

struct Registry {
  std::mutex lock;
  // Weak, so that the map does not keep an object alive after its handles are gone.
  std::unordered_map<std::string, std::weak_ptr<NamedObject>> objects;
};

Registry& registry() {
  static Registry r;
  return r;
}

struct Opened {
  std::shared_ptr<NamedObject> object;
  bool existed = false;
};

template <class Init>
Result<Opened> openOrCreate(std::string_view name, NamedObject::Kind kind, Init&& init) {
  // init runs before the object is put in the map, so no other thread can see it half set up.
  auto fresh = [&] {
    auto object = std::make_shared<NamedObject>();
    object->kind = kind;
    object->name = std::string(name);
    init(*object);
    return object;
  };
  // An unnamed object never enters the registry, so no other open can find it.
  if (name.empty()) return Opened{fresh(), false};
  auto& r = registry();
  // Held from lookup to insertion, so two threads opening the same new name get one object.
  std::lock_guard guard(r.lock);
  // A new name gets an empty slot here; it fails to lock just as an expired one does, and both
  // lead to creation.
  auto& slot = r.objects[std::string(name)];
  if (auto existing = slot.lock()) {
    if (existing->kind != kind) return Error::fromErrno(EINVAL);
    return Opened{std::move(existing), true};
  }
  auto object = fresh();
  slot = object;
  return Opened{std::move(object), false};
}

template <class Ready>
WaitResult waitFor(NamedObject& o, std::optional<std::chrono::milliseconds> timeout,
                   Ready&& ready) {
  // ready runs under this lock and both tests and takes the object, so two waiters cannot take the
  // same signal. It is tested before any sleep, so a zero timeout works as a try.
  std::unique_lock guard(o.lock);
  if (!timeout) {
    o.changed.wait(guard, [&] { return ready(); });
    return WaitResult::Signaled;
  }
  return o.changed.wait_for(guard, *timeout, [&] { return ready(); }) ? WaitResult::Signaled
                                                                      : WaitResult::TimedOut;
}

WaitResult takeMutex(NamedObject* o, std::optional<std::chrono::milliseconds> timeout) {
  if (o == nullptr) return WaitResult::TimedOut;
  const auto me = std::this_thread::get_id();
  return waitFor(*o, timeout, [&] {
    // Only another thread's ownership blocks. A thread that takes the mutex twice reaches depth 2
    // and must release it twice.
    if (o->owner && *o->owner != me) return false;
    o->owner = me;
    ++o->depth;
    return true;
  });
}

WaitResult waitEvent(NamedObject* o, std::optional<std::chrono::milliseconds> timeout) {
  if (o == nullptr) return WaitResult::TimedOut;
  return waitFor(*o, timeout, [&] {
    if (!o->signaled) return false;
    // Auto reset uses up the signal within the test, so other woken waiters find it clear and
    // sleep on.
    if (!o->manual_reset) o->signaled = false;
    return true;
  });
}

} // namespace

NamedHandle& NamedHandle::operator=(const NamedHandle& other) {
  if (this != &other) {
    // The old object goes through close so that its name is dropped if this was the last handle.
    close();
    object_ = other.object_;
  }
  return *this;
}

NamedHandle& NamedHandle::operator=(NamedHandle&& other) noexcept {
  if (this != &other) {
    close();
    object_ = std::move(other.object_);
  }
  return *this;
}

void NamedHandle::close() {
  if (!object_) return;
  // Copied first, because the reset below may destroy the object that holds the name.
  const std::string name = object_->name;
  auto& r = registry();
  std::lock_guard guard(r.lock);
  // Done under the registry lock, so no open can revive the object between this and the expired
  // test.
  object_.reset();
  if (name.empty()) return;
  if (auto it = r.objects.find(name); it != r.objects.end() && it->second.expired())
    r.objects.erase(it);
}

} // namespace detail

Result<NamedMutex> NamedMutex::openOrCreate(std::string_view name, bool initially_owned) {
  auto opened =
      detail::openOrCreate(name, detail::NamedObject::Kind::Mutex, [&](detail::NamedObject& o) {
        // Runs only on creation, so opening an existing mutex leaves its owner alone.
        if (!initially_owned) return;
        o.owner = std::this_thread::get_id();
        o.depth = 1;
      });
  if (!opened) return opened.error();
  NamedMutex m;
  m.handle_ = detail::NamedHandle(std::move(opened->object));
  m.existed_ = opened->existed;
  return m;
}

WaitResult NamedMutex::wait(std::chrono::milliseconds timeout) {
  return detail::takeMutex(handle_.get(), timeout);
}

WaitResult NamedMutex::wait() {
  return detail::takeMutex(handle_.get(), std::nullopt);
}

Result<void> NamedMutex::release() {
  auto* o = handle_.get();
  if (o == nullptr) return Error::fromErrno(EBADF);
  {
    std::lock_guard guard(o->lock);
    if (!o->owner || *o->owner != std::this_thread::get_id()) return Error::fromErrno(EPERM);
    // An inner release only lowers the depth; the mutex stays owned and nobody is woken.
    if (--o->depth > 0) return {};
    o->owner.reset();
  }
  // Sent after unlocking, so woken waiters do not run straight into a lock still held here.
  o->changed.notify_all();
  return {};
}

Result<NamedEvent> NamedEvent::openOrCreate(std::string_view name, bool manual_reset,
                                            bool initially_set) {
  auto opened =
      detail::openOrCreate(name, detail::NamedObject::Kind::Event, [&](detail::NamedObject& o) {
        o.manual_reset = manual_reset;
        o.signaled = initially_set;
      });
  if (!opened) return opened.error();
  NamedEvent e;
  e.handle_ = detail::NamedHandle(std::move(opened->object));
  e.existed_ = opened->existed;
  return e;
}

Result<void> NamedEvent::set() {
  auto* o = handle_.get();
  if (o == nullptr) return Error::fromErrno(EBADF);
  {
    std::lock_guard guard(o->lock);
    // A flag, not a count: two sets before a wait let one auto-reset wait through.
    o->signaled = true;
  }
  // Every waiter re-checks; with auto reset the first to run takes the signal.
  o->changed.notify_all();
  return {};
}

Result<void> NamedEvent::reset() {
  auto* o = handle_.get();
  if (o == nullptr) return Error::fromErrno(EBADF);
  std::lock_guard guard(o->lock);
  // No notification is needed, since clearing the flag cannot satisfy a waiter.
  o->signaled = false;
  return {};
}

WaitResult NamedEvent::wait(std::chrono::milliseconds timeout) {
  return detail::waitEvent(handle_.get(), timeout);
}

WaitResult NamedEvent::wait() {
  return detail::waitEvent(handle_.get(), std::nullopt);
}

} // namespace plu::platform::io

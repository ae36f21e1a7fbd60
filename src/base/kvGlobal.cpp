// Module-wide settings and system routines of the framework.
#include "src/base/kvGlobal.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/io/module_library.h"
#include "platform/messages/message_loop.h"
#include "src/base/kvUtils.h"

namespace plu {

// Provides process-wide services: event objects, the host kind, CRC-32, module paths and system
// error texts. The event functions check the handle and forward to an object that pairs a flag
// with a condition variable. Named events are found through a locked map of weak pointers, so only
// the handles callers hold keep an event alive. An empty handle ends in EOSError.
class EventObject {
public:
  EventObject(bool manual_reset, bool initially_set)
      : manual_reset_(manual_reset), set_(initially_set) {}
  void set() {
    {
      std::lock_guard guard(lock_);
      set_ = true;
    }
    // A manual-reset event stays set, so all waiters may go; an auto-reset event is used up by one
    // waiter, so waking one is enough.
    if (manual_reset_) {
      changed_.notify_all();
    } else {
      changed_.notify_one();
    }
  }
  void reset() {
    std::lock_guard guard(lock_);
    set_ = false;
  }
  bool wait(uint32_t timeout_ms) {
    std::unique_lock guard(lock_);
    // The flag is tested before sleeping and after each wake-up, so an event already set succeeds
    // even with a timeout of 0.
    if (!changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return set_; }))
      return false;
    // Still under the lock, so one set lets a single waiter through; two sets before a wait count
    // as one.
    if (!manual_reset_) set_ = false;
    return true;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  const bool manual_reset_;
  bool set_;
};

namespace {

std::atomic<HostKind> g_host_kind{HostKind::Unset};

constexpr std::array<uint8_t, 256> makeUpperCaseTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
  return table;
}
constexpr std::array<uint8_t, 256> kUpperCaseTable = makeUpperCaseTable();

struct EventRegistry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<EventObject>, std::less<>> named;
};
EventRegistry& eventRegistry() {
  static EventRegistry registry;
  return registry;
}

// The system text of an errno value, empty where the system has none.
std::string systemMessage(int32_t code) {
  const char* text = strerrordesc_np(code);
  return text ? Trim(text) : std::string();
}

void requireHandle(const EventHandle& handle) {
  if (!handle) RaiseOSError(EBADF);
}

} // namespace

void RaiseOSError(int32_t code) {
  throw EOSError(code, WindowsErrorText(code));
}

void InitKvGlobal() {
  SetHostKind(HostKind::Unset);
  SetFormatSettings();
}

void DoneKvGlobal() {}

HostKind GetHostKind() {
  return g_host_kind.load();
}

// Recognising is accepted only from Standard, and EditionA or EditionB only from Recognising; a
// refused change is silently ignored. Other values are accepted from any state.
void SetHostKind(HostKind value) {
  const HostKind current = g_host_kind.load();
  if (value == current) return;
  if (value == HostKind::Recognising && current != HostKind::Standard) return;
  if ((value == HostKind::EditionA || value == HostKind::EditionB) &&
      current != HostKind::Recognising)
    return;
  g_host_kind.store(value);
}

void SetFormatSettings() {
  // The settings are constant; taking them once here fixes them before the first call.
  (void)platform::text::moduleFormatSettings();
}

const FormatSettings& ModuleFormatSettings() {
  return platform::text::moduleFormatSettings();
}

const std::array<uint8_t, 256>& UpperCaseTable() {
  return kUpperCaseTable;
}

uint32_t CalcCrc32(uint32_t start, const void* data, int32_t length) {
  // Must come before the cast to size_t, which would turn a negative length into a huge one.
  if (!data || length <= 0) return start;
  return CalcCrc32(start,
                   std::span(static_cast<const uint8_t*>(data), static_cast<size_t>(length)));
}

uint32_t CalcCrc32(uint32_t start, std::span<const uint8_t> data) {
  // zlib inverts the value on the way in and out; the caller's value has no inversion.
  if (data.empty()) return start;
  return ~static_cast<uint32_t>(crc32_z(~uLong{start} & 0xFFFFFFFFu, data.data(), data.size()));
}

std::string ThisModuleLongFileName(bool name_only) {
  std::string path = ExpandLongPathName(platform::io::thisModulePath());
  if (!name_only) return path;
  return std::filesystem::path(path).stem().string();
}

std::string ThisModuleBaseName() {
  return std::filesystem::path(platform::io::thisModulePath()).filename().string();
}

std::string ThisModuleDir() {
  std::string path = ThisModuleLongFileName(false);
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the result is empty.
  return path.substr(0, path.rfind('/') + 1);
}

std::string ExpandLongPathName(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return path;
  auto full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // Normalising works on the text alone, so symbolic links stay unresolved.
  return full.lexically_normal().string();
}

std::string WindowsErrorText(int32_t code, std::string_view extra) {
  std::string text = "Windows: ";
  if (code == 0) {
    text += extra;
    return text;
  }
  text += systemMessage(code);
  if (!extra.empty()) {
    text += "\r\n";
    text += extra;
  }
  return text;
}

EventHandle CreateNamedEvent(const SecurityAttributes* /*security*/, bool manual_reset,
                             bool initially_set, std::string_view name) {
  if (name.empty()) return std::make_shared<EventObject>(manual_reset, initially_set);
  auto& registry = eventRegistry();
  // Held across lookup and insertion, so two threads creating the same name get the same event.
  std::lock_guard guard(registry.lock);
  auto it = registry.named.find(name);
  if (it != registry.named.end()) {
    // An entry may outlive its event; lock then gives null and a new event replaces it below.
    if (auto existing = it->second.lock()) return existing;
  }
  auto event = std::make_shared<EventObject>(manual_reset, initially_set);
  registry.named.insert_or_assign(std::string(name), event);
  // Names whose last holder closed them are forgotten here, so the map stays small.
  std::erase_if(registry.named, [](const auto& entry) { return entry.second.expired(); });
  return event;
}

bool CloseNamedEvent(EventHandle& handle) {
  requireHandle(handle);
  // Drops this holder's share only; other holders can go on using the event.
  handle.reset();
  return true;
}

void SetNamedEvent(const EventHandle& handle) {
  requireHandle(handle);
  handle->set();
}

void ResetNamedEvent(const EventHandle& handle) {
  requireHandle(handle);
  handle->reset();
}

bool WaitNamedEvent(const EventHandle& handle, uint32_t timeout_ms) {
  requireHandle(handle);
  return handle->wait(timeout_ms);
}

void DelayWithMessages(uint32_t ms) {
  platform::messages::waitFor(ms);
}

} // namespace plu

// The monotonic clock and the 32-bit tick count of the message loop.
#include "platform/messages/tick_count.h"

#include <atomic>
#include <ctime>

namespace plu::platform::messages {
namespace {

std::atomic<uint64_t> g_shift_ms{0};

struct RealTime {
  uint64_t ms;
  bool in_between; // past the start of that millisecond
};

RealTime realTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ns = static_cast<uint64_t>(ts.tv_nsec);
  return {static_cast<uint64_t>(ts.tv_sec) * 1000u + ns / 1000000u, ns % 1000000u != 0};
}

uint64_t realMs() {
  return realTime().ms;
}

} // namespace

uint64_t monotonicMs() {
  return realMs() + g_shift_ms.load(std::memory_order_relaxed);
}

uint64_t deadlineAfter(uint32_t ms) {
  const RealTime now = realTime();
  return now.ms + g_shift_ms.load(std::memory_order_relaxed) + ms + (now.in_between ? 1 : 0);
}

uint32_t tickCount() {
  return static_cast<uint32_t>(monotonicMs());
}

void setTickBaseForTesting(uint32_t tick) {
  // Always a forward shift below 2^32, so the 64-bit count stays monotonic in a test that sets
  // the base once.
  const auto real_tick = static_cast<uint32_t>(realMs());
  g_shift_ms.store(static_cast<uint32_t>(tick - real_tick), std::memory_order_relaxed);
}

void resetClockForTesting() {
  g_shift_ms.store(0, std::memory_order_relaxed);
}

} // namespace plu::platform::messages

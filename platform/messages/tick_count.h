// The thread-independent clock of the message loop: a 64-bit monotonic millisecond count and the
// 32-bit tick count derived from it, with a shift that tests use to bring the tick near its wrap.
#pragma once

#include <cstdint>

namespace plu::platform::messages {

// Milliseconds on CLOCK_MONOTONIC (plus the test shift); never wraps, so deadlines use it.
[[nodiscard]] uint64_t monotonicMs();

// The first monotonicMs() reading by which at least `ms` whole milliseconds have passed (the
// current millisecond is already partly gone, so it does not count).
[[nodiscard]] uint64_t deadlineAfter(uint32_t ms);

// The low 32 bits of monotonicMs(): the tick count that callers store and compare.
[[nodiscard]] uint32_t tickCount();

// a - b as a signed distance, correct across the wrap of the 32-bit tick as long as the two
// lie within 2^31 ms of each other: tickDiff(tickCount(), start) >= n means n ms have passed.
[[nodiscard]] constexpr int32_t tickDiff(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b);
}

// Shifts the clock forward so that tickCount() reads `tick` now. Set it before timers are armed:
// a shift moves every clock reading, armed deadlines do not move with it.
void setTickBaseForTesting(uint32_t tick);
void resetClockForTesting();

class ScopedTickBase {
public:
  explicit ScopedTickBase(uint32_t tick) { setTickBaseForTesting(tick); }
  ~ScopedTickBase() { resetClockForTesting(); }
  ScopedTickBase(const ScopedTickBase&) = delete;
  ScopedTickBase& operator=(const ScopedTickBase&) = delete;
};

} // namespace plu::platform::messages

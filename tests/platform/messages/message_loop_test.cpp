// The thread's message loop: timer rules, cross-thread posts, descriptor watchers, pumping waits
// and the 32-bit tick count across its wrap.
#include "platform/messages/message_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace plu::platform::messages {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Cuts to whole milliseconds, so 199.9 ms counts as 199 and a lower bound checked with it is truly
// reached.
int64_t msSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// Owns both ends of a non-blocking pair. An fd of -1 marks an end that is not open, which the
// destructor skips.
struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void closeEnd(int i) {
    close(fd[i]);
    // Without this the destructor would close the number again, by then perhaps another
    // descriptor's.
    fd[i] = -1;
  }
};

TEST(Timer, FiresOnlyInsidePumpAndKeepsOneTick) {
  int ticks = 0;
  Timer timer(50, [&] { ++ticks; });
  // Three 50 ms intervals go by, yet the pump below gives one tick.
  std::this_thread::sleep_for(160ms); // several intervals pass without a pump
  EXPECT_EQ(ticks, 0);
  pumpMessages();
  EXPECT_EQ(ticks, 1) << "ticks missed while nobody pumped are not queued up";
  pumpMessages();
  EXPECT_EQ(ticks, 1) << "re-armed from the moment it fired";
  std::this_thread::sleep_for(60ms);
  Message msg;
  // The handler has already run when this returns; msg only tells what was dispatched.
  ASSERT_TRUE(pumpOneMessage(msg));
  EXPECT_EQ(msg.id, kTimerMessage);
  EXPECT_EQ(msg.wParam, timer.id());
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(pumpOneMessage(msg));
}

TEST(Timer, PassFiresEachTimerAndWatcherOnce) {
  // A timer whose handler outlasts its interval, and a descriptor that is always writable, are
  // due again at once; one pass must still end.
  int slow_ticks = 0, fast_ticks = 0, writable = 0;
  // The 5 ms sleep outlasts the 1 ms interval, so the timer is due again as soon as its handler
  // returns. A pass that kept looking for due timers would not end.
  Timer slow(1, [&] {
    ++slow_ticks;
    std::this_thread::sleep_for(5ms);
  });
  Timer fast(1, [&] { ++fast_ticks; });
  SocketPair sp;
  FdWatch watch(sp.fd[0], FdEvents::Writable, [&](FdEvents) { ++writable; });
  std::this_thread::sleep_for(5ms);
  pumpMessages();
  EXPECT_EQ(slow_ticks, 1);
  EXPECT_EQ(fast_ticks, 1);
  EXPECT_EQ(writable, 1);
  pumpMessages();
  EXPECT_EQ(slow_ticks, 2);
  EXPECT_EQ(writable, 2);
}

TEST(Timer, DisableDropsTickAndChangesRearmFromNow) {
  int ticks = 0;
  Timer timer(50, [&] { ++ticks; });
  // Twice the interval, so a tick is surely due when the timer is disabled.
  std::this_thread::sleep_for(100ms);
  timer.setEnabled(false);
  pumpMessages();
  EXPECT_EQ(ticks, 0) << "disabling drops the due tick";
  timer.setEnabled(true);
  pumpMessages();
  EXPECT_EQ(ticks, 0) << "enabling arms from now";

  std::this_thread::sleep_for(100ms);
  timer.setInterval(500); // due before the change, but a new interval starts from now
  pumpMessages();
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(timer.interval(), 500u);

  timer.setInterval(0);
  std::this_thread::sleep_for(5ms);
  pumpMessages();
  EXPECT_EQ(ticks, 0) << "an interval of 0 never fires";

  // The last argument creates the timer disabled, so its 1 ms interval passes without a tick.
  Timer off(
      1, [&] { ++ticks; }, false);
  std::this_thread::sleep_for(5ms);
  pumpMessages();
  EXPECT_EQ(ticks, 0);
}

TEST(Timer, HandlerMayDestroyItsTimerAndFailuresAreSwallowed) {
  // The optional lets the handler destroy the Timer that is running it, while the unique_ptr keeps
  // the optional itself in place.
  auto timer = std::make_unique<std::optional<Timer>>();
  int ticks = 0;
  timer->emplace(1, [&] {
    ++ticks;
    // The throw comes after the timer is gone, so the loop has to deal with the exception without
    // touching the Timer again.
    timer->reset();
    throw std::runtime_error("handler failure");
  });
  // Throws an int, which a catch of std::exception alone would let through.
  Timer failing(1, [] { throw 42; });
  std::this_thread::sleep_for(5ms);
  EXPECT_NO_THROW(pumpMessages());
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer->has_value());
}

TEST(Posting, OwnThreadInOrderWithHandlersAndSwallowedFailures) {
  std::vector<int64_t> seen;
  // Folds both parameters into one number: 1 and 2 give 12, 3 and 4 give 34.
  setMessageHandler(0x500, [&](const Message& m) { seen.push_back(m.wParam * 10 + m.lParam); });
  auto loop = currentLoop();
  ASSERT_TRUE(loop.post(0x500, 1, 2).ok());
  ASSERT_TRUE(loop.post([] { throw std::runtime_error("dispatched failure"); }).ok());
  ASSERT_TRUE(loop.post([&] { seen.push_back(-1); }).ok());
  ASSERT_TRUE(loop.post(0x501, 7, 7).ok());  // no handler: dropped
  ASSERT_TRUE(loop.post(kQuitMessage).ok()); // dispatched like any other, no stop

  Message msg;
  ASSERT_TRUE(pumpOneMessage(msg));
  EXPECT_EQ(msg.id, 0x500u);
  EXPECT_EQ(msg.wParam, 1);
  EXPECT_EQ(msg.lParam, 2);
  EXPECT_TRUE(pumpOneMessage(msg)) << "a failing handler still counts as a removed message";
  // Posted while older messages still wait, so 34 must come after the -1 queued before it.
  ASSERT_TRUE(loop.post(0x500, 3, 4).ok());
  pumpMessages();
  EXPECT_EQ(seen, (std::vector<int64_t>{12, -1, 34}));
  EXPECT_FALSE(pumpOneMessage(msg));
  // The handler refers to the local vector, so it is replaced before that goes out of scope.
  setMessageHandler(0x500, {});
}

TEST(Posting, PostFromAnotherThreadWakesWaitOnWaitingThread) {
  const auto waiter = std::this_thread::get_id();
  auto loop = currentLoop();
  std::thread::id ran_on;
  bool done = false;
  // done and ran_on need no atomics: the posted function runs on the waiting thread, as the ran_on
  // check confirms. The poster thread only queues it.
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(loop.post([&] {
                      ran_on = std::this_thread::get_id();
                      done = true;
                    })
                    .ok());
  });
  const auto start = SteadyClock::now();
  EXPECT_TRUE(waitFor(10000, [&] { return done; }));
  const auto elapsed = msSince(start);
  poster.join();
  EXPECT_EQ(ran_on, waiter);
  // 40 rather than 50, because the poster may begin its sleep before start is taken. The upper
  // bound is half the 10 s limit, so passing it shows the post ended the wait.
  EXPECT_GE(elapsed, 40);
  EXPECT_LT(elapsed, 5000);
}

TEST(Posting, WakeLetsWaitSeeConditionSetElsewhere) {
  auto loop = currentLoop();
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    // The flag is set before the wake, so the waiter finds it true when it looks again. With no
    // deadline and no message posted, the wake is what brings it back to the condition.
    flag = true;
    loop.wake();
  });
  const auto start = SteadyClock::now();
  EXPECT_TRUE(waitUntil(kForever, [&] { return flag.load(); }));
  EXPECT_LT(msSince(start), 5000);
  setter.join();
}

TEST(Posting, LoopOfEndedThreadRefusesPosts) {
  std::optional<LoopHandle> handle;
  // join() returns once the thread has ended, so the post below meets a loop whose thread is gone.
  std::thread([&] { handle = currentLoop(); }).join();
  const auto r = handle->post(1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ESHUTDOWN);
}

TEST(Wait, ReturnsAfterItsTimeAcrossTickWrap) {
  struct Case {
    const char* name;
    std::optional<uint32_t> base;
  } const cases[] = {{"real clock", std::nullopt},
                     {"tick wraps during the wait", 0xFFFFFFFFu - 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the timer, so the shift is in place when the timer is armed and outlasts it.
    std::optional<ScopedTickBase> shift;
    if (c.base) shift.emplace(*c.base);
    int ticks = 0;
    Timer timer(20, [&] { ++ticks; });
    const uint32_t start_tick = tickCount();
    const auto start = SteadyClock::now();
    // std::clock counts the process's CPU time, not elapsed time: a wait that spun for 200 ms
    // would use about that much.
    const std::clock_t cpu_start = std::clock();
    waitFor(200);
    const auto elapsed = msSince(start);
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    EXPECT_GE(elapsed, 200);
    EXPECT_LT(elapsed, 2000);
    EXPECT_GE(tickDiff(tickCount(), start_tick), 200);
    if (c.base) {
      EXPECT_LT(tickCount(), start_tick) << "the 32-bit tick did wrap";
    }
    // A 20 ms timer re-armed from each firing fits at most about 10 ticks into 200 ms; the low
    // bound of 3 leaves room for a busy machine.
    EXPECT_GE(ticks, 3) << "timers run during the wait";
    EXPECT_LE(ticks, 10);
    EXPECT_LT(cpu_ms, 100.0) << "the wait sleeps in poll";
  }
}

TEST(Wait, ConditionThatNeverHoldsEndsAtDeadline) {
  const auto start = SteadyClock::now();
  int looks = 0;
  EXPECT_FALSE(waitFor(100, [&] {
    ++looks;
    return false;
  }));
  EXPECT_GE(msSince(start), 100);
  EXPECT_LT(looks, 20) << "the condition is looked at per event, not in a spin";
  // A limit of 0 still looks at the condition once.
  EXPECT_TRUE(waitFor(0, [] { return true; }));
}

TEST(Wait, ConditionMetDuringTheLastSleepCounts) {
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flag = true; // no wake: the waiter only looks again at its deadline
  });
  // The condition has to be checked once more after the time runs out, or a flag set during the
  // sleep would be missed.
  EXPECT_TRUE(waitFor(100, [&] { return flag.load(); }));
  setter.join();
}

TEST(TickCount, SignedDifferenceAcrossWrap) {
  // 0xFFFFFFFB is 5 ticks short of the wrap and 5 is 5 past it, hence 10; swapping the arguments
  // flips the sign.
  EXPECT_EQ(tickDiff(5, 0xFFFFFFFBu), 10);
  EXPECT_EQ(tickDiff(0xFFFFFFFBu, 5), -10);
  EXPECT_EQ(tickDiff(1000, 400), 600);
  ScopedTickBase shift(0xFFFFFFF0u);
  const uint32_t t = tickCount();
  EXPECT_GE(t, 0xFFFFFFF0u);
  EXPECT_GE(monotonicMs(), uint64_t{0xFFFFFFF0u});
}

TEST(FdWatch, SocketPairReadinessAndHangUp) {
  SocketPair sp;
  std::string received;
  FdEvents last = FdEvents::None;
  // The handler must drain the socket, or it would stay readable and fire on later passes. The
  // watch is declared after the pair and so is destroyed before the descriptors close.
  FdWatch watch(sp.fd[0], FdEvents::Readable, [&](FdEvents e) {
    last = e;
    char buf[16];
    const auto n = read(sp.fd[0], buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(watch.events(), FdEvents::Readable);
  Message msg;
  EXPECT_FALSE(pumpOneMessage(msg)) << "nothing to read yet";

  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(write(sp.fd[1], "ab", 2), 2);
  });
  EXPECT_TRUE(waitFor(5000, [&] { return received == "ab"; }));
  writer.join();
  EXPECT_TRUE(any(last & FdEvents::Readable));

  // poll reports a hang-up even when no events are asked for, so an empty event mask alone would
  // not keep a paused watch quiet.
  watch.setEvents(FdEvents::None); // paused: even a hang-up is not reported
  sp.closeEnd(1);
  EXPECT_FALSE(pumpOneMessage(msg));
  watch.setEvents(FdEvents::Readable);
  ASSERT_TRUE(pumpOneMessage(msg));
  EXPECT_EQ(msg.id, kFdMessage);
  EXPECT_EQ(msg.wParam, sp.fd[0]);
  // HangUp arrives although only Readable was asked for; lParam carries the reported events.
  EXPECT_TRUE(any(static_cast<FdEvents>(msg.lParam) & FdEvents::HangUp));
}

} // namespace
} // namespace plu::platform::messages

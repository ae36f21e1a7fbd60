// Named mutexes and events across threads.
#include "platform/io/named_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace plu::platform::io {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(NamedMutex, CreatorOwnsItAnotherThreadWaits) {
  // The second argument asks for ownership at creation. It takes effect just for the call that
  // creates the mutex; an opener that passes true still has to wait.
  auto created = NamedMutex::openOrCreate("Global\\", true);
  ASSERT_TRUE(created.ok());
  EXPECT_FALSE(created->existed());

  // Ownership belongs to a thread, so the checks need another one: a wait by the owner would
  // succeed at once.
  std::thread other([] {
    auto opened = NamedMutex::openOrCreate("Global\\", true);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened->existed());
    EXPECT_EQ(opened->wait(50ms), WaitResult::TimedOut); // opening did not take it
    // A thread that does not own the mutex cannot release it, so the creator's hold is still in
    // place afterwards.
    EXPECT_EQ(opened->release().error().code, EPERM);
  });
  other.join();

  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    auto opened = NamedMutex::openOrCreate("Global\\", false);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->wait(2s), WaitResult::Signaled);
    taken = true;
    EXPECT_TRUE(opened->release().ok());
  });
  // Gives the waiter time to block. If it starts late the next check still passes, so a slow
  // machine causes no false failure.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(taken);
  ASSERT_TRUE(created->release().ok());
  waiter.join();
  EXPECT_TRUE(taken);
}

// The mutex counts takes per owner: two waits need two releases, and a third release fails with
// EPERM because the thread no longer owns it.
TEST(NamedMutex, OwnerTakesItAgainAndReleasesEachTake) {
  auto m = NamedMutex::openOrCreate("recursive", false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(m->wait(0ms), WaitResult::Signaled);
  ASSERT_TRUE(m->release().ok());
  // The probe runs on its own thread, since the owner could simply take the mutex once more.
  std::thread([] {
    auto other = NamedMutex::openOrCreate("recursive", false);
    EXPECT_EQ(other->wait(20ms), WaitResult::TimedOut); // one take still held
  }).join();
  ASSERT_TRUE(m->release().ok());
  EXPECT_EQ(m->release().error().code, EPERM);
  std::thread([] {
    auto other = NamedMutex::openOrCreate("recursive", false);
    EXPECT_EQ(other->wait(20ms), WaitResult::Signaled);
    EXPECT_TRUE(other->release().ok());
  }).join();
}

// An object lives as long as some handle to it. The copy counts as a handle, and so does the
// temporary opened in between, which must let go at the end of its statement for the name to
// become free.
TEST(NamedObjects, NameIsFreeAfterTheLastHandle) {
  auto first = NamedEvent::openOrCreate("short-lived", true, true);
  ASSERT_TRUE(first.ok());
  NamedEvent copy = *first;
  first->close();
  EXPECT_TRUE(NamedEvent::openOrCreate("short-lived", true, false)->existed());
  copy.close();
  // The first event was created set and this one is asked for unset, so the timeout below can tell
  // a new object from the old one.
  auto again = NamedEvent::openOrCreate("short-lived", true, false);
  EXPECT_FALSE(again->existed());
  EXPECT_EQ(again->wait(0ms), WaitResult::TimedOut); // a new object, not the old set one
}

TEST(NamedObjects, KindsShareOneNamespaceUnnamedOnesShareNothing) {
  auto m = NamedMutex::openOrCreate("shared-name", false);
  ASSERT_TRUE(m.ok());
  auto e = NamedEvent::openOrCreate("shared-name", false, false);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code, EINVAL);

  // An empty name makes a separate object on every call: b stays unset although a was created set.
  auto a = NamedEvent::openOrCreate("", true, true);
  auto b = NamedEvent::openOrCreate("", true, false);
  EXPECT_FALSE(b->existed());
  EXPECT_EQ(b->wait(0ms), WaitResult::TimedOut);
  EXPECT_EQ(a->wait(0ms), WaitResult::Signaled);
}

TEST(NamedEvent, ManualResetWakesAllAndStaysSet) {
  auto e = NamedEvent::openOrCreate("manual", true, false);
  ASSERT_TRUE(e.ok());
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // The openers pass false for manual reset, but the event keeps the kind it was created with.
      // Otherwise a single set() would wake one of the three.
      auto mine = NamedEvent::openOrCreate("manual", false, false);
      if (mine->wait(2s) == WaitResult::Signaled) ++woke;
    });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(woke, 0);
  ASSERT_TRUE(e->set().ok());
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(woke, 3);
  // Three waits have passed and the event is still set; it takes reset() to make the next wait
  // block.
  EXPECT_EQ(e->wait(0ms), WaitResult::Signaled);
  ASSERT_TRUE(e->reset().ok());
  // A steady clock is not moved by changes to the system time, so the check shows that the wait
  // did not end early.
  const auto started = Clock::now();
  EXPECT_EQ(e->wait(40ms), WaitResult::TimedOut);
  EXPECT_GE(Clock::now() - started, 40ms);
}

TEST(NamedEvent, AutoResetLetsOneWaitPassPerSet) {
  auto e = NamedEvent::openOrCreate("auto", false, false);
  ASSERT_TRUE(e.ok());
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      // The wait is bounded because one of the two threads gets no signal; it has to time out for
      // the join below to return.
      if (e->wait(300ms) == WaitResult::Signaled) ++woke;
    });
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(e->set().ok());
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(woke, 1);
  // The thread that woke used up the signal, so nothing is left for a later wait.
  EXPECT_EQ(e->wait(0ms), WaitResult::TimedOut);

  ASSERT_TRUE(e->set().ok());
  ASSERT_TRUE(e->set().ok()); // no count: two sets before a wait are one
  EXPECT_EQ(e->wait(0ms), WaitResult::Signaled);
  EXPECT_EQ(e->wait(0ms), WaitResult::TimedOut);
}

} // namespace
} // namespace plu::platform::io

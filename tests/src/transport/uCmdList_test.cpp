// The command queue: order, freeing, clearing, and its lock shared with other threads.
#include "src/transport/uCmdList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace plu {
namespace {

TEST(CmdList, HeadFreeAndClear) {
  TCmdList list;
  EXPECT_EQ(list.GetHead(), nullptr);
  TCmd* first = list.Add();
  TCmd* second = list.Add();
  EXPECT_EQ(first->Kind, kCmdWrite);
  EXPECT_EQ(first->ExpectedLength, 0);
  EXPECT_FALSE(first->Done);
  EXPECT_FALSE(first->Started);
  EXPECT_EQ(list.GetHead(), first);
  TCmd::FreeCmd(first);
  EXPECT_EQ(list.GetHead(), second);
  EXPECT_EQ(list.Count(), 1u);
  list.Add();
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(CmdList, LockIsRecursiveAndHoldsOffOtherThreads) {
  TCmdList list;
  list.Lock();
  list.Lock(); // the holder takes it again
  std::atomic<bool> added{false};
  std::thread other([&] {
    list.Add();
    added = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(added);
  EXPECT_EQ(list.Count(), 0u);
  list.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(added); // still held once
  list.Unlock();
  other.join();
  EXPECT_TRUE(added);
  EXPECT_EQ(list.Count(), 1u);
}

} // namespace
} // namespace plu

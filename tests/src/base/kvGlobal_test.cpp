// Module-wide settings and system routines: host kind, CRC-32, the module's path, system error
// texts, event objects and the message-pumping wait.
#include "src/base/kvGlobal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/messages/message_loop.h"
#include "platform/messages/tick_count.h"

namespace plu {
namespace {

namespace messages = platform::messages;

TEST(HostKind, TransitionRule) {
  // Each row is a start value, a requested value and the value left afterwards. A refused request
  // leaves the old value in place: 2 and 3 are refused from 1 but taken from 5, and 5 is taken
  // from 1 but refused from 0 and 4.
  struct Step {
    uint8_t from;
    uint8_t asked;
    uint8_t result;
  } const steps[] = {
      {1, 2, 1}, {1, 3, 1}, {1, 5, 5}, {5, 2, 2}, {5, 3, 3}, {1, 4, 4},
      {4, 5, 4}, {0, 5, 0}, {2, 0, 0}, {5, 1, 1}, {3, 6, 6}, {1, 1, 1},
  };
  for (const auto& s : steps) {
    // The casts to int matter, because a uint8_t would be streamed as a character and not as a
    // number.
    SCOPED_TRACE(testing::Message() << int(s.from) << " -> " << int(s.asked));
    // 2 and 3 are reached only through 1 and 5.
    SetHostKind(HostKind::Unset);
    // The kind is state shared by the whole process, so each row starts from Unset. A start of 2,
    // 3 or 5 then needs the two steps below, since a direct request for 5 from 0 is refused, as
    // the row 0, 5, 0 shows.
    if (s.from == 2 || s.from == 3 || s.from == 5) {
      SetHostKind(HostKind::Standard);
      SetHostKind(HostKind::Recognising);
    }
    SetHostKind(HostKind{s.from});
    // Stops the test if the start was not reached, because the result of the next request would
    // then say nothing about the row.
    ASSERT_EQ(GetHostKind(), HostKind{s.from});
    SetHostKind(HostKind{s.asked});
    EXPECT_EQ(GetHostKind(), HostKind{s.result});
  }
}

TEST(ModuleFormats, FixedAtStartUp) {
  InitKvGlobal();
  const FormatSettings& f = ModuleFormatSettings();
  EXPECT_EQ(f.decimalSeparator, ",");
  EXPECT_EQ(f.dateSeparator, ".");
  EXPECT_EQ(f.shortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(f.timeSeparator, ":");
  EXPECT_EQ(f.shortTimeFormat, "hh:mm");
  EXPECT_EQ(f.longTimeFormat, "hh:mm:ss");
  EXPECT_EQ(UpperCaseTable()['q'], 'Q');
  EXPECT_EQ(UpperCaseTable()[0xE0], 0xE0); // a Cyrillic letter's byte stays
}

// The stored files' CRC: reflected 0xEDB88320, the caller's start value, no inversion. The
// values were computed by a plain table loop over these inputs.
TEST(Crc32, CallersStartNoInversion) {
  // No pointer, no length and a negative length all count as no data, and the start value comes
  // back unchanged.
  EXPECT_EQ(CalcCrc32(0x12345678, nullptr, 10), 0x12345678u);
  EXPECT_EQ(CalcCrc32(0x12345678, "abc", 0), 0x12345678u);
  EXPECT_EQ(CalcCrc32(0x12345678, "abc", -1), 0x12345678u);

  std::vector<uint8_t> block(1 << 20);
  // A xorshift generator with a fixed seed, so the block has the same bytes on every run. The
  // expected values for the larger inputs depend on the seed, the shifts and the block size.
  uint32_t x = 2463534242u;
  for (auto& b : block) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  auto text = [](std::string_view s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  const std::vector<uint8_t> zeros(32, 0);
  const std::span<const uint8_t> all(block);
  // The expected values can be checked by hand in places. FF from all ones: the table index is FF
  // xor FF = 0, entry 0 is 0, and the shift alone leaves 0x00FFFFFF. The check string from all
  // ones gives 0x340BC6D9, the complement of the usual CRC-32 check value 0xCBF43926, because the
  // final inversion is left out.
  struct Case {
    const char* what;
    std::span<const uint8_t> data;
    uint32_t start, crc;
  } const cases[] = {
      {"nothing", {}, 0x12345678u, 0x12345678u},
      {"abc", text("abc"), 0, 0xCA6598D0u},
      {"abc from all ones", text("abc"), 0xFFFFFFFFu, 0xCADBBE3Du},
      {"check string from all ones", text("123456789"), 0xFFFFFFFFu, 0x340BC6D9u},
      {"check string", text("123456789"), 0, 0x2DFD2D88u},
      {"one zero byte", std::span(zeros).first(1), 0, 0},
      {"FF", text("\xFF"), 0, 0x2D02EF8Du},
      {"FF from all ones", text("\xFF"), 0xFFFFFFFFu, 0x00FFFFFFu},
      {"sentence", text("The quick brown fox jumps over the lazy dog"), 0xDEADBEEFu, 0x85A86D66u},
      {"32 zeros from all ones", zeros, 0xFFFFFFFFu, 0xE6F5AA52u},
      {"7 bytes", all.first(7), 0, 0xB4220227u},
      {"31 bytes", all.first(31), 0x89ABCDEFu, 0x6FF47DD7u},
      {"1000 bytes", all.first(1000), 0, 0xE6880324u},
      {"65537 bytes", all.first(65537), 0xFFFFFFFFu, 0x98E4D3F6u},
      {"1 MiB", all, 0, 0xDD9713D6u},
      {"unaligned start", all.subspan(3, 100003), 0x5A5A5A5Au, 0xD2AD4923u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CalcCrc32(c.start, c.data), c.crc);
    // The overload with a pointer and a signed length must agree with the span one, also for the
    // empty span.
    EXPECT_EQ(CalcCrc32(c.start, c.data.data(), static_cast<int32_t>(c.data.size())), c.crc);
  }
  // Continuing from a partial value is the same as one pass.
  uint32_t half = CalcCrc32(0, all.first(1000));
  // Chaining works because the result is the bare register: with a final inversion, the first 1000
  // bytes would not give a usable start for the rest.
  EXPECT_EQ(CalcCrc32(half, all.subspan(1000)), CalcCrc32(0, all));
}

TEST(ModulePath, NamesThisModulesFile) {
  // False asks for the absolute path and true for the bare file name. The expected name is that of
  // the test program itself, so renaming the build target changes it here and in the last check.
  std::string full = ThisModuleLongFileName(false);
  EXPECT_TRUE(full.starts_with("/")) << full;
  EXPECT_TRUE(std::filesystem::exists(full)) << full;
  EXPECT_EQ(ThisModuleLongFileName(true), "test_src_base");
  std::string dir = ThisModuleDir();
  EXPECT_TRUE(dir.ends_with("/"));
  EXPECT_EQ(full, dir + "test_src_base");
}

TEST(ModulePath, ExpandLongPathName) {
  auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back before the remaining
  // checks. The relative path is resolved against /usr, while a path that does not exist is
  // returned as it was given, its dot included.
  std::filesystem::current_path("/usr");
  EXPECT_EQ(ExpandLongPathName("bin/../lib"), "/usr/lib");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ExpandLongPathName("no/such/./path"), "no/such/./path");
  EXPECT_EQ(ExpandLongPathName(""), "");
}

TEST(WindowsErrorText, PrefixSystemTextAndExtra) {
  // The line break comes between the system text and the extra text, and only when there is an
  // extra text. Code 0 has neither system text nor break. An unknown code has an empty system text
  // but still gets the break, hence "Windows: \r\nx" for 99999.
  struct Case {
    int32_t code;
    const char* extra;
    const char* expected;
  } const cases[] = {
      {0, "x", "Windows: x"},
      {0, "", "Windows: "},
      {ENOENT, "", "Windows: No such file or directory"},
      {EACCES, "COM1", "Windows: Permission denied\r\nCOM1"},
      {99999, "", "Windows: "},
      {99999, "x", "Windows: \r\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(WindowsErrorText(c.code, c.extra), c.expected);
  }
}

TEST(NamedEvent, SameNameSameEvent) {
  EventHandle a = CreateNamedEvent(nullptr, true, false, "plu.test.event");
  // Asks for the opposite settings on purpose: had they been applied, the first wait below would
  // find the event set.
  EventHandle b = CreateNamedEvent(nullptr, false, true, "plu.test.event");
  EventHandle unnamed = CreateNamedEvent(nullptr, true, false, "");
  EXPECT_EQ(a, b); // the second creation opened the first, its settings unchanged
  EXPECT_NE(a, unnamed);
  EXPECT_FALSE(WaitNamedEvent(b, 0));
  SetNamedEvent(a);
  EXPECT_TRUE(WaitNamedEvent(b, 0));
  EXPECT_TRUE(WaitNamedEvent(b, 0)); // manual reset: stays set
  ResetNamedEvent(a);
  EXPECT_FALSE(WaitNamedEvent(a, 0));
  // Both handles are equal, yet each creation counts as a holder and needs its own close.
  EXPECT_TRUE(CloseNamedEvent(a));
  EXPECT_TRUE(CloseNamedEvent(b));
  // The last holder closed it, so the name makes a new event now.
  EventHandle c = CreateNamedEvent(nullptr, false, true, "plu.test.event");
  // This event is created set, and the first successful wait takes the signal, so the second one
  // finds nothing.
  EXPECT_TRUE(WaitNamedEvent(c, 0));
  EXPECT_FALSE(WaitNamedEvent(c, 0)); // auto reset
  EXPECT_TRUE(CloseNamedEvent(c));
  try {
    CloseNamedEvent(c);
    ADD_FAILURE() << "closing a closed handle succeeded";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EBADF);
    EXPECT_EQ(e.Message(), "Windows: Bad file descriptor");
  }
}

TEST(NamedEvent, SetFromAnotherThreadWakesWait) {
  EventHandle e = CreateNamedEvent(nullptr, false, false, "");
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetNamedEvent(e);
  });
  // The limit of 5 seconds only bounds a failing run. Should the other thread set the event before
  // the wait begins, the signal is kept and the wait still succeeds.
  EXPECT_TRUE(WaitNamedEvent(e, 5000));
  setter.join();
}

TEST(DelayWithMessages, WaitsAndDispatches) {
  // The second base puts the 32-bit tick count 40 below its largest value, so a wait of 100 ms has
  // to carry on across the wrap to 0.
  for (uint32_t base : {0u, 0xFFFFFFFFu - 40}) {
    SCOPED_TRACE(base);
    messages::ScopedTickBase tick(base);
    int dispatched = 0;
    ASSERT_TRUE(messages::currentLoop().post([&] { ++dispatched; }).ok());
    // An exception from a posted handler must neither leave the wait nor shorten it.
    ASSERT_TRUE(messages::currentLoop().post([] { throw std::runtime_error("handler"); }).ok());
    // Time is taken from the steady clock, which the changed tick base does not touch.
    auto start = std::chrono::steady_clock::now();
    DelayWithMessages(100);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(dispatched, 1);
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
  }
}

TEST(DelayWithMessages, PostFromAnotherThreadIsDispatchedDuringTheWait) {
  // The loop is fetched here, on the thread that will wait, and handed to the poster.
  auto loop = messages::currentLoop();
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    // The 20 ms place the post inside the wait of 200 ms, after it has normally begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)loop.post([&] { ran = true; });
  });
  DelayWithMessages(200);
  poster.join();
  EXPECT_TRUE(ran);
}

} // namespace
} // namespace plu

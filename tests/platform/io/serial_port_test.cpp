// Serial ports on a pty pair: raw bytes, line settings, flow control and the event thread.
#include "platform/io/serial_port.h"

#include "support/pty_pair.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plu::platform::io {
namespace {

using namespace std::chrono_literals;

// The full range includes NUL, CR, LF and the XON and XOFF codes, which a terminal that is not in
// raw mode would translate, swallow or act on.
std::string allByteValues() {
  std::string bytes;
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int i = 0; i < 256; ++i)
    bytes.push_back(static_cast<char>(i));
  return bytes;
}

// A failed open is recorded and a closed port returned, since the ASSERT macros cannot be used in
// a function that returns a value. Later calls on that port then fail in the test itself.
SerialPort openPort(const test::PtyPair& pty) {
  auto port = SerialPort::open(pty.slavePath());
  EXPECT_TRUE(port.ok()) << (port.ok() ? "" : port.error().message);
  return port.ok() ? std::move(port).value() : SerialPort();
}

// The path must already exist and be a terminal. A missing one is not created, and an ordinary
// file is refused with ENOTTY before any settings are tried.
TEST(SerialPort, OpensOnlyExistingTerminals) {
  test::TempDir dir;
  auto missing = SerialPort::open(dir.file("com1"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_FALSE(dir.exists("com1"));

  dir.write("plain", "x");
  auto plain = SerialPort::open(dir.file("plain"));
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().code, ENOTTY);
}

TEST(SerialPort, RawBytesPassUnchangedBothWays) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  const std::string bytes = allByteValues();

  auto sent = port.write(asBytes(bytes), deadlineIn(2s));
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  EXPECT_EQ(*sent, bytes.size());
  EXPECT_EQ(pty.read(bytes.size()), bytes);
  // Nothing may follow the 256 bytes, such as a carriage return added to a line feed.
  EXPECT_EQ(pty.drain(), "");

  pty.write(bytes);
  std::string got;
  const auto until = deadlineIn(2s);
  // read returns 0 when nothing has arrived yet and may return part of the data, so the pieces are
  // gathered until all are there or the deadline passes. The short sleep keeps the loop from
  // spinning.
  while (got.size() < bytes.size() && Clock::now() < until) {
    Byte buffer[512];
    auto n = port.read(buffer);
    ASSERT_TRUE(n.ok()) << n.error().message;
    got.append(reinterpret_cast<const char*>(buffer), *n);
    if (*n == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(got, bytes);
}

// 14400 has no standard rate constant and must be set as a custom number, yet line() has to report
// it exactly. The order mixes both kinds, so a switch from standard to custom is covered too.
TEST(SerialPort, StandardAndCustomRates) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  for (std::uint32_t baud : {9600u, 115200u, 300u, 14400u, 250000u}) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(port.setBaud(baud).ok());
    EXPECT_EQ(port.line()->baud, baud);
  }
  EXPECT_TRUE(SerialPort::isStandardBaud(115200));
  EXPECT_FALSE(SerialPort::isStandardBaud(14400));

  // Later settings keep a custom rate.
  ASSERT_TRUE(port.setBaud(14400).ok());
  ASSERT_TRUE(port.setStopBits(StopBits::Two).ok());
  ASSERT_TRUE(port.setFlowControl(FlowControl::XonXoff).ok());
  EXPECT_EQ(port.line()->baud, 14400u);
  // Zero is refused up front, because the terminal interface takes a rate of 0 as a request to
  // hang up.
  EXPECT_EQ(port.setBaud(0).error().code, EINVAL);
  EXPECT_EQ(port.line()->baud, 14400u);
}

// A terminal driver may accept a request and keep something else, so a setter can report success
// only if the line really has the new value.
TEST(SerialPort, SettingsTheDriverDropsAreReported) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  ASSERT_TRUE(port.setStopBits(StopBits::Two).ok());
  EXPECT_EQ(port.line()->stop_bits, StopBits::Two);
  ASSERT_TRUE(port.setStopBits(StopBits::One).ok());
  EXPECT_EQ(port.line()->stop_bits, StopBits::One);
  for (FlowControl f : {FlowControl::RtsCts, FlowControl::XonXoff, FlowControl::None}) {
    SCOPED_TRACE(static_cast<int>(f));
    ASSERT_TRUE(port.setFlowControl(f).ok());
    EXPECT_EQ(port.line()->flow, f);
  }
  // A pty is always eight bits without parity: the driver drops the rest, which must not pass
  // for done.
  ASSERT_TRUE(port.setDataBits(8).ok());
  ASSERT_TRUE(port.setParity(Parity::None).ok());
  for (int bits : {5, 6, 7}) {
    SCOPED_TRACE(bits);
    // ENOTSUP means that the value is valid but this device does not keep it; a value outside 5 to
    // 8 gives EINVAL instead. The line must still read as eight bits afterwards.
    EXPECT_EQ(port.setDataBits(bits).error().code, ENOTSUP);
    EXPECT_EQ(port.line()->data_bits, 8);
  }
  for (Parity p : {Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
    SCOPED_TRACE(static_cast<int>(p));
    EXPECT_EQ(port.setParity(p).error().code, ENOTSUP);
    EXPECT_EQ(port.line()->parity, Parity::None);
  }
}

TEST(SerialPort, RejectedSettingsLeaveThePortAsItWas) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  // A rate and flow control are set first, so an unchanged line can be told from one that was
  // reset to defaults.
  ASSERT_TRUE(port.setBaud(4800).ok());
  ASSERT_TRUE(port.setFlowControl(FlowControl::RtsCts).ok());
  const SerialLine before = *port.line();

  EXPECT_EQ(port.setDataBits(9).error().code, EINVAL);
  EXPECT_EQ(port.setDataBits(4).error().code, EINVAL);
  EXPECT_EQ(port.setStopBits(StopBits::OnePointFive).error().code, EINVAL); // 8 data bits
  // DTR/DSR is a real mode that this port cannot provide, hence ENOTSUP where the impossible
  // values above give EINVAL.
  EXPECT_EQ(port.setFlowControl(FlowControl::DtrDsr).error().code, ENOTSUP);

  const SerialLine after = *port.line();
  EXPECT_EQ(after.baud, before.baud);
  EXPECT_EQ(after.data_bits, before.data_bits);
  EXPECT_EQ(after.stop_bits, before.stop_bits);
  EXPECT_EQ(after.flow, FlowControl::RtsCts);
}

TEST(SerialPort, ApplyStopsAtTheFirstFailure) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  // A pty has no modem lines, so DTR fails and nothing after it is applied.
  SerialSettings s;
  s.baud = 2400;
  s.data_bits = 8;
  s.stop_bits = StopBits::Two;
  s.parity = Parity::None;
  s.dtr = true;
  s.flow = FlowControl::XonXoff;
  // There is no rollback: the rate and the stop bits come before DTR and stay, while the flow
  // control comes after it and keeps the None of a fresh port. A caller that gets an error must
  // expect a partly changed line.
  auto applied = port.apply(s);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().code, ENOTTY);
  const SerialLine line = *port.line();
  EXPECT_EQ(line.baud, 2400u);
  EXPECT_EQ(line.stop_bits, StopBits::Two);
  EXPECT_EQ(line.flow, FlowControl::None);
  EXPECT_EQ(port.setRts(false).error().code, ENOTTY);
}

TEST(SerialPort, XoffStallsTheWriteAndXonResumesWithoutRepeats) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  ASSERT_TRUE(port.setFlowControl(FlowControl::XonXoff).ok());
  const std::string code = "\x1b\x70\x00\x32\xfa";

  // 0x13 is XOFF, sent from the far end. The port's driver consumes it and holds back output until
  // 0x11, XON, arrives.
  pty.write("\x13");
  std::this_thread::sleep_for(100ms); // the line discipline takes input asynchronously
  const auto started = Clock::now();
  auto stalled = port.write(asBytes(code), deadlineIn(300ms));
  ASSERT_TRUE(stalled.ok()) << stalled.error().message;
  // The stall ends as a success with a count of 0. None of the bytes may stay queued, or the
  // second write below would make the far end receive them twice.
  EXPECT_EQ(*stalled, 0u);
  EXPECT_GE(Clock::now() - started, 290ms);
  EXPECT_EQ(pty.drain(), "");

  pty.write("\x11");
  std::this_thread::sleep_for(100ms);
  auto resumed = port.write(asBytes(code), deadlineIn(1s));
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(*resumed, code.size());
  // Exactly one copy arrives, so the stalled attempt left nothing behind.
  EXPECT_EQ(pty.drain(100ms), code);
}

// Gathers bytes on the reader thread while the test thread waits for them; the lock guards every
// access from either side.
class Collected {
public:
  void add(ByteView bytes) {
    std::lock_guard guard(lock_);
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++batches_;
    changed_.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock guard(lock_);
    // The size is tested before sleeping and after each wake, so bytes that came in earlier and
    // stray wake-ups are both handled. After two seconds without enough data the result is false,
    // and the test fails instead of hanging.
    return changed_.wait_for(guard, 2s, [&] { return bytes_.size() >= count; });
  }
  std::string bytes() {
    // Returns a copy made under the lock, so the caller can compare it while the reader thread
    // goes on adding.
    std::lock_guard guard(lock_);
    return bytes_;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string bytes_;
  int batches_ = 0;
};

TEST(SerialPort, ReaderThreadDeliversEveryByteInOrder) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  Collected got;
  std::thread::id reader_thread;
  ASSERT_TRUE(port.startReader([&](ByteView bytes) {
                    // Stored before add() takes the lock. The test reads it after waitFor() has
                    // taken the same lock, which makes the value visible to it without a lock of
                    // its own.
                    reader_thread = std::this_thread::get_id();
                    got.add(bytes);
                  })
                  .ok());
  EXPECT_TRUE(port.readerRunning());
  std::string bytes;
  // 12 times 256 gives 3072 bytes, more than one small read would return, so the order is checked
  // across a longer stream.
  for (int i = 0; i < 12; ++i)
    bytes += allByteValues();
  pty.write(bytes);
  ASSERT_TRUE(got.waitFor(bytes.size()));
  EXPECT_EQ(got.bytes(), bytes);
  EXPECT_NE(reader_thread, std::this_thread::get_id());

  // Once this returns the callback must not run again; the bytes sent later stay in the port,
  // where a direct read finds all four.
  port.stopReader();
  EXPECT_FALSE(port.readerRunning());
  pty.write("late");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(got.bytes().size(), bytes.size());
  Byte buffer[16];
  EXPECT_EQ(*port.read(buffer), 4u); // left for the caller once the thread is gone
}

TEST(SerialPort, ReaderMayStopItselfAndClosePortAfterwards) {
  test::PtyPair pty;
  SerialPort port = openPort(pty);
  Collected got;
  ASSERT_TRUE(port.startReader([&](ByteView bytes) {
                    got.add(bytes);
                    // This runs on the reader's own thread, which cannot join itself, so
                    // stopReader has to return without waiting for that thread to end.
                    port.stopReader();
                  })
                  .ok());
  pty.write("a");
  ASSERT_TRUE(got.waitFor(1));
  // Closing from the test thread has to cope with a reader that was told to stop from inside and
  // may not have finished yet.
  port.close();
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.write(asBytes("x"), deadlineIn(10ms)).error().code, EBADF);
}

TEST(SerialPort, CloseKeepsWhatWasSent) {
  test::PtyPair pty;
  {
    SerialPort port = openPort(pty);
    ASSERT_EQ(*port.write(asBytes("bye"), deadlineIn(1s)), 3u);
    // Waits until the output has left the port, before the end of the block closes it. The far end
    // can still read the three bytes afterwards.
    ASSERT_TRUE(port.drain(deadlineIn(1s)).ok());
  }
  EXPECT_EQ(pty.read(3), "bye");
}

} // namespace
} // namespace plu::platform::io

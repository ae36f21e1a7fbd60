// Port jobs through real parts: the bytes a pty, a FIFO or a loopback listener receives, write
// time-outs of a stalled line, status polling of a printer port, keep-alive and cancel.
#include "src/transport/uPortManager4.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/messages/message_loop.h"
#include "support/fifo_reader.h"
#include "support/loopback_listener.h"
#include "support/port_device_fake.h"
#include "support/pty_pair.h"
#include "support/scoped_env.h"
#include "support/scripted_printer_status.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using namespace std::chrono_literals;
using test::FakePortDevice;
using test::RunJob;
namespace msg = platform::messages;

// Five bytes long, which the expected times and byte counts below rely on.
const std::string kDrawerCode("\x1b\x70\x00\x32\xfa", 5);

using ComJobTest = test::ComPortFixture;

TEST_F(ComJobTest, RawBytesArriveExactly) {
  // These are the bytes a terminal line might change or swallow: NUL, LF, CR, XON (11), XOFF (13),
  // DEL and FF. Their unchanged arrival shows that the line is in raw mode.
  const std::string code("\x1b\x70\x00\x0a\x0d\x11\x13\x7f\xff", 9);
  EXPECT_EQ(RunJob(manager_, code), 0);
  EXPECT_EQ(pty_.drain(100ms), code);
  // "IsOpen" is not set by this test, so the port is closed again once the job ends.
  EXPECT_FALSE(manager_.IsComConnected());
  EXPECT_TRUE(manager_.Commands().IsEmpty());
}

TEST_F(ComJobTest, StalledLineEndsAfterWriteTimeoutAndNothingComesTwice) {
  device_.Set("FlowControl", 1);
  // Keeps the port open between the jobs, so that the stopped line is the same one that has just
  // carried "A".
  device_.Set("IsOpen", "1");
  device_.Set("TimeOutWrite", 1);
  EXPECT_EQ(RunJob(manager_, "A"), 0);
  EXPECT_EQ(pty_.read(1), "A");

  // XOFF from the printer's side stops the output of the line, so the next job's bytes cannot
  // leave.
  pty_.write("\x13");
  std::this_thread::sleep_for(100ms); // the line discipline takes input asynchronously
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunJob(manager_, kDrawerCode), 1001);
  const auto took = std::chrono::steady_clock::now() - started;
  // 1 s for five bytes: 20 ms a byte (the most) and half the time-out as the constant.
  EXPECT_GE(took, 590ms);
  EXPECT_LT(took, 1500ms);
  EXPECT_TRUE(manager_.Commands().IsEmpty());

  // XON lets the line run again. Bytes of the failed job still waiting in the driver would come
  // out now, and a drawer would open long after its job was reported as failed.
  pty_.write("\x11");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pty_.drain(100ms), "");
  // The failed job must not spoil the kept port: the same code goes through, and exactly once.
  EXPECT_EQ(RunJob(manager_, kDrawerCode), 0);
  EXPECT_EQ(pty_.drain(100ms), kDrawerCode);
}

TEST_F(ComJobTest, ReceivedBytesAreKept) {
  device_.Set("IsOpen", "1");
  EXPECT_EQ(RunJob(manager_, "A"), 0);
  pty_.write("ok");
  // No job is running when the reply arrives, so these bytes are collected by the kept port itself
  // and not by a read command.
  EXPECT_TRUE(test::Eventually([&] { return test::Text(manager_.ReceiveBuffer()) == "ok"; }));
}

TEST_F(ComJobTest, ReplyOfAReadCommand) {
  struct Case {
    const char* reply;
    int32_t result;
    const char* response;
  } const cases[] = {{"ok", 0, "ok"}, {"", 1001, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::thread printer([&] {
      // The reply is sent after the question has been read, so it cannot arrive before the write
      // command. In the second case the printer takes the question and stays silent.
      if (pty_.read(1) == "?" && *c.reply) pty_.write(c.reply);
    });
    manager_.AddCommand(kCmdWrite, 1, platform::io::asBytes("?"));
    // Asks for 2 bytes, the length of "ok". The write before it belongs to the same job, so both
    // use one opening of the port.
    manager_.AddCommand(kCmdRead, 2, {});
    RawBytes response;
    const auto started = std::chrono::steady_clock::now();
    manager_.ExecuteJob(response);
    printer.join();
    EXPECT_EQ(manager_.LastError(), c.result);
    EXPECT_EQ(test::Text(response), c.response);
    // A missing reply waits one timer interval.
    if (c.result != 0) {
      EXPECT_GE(std::chrono::steady_clock::now() - started, 490ms);
    }
    EXPECT_TRUE(manager_.Commands().IsEmpty());
  }
}

class TcpJobTest : public ::testing::Test {
protected:
  TcpJobTest() {
    device_.Set("InterfaceType", 3);
    device_.Set("IPAddress", "127.0.0.1");
    device_.Set("IPPort", listener_.portText());
  }

  test::LoopbackListener listener_;
  FakePortDevice device_;
  TPortManager4 manager_{&device_};
};

TEST_F(TcpJobTest, ConnectionsPerJob) {
  // A kept connection serves both jobs, while "0" makes a new one for each.
  struct Case {
    const char* is_open;
    std::size_t connections;
  } const cases[] = {{"1", 1}, {"0", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.is_open);
    // A fresh listener for each case starts the count of connections and the received bytes at
    // zero.
    test::LoopbackListener listener;
    device_.Set("IPPort", listener.portText());
    device_.Set("IsOpen", c.is_open);
    EXPECT_EQ(RunJob(manager_, kDrawerCode), 0);
    EXPECT_EQ(RunJob(manager_, kDrawerCode), 0);
    ASSERT_TRUE(listener.waitForConnections(c.connections));
    // Two jobs of five bytes. The wait is needed because a job can end before the listener has
    // read what was sent.
    EXPECT_TRUE(test::Eventually([&] { return listener.receivedAll().size() >= 10; }));
    EXPECT_EQ(listener.receivedAll(), kDrawerCode + kDrawerCode);
    EXPECT_EQ(listener.connectionCount(), c.connections);
    // The first case leaves its connection open, so it is closed before its listener goes away and
    // the setting changes.
    manager_.ClosePort(true);
  }
}

TEST_F(TcpJobTest, ChangedPortReconnects) {
  device_.Set("IsOpen", "1");
  EXPECT_EQ(RunJob(manager_, "one"), 0);
  test::LoopbackListener other;
  // The kept connection still leads to the first listener. The next job must notice the new port,
  // drop that connection and send nothing more over it.
  device_.Set("IPPort", other.portText());
  EXPECT_EQ(RunJob(manager_, "two"), 0);
  ASSERT_TRUE(other.waitForBytes(0, 3));
  EXPECT_EQ(other.received(0), "two");
  EXPECT_EQ(listener_.received(0), "one");
  EXPECT_TRUE(test::Eventually([&] { return listener_.peerClosed(0); }));
}

TEST_F(TcpJobTest, TwoCommandsBothSent) {
  manager_.AddCommand(kCmdWrite, 2, platform::io::asBytes("ab"));
  manager_.AddCommand(kCmdWrite, 2, platform::io::asBytes("cd"));
  RawBytes response;
  manager_.ExecuteJob(response);
  EXPECT_EQ(manager_.LastError(), 0);
  ASSERT_TRUE(listener_.waitForBytes(0, 4));
  // Both commands are sent in the order they were added and over the same connection, number 0.
  EXPECT_EQ(listener_.received(0), "abcd");
}

TEST_F(TcpJobTest, RefusedConnectionFailsTheJob) {
  device_.Set("IPPort", test::LoopbackListener::unusedPort());
  EXPECT_EQ(RunJob(manager_, kDrawerCode), 1011);
  EXPECT_TRUE(manager_.Commands().IsEmpty());
}

// The connect wait has a bound of its own; the write step reads the setting and fails. Nothing
// of a failed job stays connected, "IsOpen" or not.
TEST_F(TcpJobTest, WriteTimeOutThatIsNoNumberFailsEachJobAndClosesItsConnection) {
  device_.Set("TimeOutWrite", "abc");
  for (const char* is_open : {"0", "1"}) {
    SCOPED_TRACE(is_open);
    test::LoopbackListener listener;
    device_.Set("IPPort", listener.portText());
    device_.Set("IsOpen", is_open);
    // The second job checks that the first left nothing behind, neither an open connection to
    // reuse nor an error that blocks a new attempt.
    for (std::size_t job = 0; job < 2; ++job) {
      EXPECT_EQ(RunJob(manager_, kDrawerCode), 1001);
      EXPECT_EQ(manager_.Socket().State(), TcpSocketState::Closed);
      ASSERT_TRUE(listener.waitForConnections(job + 1));
      EXPECT_TRUE(test::Eventually([&] { return listener.peerClosed(job); }));
      // The earlier connection must be gone before the next is accepted, not merely at some later
      // time.
      EXPECT_EQ(listener.openWhenAccepted(job), 0u);
    }
    EXPECT_EQ(listener.receivedAll(), "");
  }
}

TEST_F(TcpJobTest, CancelAfterPartialSend) {
  test::LoopbackListener stalled(false);
  device_.Set("IPPort", stalled.portText());
  device_.UseTask();
  device_.Task().Cancelled = 1;
  FakePortDevice::ResetKeepAliveCalls();
  // Far more than the socket buffers take, so the send stops partway and the cancel meets it
  // there. A cancelled TCP send ends with 1014, while a cancelled printer write gives 1001.
  const std::string big(64 * 1024 * 1024, 'x');
  EXPECT_EQ(RunJob(manager_, big), 1014);
  EXPECT_EQ(FakePortDevice::KeepAliveCalls(), 1);
}

TEST_F(TcpJobTest, ReceivedBytesOfAKeptConnectionAreCapped) {
  device_.Set("IsOpen", "1");
  EXPECT_EQ(RunJob(manager_, "a"), 0);
  ASSERT_TRUE(listener_.waitForConnections(1));
  // Exceeds the limit by 1003 bytes, so that many of the oldest must be dropped for "end" to stay
  // in the buffer.
  listener_.send(0, std::string(TPortManager4::kReceiveLimit + 1000, 'r') + "end");
  EXPECT_TRUE(msg::waitFor(3000, [&] {
    const std::string got = test::Text(manager_.ReceiveBuffer());
    // Waits for the end of the data and not for the size, since the buffer is already full before
    // the last bytes arrive.
    return got.size() >= 3 && got.compare(got.size() - 3, 3, "end") == 0;
  }));
  EXPECT_EQ(manager_.ReceiveBuffer().size(), TPortManager4::kReceiveLimit);
}

class UsbJobTest : public ::testing::Test {
protected:
  // The FIFO is made and its reader attached before any job opens the path for writing.
  UsbJobTest() : fifo_(dir_.makeFifo("usb0")), reader_(fifo_) {
    device_.Set("InterfaceType", 2);
    device_.Set("USBPrinter", fifo_);
    device_.Set("TimeOutWrite", 1);
    FakePortDevice::ResetKeepAliveCalls();
  }

  test::TempDir dir_;
  std::string fifo_;
  test::FifoReader reader_;
  FakePortDevice device_;
  TPortManager4 manager_{&device_};
};

TEST_F(UsbJobTest, ExactBytes) {
  EXPECT_EQ(RunJob(manager_, kDrawerCode), 0);
  EXPECT_EQ(reader_.read(5), kDrawerCode);
  EXPECT_FALSE(manager_.IsDeviceHandleOpen());
}

// The driver holds a write until the printer takes it; a close before that would drop it.
TEST_F(UsbJobTest, JobWaitsUntilThePrinterTookTheCode) {
  reader_.holdOneWrite();
  struct Case {
    const char* what;
    bool takes;
    int time_out;
    // The late case gets 5 s so that a delay of 400 ms is well inside the limit; the other gets 1
    // s to keep the test short.
    int32_t result;
  } const cases[] = {{"takes it late", true, 5, 0}, {"never takes it", false, 1, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device_.Set("TimeOutWrite", c.time_out);
    std::string got;
    std::thread printer([&] {
      if (!c.takes) return;
      std::this_thread::sleep_for(400ms);
      got = reader_.read(kDrawerCode.size());
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunJob(manager_, kDrawerCode), c.result);
    const auto took = std::chrono::steady_clock::now() - started;
    printer.join();
    EXPECT_FALSE(manager_.IsDeviceHandleOpen());
    if (c.takes) {
      // A job that returned straight after its write would end well before the printer's 400 ms
      // are over.
      EXPECT_GE(took, 350ms);
      EXPECT_LT(took, 5s);
      EXPECT_EQ(got, kDrawerCode);
      EXPECT_EQ(manager_.LastErrorText(), "");
    } else {
      EXPECT_GE(took, 950ms); // the idle deadline
      EXPECT_LT(took, 5s);
      EXPECT_EQ(manager_.LastErrorText(), "Принтер не готов,");
      // The bytes were handed over but not taken, so they are still in the FIFO. The time-out
      // reports that the printer did not take them, not that they were withdrawn.
      EXPECT_EQ(reader_.read(kDrawerCode.size()), kDrawerCode);
    }
  }
}

TEST_F(UsbJobTest, LongWriteKeepsTheTaskAlive) {
  device_.UseTask();
  const std::string big(256 * 1024, 'z');
  std::string got;
  // Reads at most 16 KiB every 100 ms: 256 KiB take at least 16 rounds or 1.6 s, enough for a
  // keep-alive call to fall due.
  std::thread slow([&] {
    while (got.size() < big.size()) {
      got += reader_.read(16 * 1024, 1s);
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_EQ(RunJob(manager_, big), 0);
  slow.join();
  EXPECT_EQ(got, big);
  EXPECT_GE(FakePortDevice::KeepAliveCalls(), 1);
}

TEST_F(UsbJobTest, CancelEndsAPartialWrite) {
  device_.UseTask();
  device_.Task().Cancelled = 1;
  // More than the FIFO holds with nobody reading, so part of the data is written and the rest has
  // to wait until the cancel ends it.
  const std::string big(1024 * 1024, 'z');
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunJob(manager_, big), 1001);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1800ms);
  EXPECT_EQ(FakePortDevice::KeepAliveCalls(), 1);
  EXPECT_TRUE(manager_.Commands().IsEmpty());
}

// A parallel port on a FIFO nobody reads: the first pass fills it, later passes poll the status.
TEST(ParallelJob, StatusPollingOfAStalledWrite) {
  using namespace platform::io;
  // After the stall the outcome depends on the polled status: 0 gives the "not ready" text, a
  // printer not connected gives its own, and power off leaves the text empty. The job fails with
  // 1001 in all three.
  struct Case {
    uint8_t status;
    const char* text;
  } const cases[] = {
      {0, "Принтер не готов,"},
      {kPrinterPowerOff, ""},
      {kPrinterNotConnected, "Принтер не подключен,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::TempDir dir;
    // Makes the temporary folder the place where ports are looked up, so that port number 1 leads
    // to the link "lpt1" and from there to the FIFO.
    test::ScopedEnv devices("PLU_DEVICES", dir.path());
    test::FifoReader reader(dir.makeFifo("printer"));
    dir.link("lpt1", dir.file("printer"));
    auto status = std::make_shared<test::ScriptedPrinterStatus>(
        std::vector<test::ScriptedPrinterStatus::Step>{uint8_t{0}, c.status});
    FakePortDevice device;
    device.Set("InterfaceType", 1);
    device.Set("PortNumber", "1");
    device.Set("TimeOutWrite", 1);
    TPortManager4 manager(&device);
    // Has to come before the job, because opening the port already asks for the status.
    manager.SetPrinterStatusSource(status);
    EXPECT_EQ(RunJob(manager, std::string(256 * 1024, 'p')), 1001);
    EXPECT_EQ(manager.LastErrorText(), c.text);
    if (c.status == kPrinterPowerOff) {
      // Power off does not end the wait at the first poll; the status is asked again and again
      // until the job gives up.
      EXPECT_GE(status->queries(), 5);
    }
  }
}

TEST(EmptyJob, OpensAndClosesTheInterface) {
  test::TempDir dir;
  FakePortDevice device;
  device.Set("InterfaceType", 5);
  device.Set("FileName", dir.file("out.txt"));
  TPortManager4 manager(&device);
  RawBytes response;
  // No command was added, yet the job still opens its interface, so the file appears, and having
  // nothing to write is no error.
  manager.ExecuteJob(response);
  EXPECT_EQ(manager.LastError(), 0);
  EXPECT_TRUE(dir.exists("out.txt"));
}

} // namespace
} // namespace plu

// Printer device files: FIFOs as the device, the lp status bits, scripted and real queries.
#include "platform/io/printer_port.h"

#include "support/fifo_reader.h"
#include "support/pty_pair.h"
#include "support/scripted_printer_status.h"
#include "support/temp_dir.h"

#include <linux/lp.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace plu::platform::io {
namespace {

using namespace std::chrono_literals;

TEST(PrinterPort, FifoReaderGetsExactBytes) {
  test::TempDir dir;
  const std::string fifo = dir.makeFifo("lp0");
  // The reader has to exist before the port opens, because a FIFO without one is refused with
  // ENXIO.
  test::FifoReader reader(fifo);
  auto port = PrinterPort::open(fifo);
  ASSERT_TRUE(port.ok()) << port.error().message;
  // The explicit length keeps the NUL in the middle, where a C string would end. The line feed,
  // carriage return and 0xff show that nothing is translated or dropped on the way.
  const std::string code("\x1b\x70\x00\x32\xfa\x0a\x0d\xff", 8);
  auto n = port->write(asBytes(code), deadlineIn(1s));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, code.size());
  EXPECT_EQ(reader.read(code.size()), code);
}

// Opening must fail with the system's own code and text, and must never create the path: a plain
// file made by mistake would swallow print data while looking like a device.
TEST(PrinterPort, OpensNothingThatIsNotThere) {
  test::TempDir dir;
  struct Case {
    std::string path;
    int code;
  } const cases[] = {
      {dir.file("usb-lp0"), ENOENT},
      {dir.file("missing/usb-lp0"), ENOENT},
      {dir.path(), EISDIR},
      {dir.makeFifo("no-reader"), ENXIO}, // a FIFO nobody reads: no printer behind it
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto port = PrinterPort::open(c.path);
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error().code, c.code);
    EXPECT_EQ(port.error().message, std::strerror(c.code));
  }
  EXPECT_FALSE(dir.exists("usb-lp0"));
  EXPECT_FALSE(dir.exists("missing"));
}

TEST(PrinterPort, FullDeviceReportsThePartWrittenAtTheDeadline) {
  test::TempDir dir;
  const std::string fifo = dir.makeFifo("lp0");
  test::FifoReader reader(fifo);
  auto port = PrinterPort::open(fifo);
  ASSERT_TRUE(port.ok());
  // One mebibyte against the usual 64 KiB of a Linux pipe, so the write must stall with part of
  // the data delivered.
  const std::string data(1 << 20, 'x'); // far more than a pipe holds
  const auto started = Clock::now();
  auto n = port->write(asBytes(data), deadlineIn(150ms));
  // A deadline is no error here: the result is the count taken so far, from which a caller can go
  // on without sending bytes twice.
  ASSERT_TRUE(n.ok());
  EXPECT_GT(*n, 0u);
  EXPECT_LT(*n, data.size());
  EXPECT_GE(Clock::now() - started, 140ms);
  // As many bytes as reported can be read, so the count covers what really reached the FIFO.
  EXPECT_EQ(reader.read(*n).size(), *n);
}

// A finished write means that the bytes were accepted, not that the device took them. Idle is true
// before the first write, false while two bytes sit unread in the FIFO, and true again after the
// reader has fetched them. Running out of time gives false, not an error.
TEST(PrinterPort, IdleOnlyOnceTheDeviceTookTheWrite) {
  test::TempDir dir;
  const std::string fifo = dir.makeFifo("lp0");
  test::FifoReader reader(fifo);
  reader.holdOneWrite();
  auto port = PrinterPort::open(fifo);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(*port->waitIdle(deadlineIn(10ms)), true);
  ASSERT_EQ(*port->write(asBytes("\x1bp"), deadlineIn(1s)), 2u);
  const auto started = Clock::now();
  EXPECT_EQ(*port->waitIdle(deadlineIn(100ms)), false);
  EXPECT_GE(Clock::now() - started, 90ms);
  EXPECT_EQ(reader.read(2), "\x1bp");
  EXPECT_EQ(*port->waitIdle(deadlineIn(1s)), true);

  // Nobody left to take the data.
  ASSERT_EQ(*port->write(asBytes("x"), deadlineIn(1s)), 1u);
  reader.close();
  // The unread byte is lost with its reader. The pending data must therefore end in EIO, since
  // reporting idle would claim that it was taken.
  auto gone = port->waitIdle(deadlineIn(1s));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().code, EIO);
}

// BUSY, select and error are read inverted, so a problem shows as a cleared bit, while paper out
// shows as a set one. Two patterns are judged as a whole before the single lines: floating would
// otherwise read as busy with no paper, and dead as off line, but they give not connected and
// power off alone.
TEST(PrinterPort, LpStatusLinesMapToPrinterBits) {
  // A ready printer: not busy (inverted BUSY set), ACK high, selected, no error.
  constexpr int kReady = LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP;
  struct Case {
    const char* what;
    int lp;
    std::uint8_t bits;
  } const cases[] = {
      {"ready", kReady, 0},
      {"busy", kReady & ~LP_PBUSY, kPrinterBusy},
      {"paper out", kReady | LP_POUTPA, kPrinterPaperEmpty},
      {"not selected", kReady & ~LP_PSELECD, kPrinterOffLine},
      {"fault", kReady & ~LP_PERRORP, kPrinterOffLine},
      {"paper out, off line", (kReady | LP_POUTPA) & ~LP_PSELECD,
       kPrinterPaperEmpty | kPrinterOffLine},
      {"busy and off line", kReady & ~(LP_PBUSY | LP_PSELECD), kPrinterBusy | kPrinterOffLine},
      {"lines floating", LP_PACK | LP_POUTPA | LP_PSELECD | LP_PERRORP, kPrinterNotConnected},
      {"lines dead", LP_PBUSY, kPrinterPowerOff},
      {"low bits ignored", kReady | 0x07, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(statusFromLp(c.lp), c.bits);
  }
}

// A successful open does not prove that there is a printer: a terminal and a FIFO both open, and
// it is the status query that fails. That failure must reach the caller with a code and a text,
// not as a status of 0, which would mean ready.
TEST(PrinterPort, RealStatusQueryFailsOnWhatIsNoPrinter) {
  test::PtyPair pty;
  auto on_pty = PrinterPort::open(pty.slavePath());
  ASSERT_TRUE(on_pty.ok()) << on_pty.error().message;
  auto status = on_pty->queryStatus();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().code, 0);
  EXPECT_FALSE(status.error().message.empty());

  test::TempDir dir;
  const std::string fifo = dir.makeFifo("lp0");
  test::FifoReader reader(fifo);
  auto on_fifo = PrinterPort::open(fifo);
  ASSERT_TRUE(on_fifo.ok());
  EXPECT_FALSE(on_fifo->queryStatus().ok());
}

TEST(PrinterPort, ScriptedStatusSourceAnswersInTurn) {
  test::TempDir dir;
  const std::string fifo = dir.makeFifo("lp0");
  test::FifoReader reader(fifo);
  // The script is shared with the port, so the test can still ask it how many queries arrived.
  auto script = std::make_shared<test::ScriptedPrinterStatus>(
      std::vector<test::ScriptedPrinterStatus::Step>{kPrinterBusy, std::nullopt, std::uint8_t{0}});
  auto port = PrinterPort::open(fifo, script);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(*port->queryStatus(), kPrinterBusy);
  // A step without a value plays a failed query. It does not stop the port: the following query
  // gets the next step.
  EXPECT_EQ(port->queryStatus().error().code, EIO);
  EXPECT_EQ(*port->queryStatus(), 0);
  // The script has three steps, and the last one answers again once they are used up.
  EXPECT_EQ(*port->queryStatus(), 0);
  EXPECT_EQ(script->queries(), 4);

  port->close();
  // After close every operation reports EBADF, including waitIdle, which on an open port without
  // pending data would give true.
  EXPECT_EQ(port->queryStatus().error().code, EBADF);
  EXPECT_EQ(port->write(asBytes("x"), deadlineIn(10ms)).error().code, EBADF);
  EXPECT_EQ(port->waitIdle(deadlineIn(10ms)).error().code, EBADF);
}

} // namespace
} // namespace plu::platform::io

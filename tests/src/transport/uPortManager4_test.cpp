// Opening and closing the interfaces through real parts: pty pairs for COM ports, files, FIFOs and
// ptys for printer ports with a scripted status source, loopback listeners for TCP.
#include "src/transport/uPortManager4.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/io/serial_baud.h"
#include "support/fifo_reader.h"
#include "support/loopback_listener.h"
#include "support/port_device_fake.h"
#include "support/pty_pair.h"
#include "support/scoped_env.h"
#include "support/scripted_printer_status.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::FakePortDevice;
using test::RunJob;

// Lets a test read the line settings from the slave end of the pty, where the manager's changes
// can be seen.
class ComPortTest : public test::ComPortFixture {
protected:
  [[nodiscard]] termios line() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(pty_.slave(), &t), 0);
    return t;
  }
};

TEST_F(ComPortTest, CustomBaudAndSettingsOutOfRangeLeaveTheLine) {
  // Linux has no B constant for 14400, so the rate is read with lineSpeed and not from the termios
  // flags.
  device_.Set("Baud", 14400);
  device_.Set("StopBits", 2);
  ASSERT_TRUE(manager_.OpenPort()) << manager_.LastErrorText();
  EXPECT_TRUE(manager_.IsComConnected());
  EXPECT_EQ(*platform::io::detail::lineSpeed(pty_.slave()), 14400u);
  EXPECT_NE(line().c_cflag & CSTOPB, 0u);
  // The port must be closed before the next settings, since they are applied when it is opened.
  EXPECT_TRUE(manager_.ClosePort(true));
  EXPECT_FALSE(manager_.IsComConnected());

  // Nine data bits and stop bits of 3 are out of range. They are passed over without an error, so
  // the two stop bits of the first opening and the eight data bits stay, while the valid rate of
  // 4800 is still taken.
  device_.Set("DataBits", 9);
  device_.Set("StopBits", 3);
  device_.Set("Baud", 4800);
  ASSERT_TRUE(manager_.OpenPort());
  const termios now = line();
  EXPECT_NE(now.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(*platform::io::detail::lineSpeed(pty_.slave()), 4800u);
  EXPECT_EQ(manager_.LastError(), 0);
}

// The flow-control mode is set whatever became of the line settings before it, unless one of
// them was no number at all. A pty has no modem lines, so the line settings always end early.
TEST_F(ComPortTest, FlowControlModeAfterTheLineSettings) {
  // The last two columns are the flags expected on the line: CRTSCTS for the RTS handshake, IXON
  // and IXOFF for XON/XOFF. In custom mode, 3, just the RTS value 2 gives the handshake; 1, 3 and
  // the out-of-range 5 leave it off. Mode 0 turns it on even when "ControlRTS" is 5. A setting
  // that is no number keeps the mode from being set.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> settings;
    tcflag_t cflag;
    tcflag_t iflag;
  } const cases[] = {
      {"XON/XOFF without a rate", {{"FlowControl", "1"}, {"Baud", ""}}, 0, IXON | IXOFF},
      {"custom with RTS handshake", {{"FlowControl", "3"}, {"ControlRTS", "2"}}, CRTSCTS, 0},
      {"custom with RTS on", {{"FlowControl", "3"}, {"ControlRTS", "1"}}, 0, 0},
      {"custom with RTS toggle", {{"FlowControl", "3"}, {"ControlRTS", "3"}}, 0, 0},
      {"custom with RTS out of range", {{"FlowControl", "3"}, {"ControlRTS", "5"}}, 0, 0},
      {"handshake after RTS out of range", {{"FlowControl", "0"}, {"ControlRTS", "5"}}, CRTSCTS, 0},
      {"XON/XOFF with DTR handshake", {{"FlowControl", "1"}, {"ControlDTR", "2"}}, 0, IXON | IXOFF},
      {"rate that is no number", {{"FlowControl", "1"}, {"Baud", "fast"}}, 0, 0},
      {"custom mode's RTS no number", {{"FlowControl", "3"}, {"ControlRTS", "x"}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.settings)
      device_.Set(name, value);
    // Even a setting that is no number does not fail the job: the byte still goes out and the
    // result is 0.
    EXPECT_EQ(RunJob(manager_, "\x07"), 0);
    EXPECT_EQ(pty_.read(1), "\x07");
    const termios now = line();
    EXPECT_EQ(now.c_cflag & CRTSCTS, c.cflag);
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF), c.iflag);
    for (const auto& setting : c.settings)
      device_.Remove(setting.first);
    // The loop above may have removed these two as well, so they are put back for the next case.
    device_.Set("Baud", 9600);
    device_.Set("FlowControl", 2);
  }
}

TEST_F(ComPortTest, MissingPortFailsWithSystemText) {
  // The fixture has no port of this number, so the open fails in the system and its text is passed
  // on behind the "Windows: " prefix.
  device_.Set("PortNumber", 7);
  EXPECT_FALSE(manager_.OpenPort());
  EXPECT_EQ(manager_.LastError(), 1011);
  EXPECT_EQ(manager_.LastErrorText(), "Windows: No such file or directory");
}

TEST_F(ComPortTest, InterfaceTypeIsClamped) {
  struct Case {
    int setting;
    // Values above 6 become 6 and negative ones 0. The type is stored before the opening is tried,
    // so it can be read although each of these openings fails.
    uint8_t interface;
  } const cases[] = {{7, 6}, {6, 6}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    device_.Set("InterfaceType", c.setting);
    device_.Set("PortNumber", 9); // no such COM port
    EXPECT_FALSE(manager_.OpenPort());
    EXPECT_EQ(manager_.InterfaceType(), c.interface);
    EXPECT_EQ(manager_.LastError(), 1011);
  }
}

TEST_F(ComPortTest, KeptPortClosesWhenInterfaceChanges) {
  device_.Set("IsOpen", "1");
  EXPECT_EQ(RunJob(manager_, "\x07"), 0);
  EXPECT_TRUE(manager_.IsComConnected());
  // The new interface cannot be opened, but the kept COM port has to be closed all the same:
  // changing the type must not leave the old port occupied.
  device_.Set("InterfaceType", 6);
  EXPECT_EQ(RunJob(manager_, "\x07"), 1011);
  EXPECT_FALSE(manager_.IsComConnected());
}

// A parallel port whose device file is a plain file and whose status the test scripts.
class ParallelPortTest : public ::testing::Test {
protected:
  // Port number 3 is found as "lpt3" in the folder named by PLU_DEVICES. dir_ is declared before
  // devices_ because its path is needed here.
  ParallelPortTest() : devices_("PLU_DEVICES", dir_.path()) {
    dir_.write("printer", "");
    dir_.link("lpt3", dir_.file("printer"));
    device_.Set("InterfaceType", 1);
    device_.Set("PortNumber", "3");
    manager_.SetPrinterStatusSource(status_);
  }

  test::TempDir dir_;
  test::ScopedEnv devices_;
  FakePortDevice device_;
  std::shared_ptr<test::ScriptedPrinterStatus> status_ =
      std::make_shared<test::ScriptedPrinterStatus>();
  TPortManager4 manager_{&device_};
};

TEST_F(ParallelPortTest, StatusAtOpen) {
  using namespace platform::io;
  // Busy and off-line do not prevent opening, as the printer may recover while the job waits. Lack
  // of paper, no power and no connection do. If several bits are set, "not connected" wins over
  // "paper empty", and nullopt is a status query that failed.
  struct Case {
    test::ScriptedPrinterStatus::Step status;
    bool opens;
    const char* text;
  } const cases[] = {
      {uint8_t{0}, true, ""},
      {kPrinterBusy, true, ""},
      {kPrinterOffLine, true, ""},
      {kPrinterPaperEmpty, false, "Нет бумаги"},
      {kPrinterPowerOff, false, "Принтер выключен"},
      {kPrinterNotConnected | kPrinterPaperEmpty, false, "Принтер не подключен"},
      {std::nullopt, false, "Не удалось получить статус принтера"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    status_->script({c.status});
    EXPECT_EQ(manager_.OpenPort(), c.opens);
    EXPECT_EQ(manager_.LastErrorText(), c.text);
    EXPECT_EQ(manager_.LastError(), c.opens ? 0 : 1011);
    // A handle that failed its check is not kept.
    EXPECT_EQ(manager_.IsDeviceHandleOpen(), c.opens);
    // The failed case leaves its error code and the good one an open port; both are cleared so
    // that the next case starts afresh.
    manager_.ClosePort(false);
    manager_.SetLastError(0);
  }
}

TEST_F(ParallelPortTest, RealStatusQueryFailsOnATerminal) {
  test::PtyPair pty;
  dir_.link("lpt4", pty.slavePath());
  // Without a scripted source the manager asks the device itself. A pty is no printer and cannot
  // answer, which must count as a failed opening and not as a ready printer.
  manager_.SetPrinterStatusSource(nullptr);
  device_.Set("PortNumber", "4");
  EXPECT_FALSE(manager_.OpenPort());
  EXPECT_EQ(manager_.LastError(), 1011);
  EXPECT_EQ(manager_.LastErrorText(), "Не удалось получить статус принтера");
}

TEST_F(ParallelPortTest, PortNumberTakesOnlyDigits) {
  // "lpt3" exists in this fixture, so the failure shows that the text is not cut to its leading
  // digit. Used as it stands, it would lead out of the device folder.
  device_.Set("PortNumber", "3/../x");
  EXPECT_FALSE(manager_.OpenPort());
  EXPECT_EQ(manager_.LastError(), 1011);
  // Searching backwards from position 0 tests for a prefix; the system's own words after it are
  // left open.
  EXPECT_EQ(manager_.LastErrorText().rfind("Windows: ", 0), 0u) << manager_.LastErrorText();
}

TEST(UsbPrinterPort, MissingPathFailsAndCreatesNothing) {
  test::TempDir dir;
  FakePortDevice device;
  device.Set("InterfaceType", 2);
  device.Set("USBPrinter", dir.file("usb0"));
  TPortManager4 manager(&device);
  EXPECT_EQ(RunJob(manager, "\x07"), 1011);
  EXPECT_EQ(manager.LastErrorText(), "Windows: No such file or directory");
  // An open that created the path would turn a wrong name into a plain file that accepts every job
  // and prints nothing.
  EXPECT_FALSE(dir.exists("usb0"));
  EXPECT_TRUE(manager.Commands().IsEmpty());
}

// The path is part of what a kept handle stands for. After the setting changes, the next job must
// open the new path, although "IsOpen" would allow the old handle to be used.
TEST(UsbPrinterPort, KeptHandleServesOnlyItsOwnPath) {
  test::TempDir dir;
  const std::string first = dir.makeFifo("usb0");
  const std::string second = dir.makeFifo("usb1");
  test::FifoReader reader0(first);
  test::FifoReader reader1(second);
  FakePortDevice device;
  device.Set("InterfaceType", 2);
  device.Set("IsOpen", "1");
  device.Set("USBPrinter", first);
  TPortManager4 manager(&device);
  EXPECT_EQ(RunJob(manager, "one"), 0);
  device.Set("USBPrinter", second);
  EXPECT_EQ(RunJob(manager, "two"), 0);
  EXPECT_EQ(reader0.read(3), "one");
  EXPECT_EQ(reader1.read(3), "two");
  // Nothing of the second job may have gone to the first printer.
  EXPECT_EQ(reader0.drain(), "");
}

TEST(TcpPort, RefusedConnectionFails) {
  FakePortDevice device;
  device.Set("InterfaceType", 3);
  device.Set("IPAddress", "127.0.0.1");
  device.Set("IPPort", test::LoopbackListener::unusedPort());
  TPortManager4 manager(&device);
  EXPECT_FALSE(manager.OpenPort());
  EXPECT_EQ(manager.LastError(), 1011);
  EXPECT_FALSE(manager.LastErrorText().empty());
}

// A listener whose accept queue is full: further connects stay pending.
class FullListener {
public:
  FullListener() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the system picks a free one, which getsockname reads back
    // below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Even with a backlog of 0 Linux queues one connection, so the fillers below are needed to use
    // up that place.
    EXPECT_EQ(::listen(listen_, 0), 0);
    EXPECT_EQ(::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      // Non-blocking, because a connect that finds the queue full would otherwise hold up the
      // constructor. Its result is ignored for the same reason: a pending connect reports an
      // error.
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    }
  }
  ~FullListener() {
    for (int filler : fillers_)
      ::close(filler);
    ::close(listen_);
  }
  [[nodiscard]] std::string portText() const { return std::to_string(port_); }

private:
  int listen_ = -1;
  int fillers_[2] = {-1, -1};
  uint16_t port_ = 0;
};

TEST(TcpPort, ConnectWaitIsBoundedByTheWriteTimeout) {
  FullListener listener;
  FakePortDevice device;
  device.Set("InterfaceType", 3);
  device.Set("IPAddress", "127.0.0.1");
  device.Set("IPPort", listener.portText());
  device.Set("TimeOutWrite", 1);
  TPortManager4 manager(&device);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager.OpenPort());
  const auto took = std::chrono::steady_clock::now() - started;
  // The time-out is 1 s; the 50 ms below it allow for timer rounding.
  EXPECT_GE(took, std::chrono::milliseconds(950));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(manager.LastError(), 1011);
  EXPECT_EQ(manager.LastErrorText(), "Связь не установлена");
  // The unfinished connect is given up, so it cannot complete after the failure was reported.
  EXPECT_EQ(manager.Socket().State(), TcpSocketState::Closed);
}

TEST(TcpPort, KeptConnectionClosesWhenInterfaceChanges) {
  test::LoopbackListener listener;
  test::TempDir dir;
  FakePortDevice device;
  device.Set("InterfaceType", 3);
  device.Set("IPAddress", "127.0.0.1");
  device.Set("IPPort", listener.portText());
  device.Set("IsOpen", "1");
  device.Set("FileName", dir.file("out.txt"));
  TPortManager4 manager(&device);
  EXPECT_EQ(RunJob(manager, "a"), 0);
  ASSERT_TRUE(listener.waitForBytes(0, 1));
  // Still open after the first job, so the close seen at the end is due to the change of
  // interface.
  EXPECT_FALSE(listener.peerClosed(0));
  device.Set("InterfaceType", 5);
  EXPECT_EQ(RunJob(manager, "b"), 0);
  EXPECT_EQ(dir.read("out.txt"), "b");
  EXPECT_TRUE(test::Eventually([&] { return listener.peerClosed(0); }));
}

TEST(WinPrinterPort, NeedsThePrinterOutput) {
  FakePortDevice device;
  device.Set("InterfaceType", 4);
  device.Set("WinPrinter", "Receipt");
  TPortManager4 manager(&device);
  // A Windows printer needs a CupsOutput to look up its name. None has been set yet, so opening
  // fails although the name is given.
  EXPECT_FALSE(manager.OpenPort());
  EXPECT_EQ(manager.LastError(), 1011);

  // Knows a single printer, "Receipt", and collects the bytes it is asked to print.
  struct Output final : CupsOutput {
    std::string printed;
    bool PrinterExists(std::string_view name) override { return name == "Receipt"; }
    bool PrintGlyphCells(TPortManager4&, RawView data) override {
      printed.append(data.begin(), data.end());
      return true;
    }
  };
  auto output = std::make_unique<Output>();
  // Taken before the move, since the manager owns the output afterwards. The pointer is good for
  // as long as the manager keeps that output.
  Output* seen = output.get();
  manager.SetCupsOutput(std::move(output));
  // The job succeeds on the same manager that has just failed to open, so the earlier 1011 does
  // not stick.
  EXPECT_EQ(RunJob(manager, "\x1bp"), 0);
  EXPECT_EQ(seen->printed, "\x1bp");
}

TEST(PortManager, SettingThatIsNoNumberRaisesAndEmptiesTheQueue) {
  FakePortDevice device;
  device.Set("InterfaceType", "abc");
  TPortManager4 manager(&device);
  manager.AddCommand(kCmdWrite, 1, platform::io::asBytes("\x07"));
  RawBytes response;
  // A bad interface type leaves ExecuteJob as an exception, unlike a bad write time-out, which
  // ends the job with 1001. The queue must be emptied on this way out too, or the command would be
  // sent with the next job.
  EXPECT_THROW(manager.ExecuteJob(response), std::invalid_argument);
  EXPECT_TRUE(manager.Commands().IsEmpty());
}

TEST(PortManager, JobErrorTexts) {
  struct Case {
    int32_t code;
    const char* text;
  } const cases[] = {
      {0, "Нет ошибок"},
      {1001, "Неизвестная ошибка"},
      {1008, "Оборудование не готово"},
      {1011, "Порт недоступен"},
      {1014, "Ошибка протокола обмена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TPortManager4::GetJobErrorText(c.code), c.text);
  }
}

} // namespace
} // namespace plu

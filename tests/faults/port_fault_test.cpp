// The drawer code's way out failing under a printer device: a network printer that refuses the
// connection, resets it in the middle of a job or stops reading, and a serial line held by XOFF.
// A failure comes with its code in bounded time, a stall that ends loses nothing, and the
// device's next job goes through.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "src/driver/driver_fixture.h"
#include "src/transport/uPortManager4.h"
#include "support/loopback_listener.h"
#include "support/print_server.h"
#include "support/pty_pair.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One connection of a printer on 127.0.0.1 that reads, resets after some bytes, or stalls with
// a small receive buffer so that the sender's writes block.
class TcpPrinter {
public:
  enum class Mode { Reading, ResetAfter, Stalled };

  explicit TcpPrinter(Mode mode, std::size_t reset_after = 0)
      : mode_(mode), reset_after_(reset_after) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    EXPECT_EQ(::listen(listen_fd_, 4), 0);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TcpPrinter() {
    stopping_ = true;
    resume();
    thread_.join();
    ::close(listen_fd_);
  }
  TcpPrinter(const TcpPrinter&) = delete;
  TcpPrinter& operator=(const TcpPrinter&) = delete;

  [[nodiscard]] std::string port() const { return std::to_string(port_); }
  // A stalled printer starts reading.
  void resume() {
    std::lock_guard guard(lock_);
    stalled_ = false;
    changed_.notify_all();
  }
  // Everything the connection delivered before it ended (reset, or the sender closed).
  [[nodiscard]] std::string receivedWhenEnded(std::chrono::milliseconds timeout = 15s) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, timeout, [this] { return ended_; });
    EXPECT_TRUE(ended_);
    return received_;
  }

private:
  // Waits for fd to be readable, giving up when the printer is stopped.
  bool readable(int fd) const {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void serve() {
    if (!readable(listen_fd_)) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return !stalled_ || stopping_; });
    }
    char buf[4096];
    while (readable(fd)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::lock_guard guard(lock_);
      received_.append(buf, static_cast<std::size_t>(n));
      if (mode_ == Mode::ResetAfter && received_.size() >= reset_after_) {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
      }
    }
    ::close(fd);
    std::lock_guard guard(lock_);
    ended_ = true;
    changed_.notify_all();
  }

  Mode mode_;
  std::size_t reset_after_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  bool stalled_ = mode_ == Mode::Stalled;
  bool ended_ = false;
  std::string received_;
  std::thread thread_;
};

// Bytes that show a lost, doubled or reordered piece.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

// A switched-on printer device whose drawer code goes out over the interface a test sets.
class PortFault : public test::DriverTest {
protected:
  void SetUp() override {
    DriverTest::SetUp();
    device_ = AddPrinter();
    test::printServer().addQueue("Receipt");
    device_->SetParamText("WinPrinter", "Receipt");
    device_->SetParamText("ModelPrinter", "0");
    device_->SetParamText("ESCBeep", "27+112+0+50+50");
    device_->SwitchOn();
    ASSERT_TRUE(device_->GetOpened());
  }

  // One job of the device's own port manager; its code, and the job bounded in time.
  int32_t job(const std::string& data, std::chrono::milliseconds bound = 5s) {
    TPortManager4& manager = *device_->PortManager;
    manager.AddCommand(kCmdWrite, static_cast<int32_t>(data.size()), platform::io::asBytes(data));
    const auto started = Clock::now();
    RawBytes response;
    manager.ExecuteJob(response);
    EXPECT_LT(Clock::now() - started, bound);
    EXPECT_TRUE(manager.Commands().IsEmpty());
    return manager.LastError();
  }

  TManagerP_Quorel2* device_ = nullptr;
  const std::string bell_{"\x1b\x70\x00\x32\x32", 5};
};

class TcpPrinterFault : public PortFault {
protected:
  void SetUp() override {
    PortFault::SetUp();
    device_->SetParamText("InterfaceType", "3");
    device_->SetParamText("IPAddress", "127.0.0.1");
  }

  int32_t job(const TcpPrinter& printer, const std::string& data,
              std::chrono::milliseconds bound = 5s) {
    device_->SetParamText("IPPort", printer.port());
    const int32_t code = PortFault::job(data, bound);
    EXPECT_FALSE(device_->PortManager->Socket().IsConnected());
    return code;
  }

  // The drawer opens on a printer that reads: the device is whole again after a fault.
  void drawerOpensAgain() {
    TcpPrinter healthy(TcpPrinter::Mode::Reading);
    device_->SetParamText("IPPort", healthy.port());
    EXPECT_EQ(device_->OpenCashDrawer(0), 0);
    EXPECT_EQ(healthy.receivedWhenEnded(), bell_);
  }
};

TEST_F(TcpPrinterFault, RefusedConnectionFailsTheDrawerWithItsText) {
  device_->SetParamText("IPPort", std::to_string(test::LoopbackListener::unusedPort()));
  const auto started = Clock::now();
  EXPECT_EQ(device_->OpenCashDrawer(0), 6);
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_EQ(device_->GetErrorText(6), "Ошибка открытия ящика. Порт недоступен");
  EXPECT_TRUE(device_->PortManager->Commands().IsEmpty());
  drawerOpensAgain();
}

TEST_F(TcpPrinterFault, ResetInTheMiddleOfAJobFailsIt) {
  TcpPrinter resetting(TcpPrinter::Mode::ResetAfter, 64 * 1024);
  const std::string data = pattern(16 * 1024 * 1024);
  EXPECT_EQ(job(resetting, data), 1014);
  // What came before the reset is the start of the job, nothing else.
  const std::string got = resetting.receivedWhenEnded();
  ASSERT_GE(got.size(), 64u * 1024);
  EXPECT_EQ(got, data.substr(0, got.size()));
  drawerOpensAgain();
}

TEST_F(TcpPrinterFault, StallThatEndsWithinTheSendWaitLosesNothing) {
  TcpPrinter stalled(TcpPrinter::Mode::Stalled);
  const std::string data = pattern(4 * 1024 * 1024);
  std::thread later([&] {
    std::this_thread::sleep_for(1500ms);
    stalled.resume();
  });
  const int32_t code = job(stalled, data, 10s);
  later.join();
  EXPECT_EQ(code, 0);
  const std::string got = stalled.receivedWhenEnded();
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST_F(TcpPrinterFault, StallPastTheSendWaitFailsTheJob) {
  TcpPrinter stalled(TcpPrinter::Mode::Stalled);
  device_->PortManager->Socket().SendTimeout = 1000;
  EXPECT_EQ(job(stalled, pattern(16 * 1024 * 1024)), 1014);
  drawerOpensAgain();
}

// COM1 is a pty whose far side the test holds; XON/XOFF flow control on a line kept open, as
// a printer holds it only once the port is open.
class SerialLineFault : public PortFault {
protected:
  void SetUp() override {
    PortFault::SetUp();
    dir_.link("com1", pty_.slavePath());
    for (auto [name, value] : {std::pair{"InterfaceType", "0"},
                               {"PortNumber", "1"},
                               {"Baud", "9600"},
                               {"DataBits", "8"},
                               {"StopBits", "1"},
                               {"Parity", "0"},
                               {"FlowControl", "1"},
                               {"IsOpen", "1"}})
      device_->SetParamText(name, value);
    RawBytes response;
    device_->PortManager->ExecuteJob(response); // nothing queued: it only opens the port
    ASSERT_TRUE(device_->PortManager->IsComConnected());
  }

  // Waits until the line is held (an XOFF taken) or flows again (an XON taken), which the line
  // discipline does on its own time: a byte written on the port's side is refused while the
  // line is held, and one that goes out is read back off the line.
  [[nodiscard]] bool lineHeld(bool held) const {
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
      const char probe = 'p';
      const ssize_t n = ::write(pty_.slave(), &probe, 1);
      if (n < 0 && errno == EAGAIN && held) return true;
      if (n == 1 && pty_.read(1, 10s) != "p") return false;
      if (n == 1 && !held) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  test::PtyPair pty_;
  test::TempDir dir_;
  test::ScopedEnv devices_{"PLU_DEVICES", dir_.path()};
};

TEST_F(SerialLineFault, XoffThatEndsWithinTheWriteTimeOutLosesNothing) {
  // The write time-out is 20 ms a byte at most plus half "TimeOutWrite": the drawer code waits
  // 5.1 s, the longer text 20 s, each ten times the half second the line is held.
  struct Case {
    const char* time_out_write;
    std::string data;
  } const cases[] = {{"10", bell_}, {"0", pattern(1000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.size());
    device_->SetParamText("TimeOutWrite", c.time_out_write);
    pty_.write("\x13");
    ASSERT_TRUE(lineHeld(true));
    std::string held, got;
    std::thread far_side([&] {
      std::this_thread::sleep_for(400ms);
      held = pty_.drain(100ms);
      pty_.write("\x11");
      got = pty_.read(c.data.size());
    });
    const int32_t code = job(c.data, 15s);
    far_side.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(held.empty()) << held.size() << " bytes passed while the line was held";
    EXPECT_TRUE(got == c.data) << got.size() << " bytes";
    EXPECT_EQ(pty_.drain(100ms), "");
  }
}

TEST_F(SerialLineFault, XoffPastTheWriteTimeOutFailsTheDrawerThenItOpens) {
  // A write time-out of 0.6 s.
  device_->SetParamText("TimeOutWrite", "1");
  pty_.write("\x13");
  ASSERT_TRUE(lineHeld(true));
  const auto started = Clock::now();
  EXPECT_EQ(device_->OpenCashDrawer(0), 6);
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_EQ(device_->GetErrorText(6), "Ошибка открытия ящика. Неизвестная ошибка");

  pty_.write("\x11");
  ASSERT_TRUE(lineHeld(false));
  EXPECT_EQ(device_->OpenCashDrawer(0), 0);
  EXPECT_EQ(pty_.read(bell_.size()), bell_);
  EXPECT_EQ(pty_.drain(100ms), "");
}

} // namespace
} // namespace plu

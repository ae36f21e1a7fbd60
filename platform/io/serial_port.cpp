// platform/io/serial_port.cpp -- termios in raw mode, modem lines and the port's event thread.
#include "platform/io/serial_port.h"

#include "platform/io/serial_baud.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace plu::platform::io {

namespace {

// Also the largest batch a handler gets in one call; a longer burst arrives as several calls.
constexpr std::size_t kReadChunk = 8192;
constexpr auto kCloseDrain = std::chrono::milliseconds(200);
constexpr auto kDrainPoll = std::chrono::milliseconds(5);

constexpr std::uint32_t kStandardBauds[] = {115200, 57600, 38400, 19200, 9600,
                                            4800,   2400,  1200,  300};

} // namespace

// The event thread owns a duplicate of the port's descriptor and its own wake-up, so it can
// outlive the port object when it is told to end from inside its own handler.
class SerialReader {
public:
  // Held through a shared_ptr by both the SerialReader and its thread, so the descriptors and the
  // handler last until the later of the two lets go.
  struct Shared {
    UniqueFd port;
    UniqueFd wake;
    SerialPort::RxHandler handler;
    std::atomic<bool> running{true};
  };

  static Result<std::unique_ptr<SerialReader>> start(int port_fd, SerialPort::RxHandler handler) {
    auto shared = std::make_shared<Shared>();
    // The duplicate refers to the same open device under its own number, so the thread's poll
    // stays valid after the port closes or moves its descriptor.
    shared->port.reset(::fcntl(port_fd, F_DUPFD_CLOEXEC, 0));
    if (!shared->port) return Error::lastErrno();
    shared->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!shared->wake) return Error::lastErrno();
    shared->handler = std::move(handler);
    auto reader = std::unique_ptr<SerialReader>(new SerialReader(shared));
    // The lambda captures the pointer by value; after a detach this copy is what keeps the state
    // alive.
    reader->thread_ = std::thread([shared] { run(*shared); });
    return reader;
  }

  ~SerialReader() { stop(); }

  void requestStop() const {
    // An eventfd takes exactly eight bytes. Nothing reads the counter back, so one request leaves
    // the wake descriptor readable for good and cannot be missed by a thread still busy in its
    // handler.
    const std::uint64_t one = 1;
    (void)!::write(shared_->wake.get(), &one, sizeof one);
  }

  // On its own thread (the port destroyed from inside the handler) it can only let go.
  void stop() {
    // A joined or detached thread is no longer joinable, so the destructor can run this again
    // after stopReader() has done so.
    if (!thread_.joinable()) return;
    requestStop();
    if (onReaderThread())
      thread_.detach();
    else
      thread_.join();
  }

  [[nodiscard]] bool onReaderThread() const {
    return std::this_thread::get_id() == thread_.get_id();
  }

  [[nodiscard]] bool running() const { return shared_->running.load(); }

private:
  explicit SerialReader(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  static void run(Shared& s) {
    Byte buffer[kReadChunk];
    for (;;) {
      pollfd fds[2] = {{s.port.get(), POLLIN, 0}, {s.wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Looked at before the port, so a stop asked for inside the handler ends the loop before
      // another batch is read, even with bytes waiting.
      if (fds[1].revents != 0) break;
      // Input comes before the hang-up test below: bytes that arrived ahead of a hang-up are still
      // delivered, and the loop ends on a later round.
      if ((fds[0].revents & POLLIN) != 0) {
        auto got = readSome(s.port.get(), buffer);
        if (!got || got->eof) break;
        if (got->count > 0 && s.handler) s.handler(ByteView(buffer, got->count));
        continue;
      }
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
    }
    // Reached from each break, so readerRunning() turns false after a hang-up too, while the port
    // still holds the reader object and has yet to join its thread.
    s.running.store(false);
  }

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

struct Rs485Setting {
  serial_rs485 value{};
};

// The special members are defined here because unique_ptr needs SerialReader and Rs485Setting
// complete to destroy them, and the header only declares both.
SerialPort::SerialPort() = default;
SerialPort::SerialPort(UniqueFd fd, std::string path)
    : fd_(std::move(fd)), path_(std::move(path)) {}
SerialPort::SerialPort(SerialPort&&) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    // Closing first ends this port's own reader and restores its RS-485 setting while the old
    // descriptor is still there. The incoming reader needs no restart, as its thread works on
    // Shared and not on the port object.
    close();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    reader_ = std::move(other.reader_);
    saved_rs485_ = std::move(other.saved_rs485_);
  }
  return *this;
}
SerialPort::~SerialPort() {
  close();
}

Result<SerialPort> SerialPort::open(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a carrier and stays on for the later reads and
  // writes; O_NOCTTY keeps the line from becoming the process's controlling terminal.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Error::lastErrno();
  termios t{};
  if (::tcgetattr(fd.get(), &t) != 0) return Error::lastErrno(); // ENOTTY: no serial line
  // The system opens a port for one user at a time.
  (void)::ioctl(fd.get(), TIOCEXCL);
  ::cfmakeraw(&t);
  // CLOCAL makes the line ignore the modem's carrier signal, and CREAD turns the receiver on.
  t.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw() leaves these two alone, so an earlier user's hardware handshake or mark/space
  // parity would otherwise carry over.
  t.c_cflag &= ~(CRTSCTS | CMSPAR);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  // One byte is enough to make the descriptor readable, with no timer between bytes.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd.get(), TCSANOW, &t) != 0) return Error::lastErrno();
  return SerialPort(std::move(fd), path);
}

bool SerialPort::isStandardBaud(std::uint32_t baud) {
  for (auto b : kStandardBauds)
    if (b == baud) return true;
  return false;
}

// Edits a freshly read termios, writes it and reads it back, so settings outside the edit keep
// their values. The checked mask covers c_cflag only; input flags and control characters are not
// compared. For example, setDataBits(5) passes CSIZE, and a driver that stays at CS8 gives ENOTSUP
// with the old settings put back.
template <class Change> Result<void> SerialPort::change(Change&& change, unsigned long checked) {
  if (!fd_) return Error::fromErrno(EBADF);
  termios before{};
  if (::tcgetattr(fd_.get(), &before) != 0) return Error::lastErrno();
  termios wanted = before;
  change(wanted);
  const bool set = ::tcsetattr(fd_.get(), TCSANOW, &wanted) == 0;
  // Saved at once, because the tcgetattr() below may overwrite errno.
  const int set_error = errno;
  // The driver drops what it cannot do, and the C library reports only some of that (EINVAL),
  // after the rest has been applied; either way the port goes back to how it was.
  termios now{};
  if (::tcgetattr(fd_.get(), &now) != 0) return Error::lastErrno();
  const bool dropped = (now.c_cflag & checked) != (wanted.c_cflag & checked);
  if (dropped || !set) {
    (void)::tcsetattr(fd_.get(), TCSANOW, &before);
    return Error::fromErrno(dropped ? ENOTSUP : set_error);
  }
  return {};
}

Result<void> SerialPort::setBaud(std::uint32_t baud) {
  if (!fd_) return Error::fromErrno(EBADF);
  // Speed does not go through change(): arbitrary rates need termios2, and setLineSpeed() does its
  // own read-back and restore.
  return detail::setLineSpeed(fd_.get(), baud);
}

Result<void> SerialPort::setDataBits(int bits) {
  tcflag_t size = 0;
  switch (bits) {
  case 5:
    size = CS5;
    break;
  case 6:
    size = CS6;
    break;
  case 7:
    size = CS7;
    break;
  case 8:
    size = CS8;
    break;
  default:
    return Error::fromErrno(EINVAL);
  }
  return change(
      [size](termios& t) {
        t.c_cflag &= ~CSIZE;
        t.c_cflag |= size;
      },
      CSIZE);
}

Result<void> SerialPort::setStopBits(StopBits stop) {
  if (stop == StopBits::OnePointFive) {
    // The UART sends 1.5 stop bits for "two" only when the character has five bits.
    auto now = line();
    if (!now) return now.error();
    if (now->data_bits != 5) return Error::fromErrno(EINVAL);
  }
  // Two and OnePointFive set the same bit; the character size decides which one goes out. Two with
  // five data bits is therefore read back by line() as OnePointFive.
  const bool two = stop != StopBits::One;
  return change(
      [two](termios& t) {
        if (two)
          t.c_cflag |= CSTOPB;
        else
          t.c_cflag &= ~CSTOPB;
      },
      CSTOPB);
}

Result<void> SerialPort::setParity(Parity parity) {
  tcflag_t bits = 0;
  switch (parity) {
  case Parity::None:
    bits = 0;
    break;
  case Parity::Odd:
    bits = PARENB | PARODD;
    break;
  case Parity::Even:
    bits = PARENB;
    break;
  case Parity::Mark:
    // With CMSPAR set, PARODD no longer means odd: set it gives mark, clear it gives space.
    bits = PARENB | PARODD | CMSPAR;
    break;
  case Parity::Space:
    bits = PARENB | CMSPAR;
    break;
  }
  // All three bits are cleared before the new ones go in; otherwise a change from Mark to Even
  // would keep CMSPAR and PARODD.
  constexpr tcflag_t kMask = PARENB | PARODD | CMSPAR;
  return change(
      [bits](termios& t) {
        t.c_cflag &= ~kMask;
        t.c_cflag |= bits;
      },
      kMask);
}

static Result<void> modemLine(int fd, int line, bool on) {
  if (fd < 0) return Error::fromErrno(EBADF);
  // TIOCMBIS and TIOCMBIC touch only the lines named in the mask, so switching DTR leaves RTS
  // alone.
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) != 0) return Error::lastErrno();
  return {};
}

Result<void> SerialPort::setDtr(bool on) {
  return modemLine(fd_.get(), TIOCM_DTR, on);
}
Result<void> SerialPort::setRts(bool on) {
  return modemLine(fd_.get(), TIOCM_RTS, on);
}

Result<void> SerialPort::setFlowControl(FlowControl flow) {
  // Linux has no DTR/DSR handshake in termios.
  if (flow == FlowControl::DtrDsr) return Error::fromErrno(ENOTSUP);
  return change(
      [flow](termios& t) {
        // Both handshakes are cleared first, so going from RtsCts to XonXoff does not leave the
        // two active together. None needs nothing more.
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (flow == FlowControl::RtsCts) t.c_cflag |= CRTSCTS;
        if (flow == FlowControl::XonXoff) {
          t.c_iflag |= IXON | IXOFF;
          t.c_cc[VSTART] = 0x11;
          t.c_cc[VSTOP] = 0x13;
        }
      },
      CRTSCTS);
}

Result<void> SerialPort::setRs485Toggle(bool on) {
  if (!fd_) return Error::fromErrno(EBADF);
  if (!on) {
    restoreRs485();
    return {};
  }
  serial_rs485 now{};
  if (::ioctl(fd_.get(), TIOCGRS485, &now) != 0) return Error::lastErrno();
  // Starts from the driver's present setting, so its delays and other flags are kept.
  serial_rs485 wanted = now;
  wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  wanted.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
  if (::ioctl(fd_.get(), TIOCSRS485, &wanted) != 0) return Error::lastErrno();
  // Saved only after the driver took the change, and only the first time. On, on, off thus returns
  // to the setting before the first on, not to the toggled one.
  if (!saved_rs485_) saved_rs485_ = std::make_unique<Rs485Setting>(Rs485Setting{now});
  return {};
}

// Needs the descriptor still open to reach the driver. The saved copy is dropped whether or not
// the driver accepts it, so a second call does nothing.
void SerialPort::restoreRs485() {
  if (!saved_rs485_) return;
  if (fd_) (void)::ioctl(fd_.get(), TIOCSRS485, &saved_rs485_->value);
  saved_rs485_.reset();
}

Result<void> SerialPort::apply(const SerialSettings& s) {
  // The order matters: data bits go before stop bits because setStopBits() checks the size now on
  // the line. Moving a port from 8 bits to 5 with 1.5 stop bits works in one call only this way.
  // Fields applied before a failure stay applied.
  if (s.baud)
    if (auto r = setBaud(*s.baud); !r) return r;
  if (s.data_bits)
    if (auto r = setDataBits(*s.data_bits); !r) return r;
  if (s.stop_bits)
    if (auto r = setStopBits(*s.stop_bits); !r) return r;
  if (s.parity)
    if (auto r = setParity(*s.parity); !r) return r;
  if (s.dtr)
    if (auto r = setDtr(*s.dtr); !r) return r;
  if (s.rts)
    if (auto r = setRts(*s.rts); !r) return r;
  if (s.flow)
    if (auto r = setFlowControl(*s.flow); !r) return r;
  return {};
}

Result<SerialLine> SerialPort::line() const {
  if (!fd_) return Error::fromErrno(EBADF);
  termios t{};
  if (::tcgetattr(fd_.get(), &t) != 0) return Error::lastErrno();
  auto baud = detail::lineSpeed(fd_.get());
  if (!baud) return baud.error();
  SerialLine l;
  l.baud = *baud;
  switch (t.c_cflag & CSIZE) {
  case CS5:
    l.data_bits = 5;
    break;
  case CS6:
    l.data_bits = 6;
    break;
  case CS7:
    l.data_bits = 7;
    break;
  default:
    l.data_bits = 8;
    break;
  }
  // CSTOPB alone cannot tell 1.5 from 2, so the data bits found above decide; this has to follow
  // the switch.
  if ((t.c_cflag & CSTOPB) != 0)
    l.stop_bits = l.data_bits == 5 ? StopBits::OnePointFive : StopBits::Two;
  if ((t.c_cflag & PARENB) != 0) {
    const bool odd = (t.c_cflag & PARODD) != 0;
    if ((t.c_cflag & CMSPAR) != 0)
      l.parity = odd ? Parity::Mark : Parity::Space;
    else
      l.parity = odd ? Parity::Odd : Parity::Even;
  }
  // Hardware handshake wins if both kinds are on, and XonXoff needs both directions: IXON alone is
  // reported as None.
  if ((t.c_cflag & CRTSCTS) != 0)
    l.flow = FlowControl::RtsCts;
  else if ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF))
    l.flow = FlowControl::XonXoff;
  return l;
}

Result<std::size_t> SerialPort::write(ByteView data, Deadline until) {
  if (!fd_) return Error::fromErrno(EBADF);
  return writeUntil(fd_.get(), data, until);
}

Result<std::size_t> SerialPort::writeSome(ByteView data) {
  if (!fd_) return Error::fromErrno(EBADF);
  return io::writeSome(fd_.get(), data);
}

Result<std::size_t> SerialPort::read(std::span<Byte> buffer) {
  if (!fd_) return Error::fromErrno(EBADF);
  auto got = readSome(fd_.get(), buffer);
  if (!got) return got.error();
  // Only the count is passed on; the eof flag from readSome() is not.
  return got->count;
}

static Result<std::size_t> queued(int fd, unsigned long request) {
  if (fd < 0) return Error::fromErrno(EBADF);
  int n = 0;
  if (::ioctl(fd, request, &n) != 0) return Error::lastErrno();
  return static_cast<std::size_t>(n < 0 ? 0 : n);
}

Result<std::size_t> SerialPort::pendingInput() const {
  return queued(fd_.get(), FIONREAD);
}
Result<std::size_t> SerialPort::pendingOutput() const {
  return queued(fd_.get(), TIOCOUTQ);
}

Result<void> SerialPort::startReader(RxHandler on_bytes) {
  if (!fd_) return Error::fromErrno(EBADF);
  // The old reader is stopped before the new one starts, so two threads do not compete for the
  // same bytes. Called from the handler, this only requests the stop; replacing reader_ below then
  // detaches the old thread, which ends once its handler returns.
  stopReader();
  auto reader = SerialReader::start(fd_.get(), std::move(on_bytes));
  if (!reader) return reader.error();
  reader_ = std::move(reader).value();
  return {};
}

void SerialPort::stopReader() {
  if (!reader_) return;
  // From the handler: only ask; the port's owner joins the thread later.
  if (reader_->onReaderThread()) {
    reader_->requestStop();
    return;
  }
  reader_->stop();
  reader_.reset();
}

bool SerialPort::readerRunning() const {
  return reader_ && reader_->running();
}

Result<void> SerialPort::discard(bool input, bool output) {
  if (!fd_) return Error::fromErrno(EBADF);
  if (!input && !output) return {};
  const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
  if (::tcflush(fd_.get(), which) != 0) return Error::lastErrno();
  return {};
}

// Polls the queue length every kDrainPoll instead of calling tcdrain(), which has no deadline. The
// queue is looked at before the clock, so an empty queue succeeds even when the deadline has
// already passed.
Result<void> SerialPort::drain(Deadline until) {
  for (;;) {
    auto left = pendingOutput();
    if (!left) return left.error();
    if (*left == 0) return {};
    if (Clock::now() >= until) return Error::fromErrno(ETIMEDOUT);
    std::this_thread::sleep_for(kDrainPoll);
  }
}

// The steps depend on each other: RS-485 is restored after the queue is dealt with, so pending
// bytes still go out with the toggle on, and before the descriptor is gone. Called from the
// handler, it leaves reader_ in place until a later stopReader() or the destructor.
void SerialPort::close() {
  stopReader();
  if (!fd_) return;
  if (auto drained = drain(deadlineIn(kCloseDrain)); !drained && drained.error().code == ETIMEDOUT)
    (void)discard(false, true);
  restoreRs485();
  fd_.reset();
  path_.clear();
}

} // namespace plu::platform::io

// platform/io/printer_port.cpp -- printer device files and the lp driver's status register.
#include "platform/io/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace plu::platform::io {

namespace {

// Writes to a printer device file without blocking and translates the lp driver's status lines
// into the kPrinter flags. open fixes the descriptor and the status source; writes and waits then
// go through the shared descriptor passes, and queryStatus asks the source. Operations on a port
// without a descriptor fail with EBADF.
constexpr int kLpLines = LP_PBUSY | LP_PACK | LP_POUTPA | LP_PSELECD | LP_PERRORP;
// LP_PBUSY is inverted by the port: clear while BUSY is high, set while it is low.
constexpr int kLinesFloating = LP_PACK | LP_POUTPA | LP_PSELECD | LP_PERRORP;
constexpr int kLinesDead = LP_PBUSY;

class LpStatus final : public PrinterStatusSource {
public:
  Result<std::uint8_t> query(int fd) override {
    int status = 0;
    // Only an lp device answers this request; on a FIFO or plain file it fails and errno is passed
    // on.
    if (::ioctl(fd, LPGETSTATUS, &status) != 0) return Error::lastErrno();
    return statusFromLp(status);
  }
};

} // namespace

std::uint8_t statusFromLp(int lp_status) {
  const int lines = lp_status & kLpLines;
  // Whole patterns come first: the floating lines would otherwise read as paper empty plus busy,
  // and the dead ones as merely off line.
  if (lines == kLinesFloating) return kPrinterNotConnected;
  if (lines == kLinesDead) return kPrinterPowerOff;
  std::uint8_t status = 0;
  if ((lines & LP_POUTPA) != 0) status |= kPrinterPaperEmpty;
  // Either line being low is enough. Paper out with LP_PERRORP low therefore reports both paper
  // empty and off line.
  if ((lines & LP_PSELECD) == 0 || (lines & LP_PERRORP) == 0) status |= kPrinterOffLine;
  if ((lines & LP_PBUSY) == 0) status |= kPrinterBusy;
  return status;
}

std::shared_ptr<PrinterStatusSource> lpStatusSource() {
  // LpStatus has no state, so ports can share one instance.
  static const auto source = std::make_shared<LpStatus>();
  return source;
}

PrinterPort::PrinterPort(UniqueFd fd, std::string path, std::shared_ptr<PrinterStatusSource> status)
    : fd_(std::move(fd)), path_(std::move(path)), status_(std::move(status)) {}

Result<PrinterPort> PrinterPort::open(const std::string& path,
                                      std::shared_ptr<PrinterStatusSource> status) {
  if (path.empty()) return Error::fromErrno(ENOENT);
  // O_NONBLOCK is what lets the write passes return instead of hanging on a stalled printer.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return Error::lastErrno();
  // queryStatus calls through this pointer without testing it, so null is replaced here.
  if (!status) status = lpStatusSource();
  return PrinterPort(std::move(fd), path, std::move(status));
}

Result<std::size_t> PrinterPort::write(ByteView data, Deadline until) {
  if (!fd_) return Error::fromErrno(EBADF);
  return writeUntil(fd_.get(), data, until);
}

Result<std::size_t> PrinterPort::writeSome(ByteView data) {
  if (!fd_) return Error::fromErrno(EBADF);
  // The qualifier is needed: a bare writeSome would find this member, not the free function.
  return io::writeSome(fd_.get(), data);
}

Result<bool> PrinterPort::waitIdle(Deadline until) {
  if (!fd_) return Error::fromErrno(EBADF);
  auto ready = waitReady(fd_.get(), POLLOUT, until);
  if (!ready) return ready.error();
  // Nobody takes the data any more (a FIFO's reader went away): it will not arrive.
  if ((*ready & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Error::fromErrno(EIO);
  // False means that the deadline passed before the descriptor could take more data.
  return (*ready & POLLOUT) != 0;
}

Result<std::uint8_t> PrinterPort::queryStatus() {
  if (!fd_) return Error::fromErrno(EBADF);
  return status_->query(fd_.get());
}

void PrinterPort::close() {
  fd_.reset();
  path_.clear();
}

} // namespace plu::platform::io

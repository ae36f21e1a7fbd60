// platform/io/printer_port.h -- a parallel or USB printer device file: writes bounded by a
// deadline and the printer's status in the bits the port manager reads.
#pragma once

#include "platform/io/fd_io.h"
#include "platform/io/unique_fd.h"
#include "platform/result.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plu::platform::io {

// Status bits of a parallel printer as the port manager reads them.
inline constexpr std::uint8_t kPrinterPaperEmpty = 0x04;
inline constexpr std::uint8_t kPrinterOffLine = 0x08;
inline constexpr std::uint8_t kPrinterPowerOff = 0x10;
inline constexpr std::uint8_t kPrinterNotConnected = 0x20;
inline constexpr std::uint8_t kPrinterBusy = 0x40;

// The lp driver's status register (LP_PBUSY ... LP_PERRORP) in the bits above. All lines
// floating high reads as no printer on the cable; all lines low as a printer without power.
[[nodiscard]] std::uint8_t statusFromLp(int lp_status);

// Where a printer port gets its status from; tests put a script in place of the driver.
class PrinterStatusSource {
public:
  virtual ~PrinterStatusSource() = default;
  [[nodiscard]] virtual Result<std::uint8_t> query(int fd) = 0;
};

// The lp driver's LPGETSTATUS; fails (ENOTTY, EINVAL) on anything that is no lp device.
[[nodiscard]] std::shared_ptr<PrinterStatusSource> lpStatusSource();

class PrinterPort {
public:
  // Opens an existing device file for writing; nothing is ever created. A FIFO needs its
  // reader first (ENXIO otherwise). status defaults to lpStatusSource().
  [[nodiscard]] static Result<PrinterPort> open(const std::string& path,
                                                std::shared_ptr<PrinterStatusSource> status = {});

  PrinterPort() = default;
  PrinterPort(PrinterPort&&) noexcept = default;
  PrinterPort& operator=(PrinterPort&&) noexcept = default;

  [[nodiscard]] bool isOpen() const { return fd_.valid(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }

  // Writes until all went out or until; the count written (short at the deadline).
  [[nodiscard]] Result<std::size_t> write(ByteView data, Deadline until);
  [[nodiscard]] Result<std::size_t> writeSome(ByteView data);
  // Whether the device has taken what was written: the non-blocking descriptor is writable
  // again, so the driver holds no write that a close would drop. False at the deadline.
  [[nodiscard]] Result<bool> waitIdle(Deadline until);
  [[nodiscard]] Result<std::uint8_t> queryStatus();
  void close();

private:
  PrinterPort(UniqueFd fd, std::string path, std::shared_ptr<PrinterStatusSource> status);

  UniqueFd fd_;
  std::string path_;
  std::shared_ptr<PrinterStatusSource> status_;
};

} // namespace plu::platform::io

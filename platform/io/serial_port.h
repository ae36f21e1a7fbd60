// platform/io/serial_port.h -- a serial port in raw mode, as the port manager drives it: line
// settings one at a time, writes bounded by a deadline, and an event thread for received bytes.
#pragma once

#include "platform/io/fd_io.h"
#include "platform/io/unique_fd.h"
#include "platform/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace plu::platform::io {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OnePointFive, Two };
enum class FlowControl { None, RtsCts, XonXoff, DtrDsr };

// What apply() sets; an empty field leaves that setting as it is. Fields apply in this order.
struct SerialSettings {
  std::optional<std::uint32_t> baud;
  std::optional<int> data_bits;
  std::optional<StopBits> stop_bits;
  std::optional<Parity> parity;
  std::optional<bool> dtr;
  std::optional<bool> rts;
  std::optional<FlowControl> flow;
};

// The line as the port has it now.
struct SerialLine {
  std::uint32_t baud = 0;
  int data_bits = 8;
  StopBits stop_bits = StopBits::One;
  Parity parity = Parity::None;
  FlowControl flow = FlowControl::None;
};

class SerialReader;
struct Rs485Setting;

class SerialPort {
public:
  // Called on the port's own thread with the bytes just received.
  using RxHandler = std::function<void(ByteView)>;

  // Opens an existing device (nothing is created), exclusively, in raw mode 8N1 with CLOCAL.
  [[nodiscard]] static Result<SerialPort> open(const std::string& path);

  SerialPort();
  SerialPort(SerialPort&&) noexcept;
  SerialPort& operator=(SerialPort&&) noexcept;
  ~SerialPort();

  [[nodiscard]] bool isOpen() const { return fd_.valid(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }

  // Rates the port takes by name (115200 ... 300); any other is set as a custom rate.
  [[nodiscard]] static bool isStandardBaud(std::uint32_t baud);

  // Each setting changes only its own part; a failure leaves the port as it was.
  [[nodiscard]] Result<void> setBaud(std::uint32_t baud);
  [[nodiscard]] Result<void> setDataBits(int bits);      // 5..8
  [[nodiscard]] Result<void> setStopBits(StopBits stop); // 1.5 only with 5 data bits
  [[nodiscard]] Result<void> setParity(Parity parity);   // mark and space through CMSPAR
  [[nodiscard]] Result<void> setDtr(bool on);            // ENOTTY where the device has no lines
  [[nodiscard]] Result<void> setRts(bool on);
  [[nodiscard]] Result<void> setFlowControl(FlowControl flow); // DtrDsr: ENOTSUP on Linux
  // RS-485 direction toggle: RTS raised while sending. ENOTTY where the driver has no RS-485
  // mode. Switching it off, and closing the port, bring back the port's own RS-485 setting.
  [[nodiscard]] Result<void> setRs485Toggle(bool on);
  // The fields of settings in order; the first failure stops the rest.
  [[nodiscard]] Result<void> apply(const SerialSettings& settings);
  [[nodiscard]] Result<SerialLine> line() const;

  // Writes until all went out or until; the count written (short at the deadline).
  [[nodiscard]] Result<std::size_t> write(ByteView data, Deadline until);
  [[nodiscard]] Result<std::size_t> writeSome(ByteView data);
  // What has arrived, without waiting; 0 when nothing has. Not for use while a reader runs.
  [[nodiscard]] Result<std::size_t> read(std::span<Byte> buffer);
  [[nodiscard]] Result<std::size_t> pendingInput() const;
  [[nodiscard]] Result<std::size_t> pendingOutput() const;

  // Starts the event thread: each batch of received bytes goes to on_bytes. The thread ends at
  // stopReader(), close() or a hang-up of the line.
  [[nodiscard]] Result<void> startReader(RxHandler on_bytes);
  // Joins the thread; from inside the handler it only asks it to end (no more batches come).
  void stopReader();
  [[nodiscard]] bool readerRunning() const;

  [[nodiscard]] Result<void> discard(bool input, bool output);
  // Waits until the output queue is empty; ETIMEDOUT at the deadline.
  [[nodiscard]] Result<void> drain(Deadline until);
  // Stops the reader, gives queued output a moment, drops what is left (a line held by flow
  // control would otherwise hold close for the driver's closing wait) and closes.
  void close();

private:
  SerialPort(UniqueFd fd, std::string path);
  template <class Change> Result<void> change(Change&& change, unsigned long checked_cflag);

  void restoreRs485();

  UniqueFd fd_;
  std::string path_;
  std::unique_ptr<SerialReader> reader_;
  std::unique_ptr<Rs485Setting> saved_rs485_; // the port's own, while the toggle is on
};

} // namespace plu::platform::io

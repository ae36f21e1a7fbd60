// The transport of one printer device: its settings, opening and closing the interface they
// choose (COM port, parallel or USB printer port, TCP, Windows printer, output text file) and the
// jobs that write the queued commands to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io/fd_io.h"
#include "platform/io/unique_fd.h"
#include "platform/messages/message_loop.h"
#include "src/base/ResultCodes.h"
#include "src/transport/uCmdList.h"
#include "src/transport/uPortDevice.h"
#include "src/transport/uWSocketSync.h"

namespace plu {

namespace platform::io {
class SerialPort;
struct SerialSettings;
class PrinterPort;
class PrinterStatusSource;
} // namespace platform::io

class TPortManager4;

// Interface numbers of "InterfaceType".
enum PortInterface : uint8_t {
  kInterfaceCom = 0,
  kInterfaceParallel = 1,
  kInterfaceUsbPrinter = 2,
  kInterfaceTcp = 3,
  kInterfaceCupsPrinter = 4,
  kInterfaceTextFile = 5,
  kInterfaceUsbDevice = 6,
};

// Encodings of the output text file.
enum FileEncoding : uint8_t {
  kEncodingNone = 0,
  kEncodingAnsi = 1,
  kEncodingUtf8 = 2,
  kEncodingUtf16 = 3,
  kEncodingOem = 4,
};

// The Windows-printer output of a job, plugged in by the printing unit. Without one, interface 4
// fails to open as a printer that is not installed does.
class CupsOutput {
public:
  virtual ~CupsOutput() = default;
  // Whether the system's printer list holds Name, without regard to case.
  [[nodiscard]] virtual bool PrinterExists(std::string_view name) = 0;
  // Prints one command's bytes; true when the job step may go on with the next command. Sets
  // the manager's LastError where it fails.
  [[nodiscard]] virtual bool PrintGlyphCells(TPortManager4& manager, RawView data) = 0;
};

// The job timer: a 500 ms tick that fires only inside the job's own waits, on the thread that
// waits, whichever thread enabled it.
class PortJobTimer {
public:
  void SetEnabled(bool enabled);
  [[nodiscard]] bool Enabled() const { return enabled_; }
  void SetInterval(uint32_t ms) { interval_ = ms; }
  [[nodiscard]] uint32_t Interval() const { return interval_; }
  // The monotonic time of the next tick; kForever while disabled.
  [[nodiscard]] uint64_t DueAt() const;
  // True once per due tick, which disables the timer until the step enables it again.
  [[nodiscard]] bool TakeDue();
  void SetWaiter(std::optional<platform::messages::LoopHandle> waiter);
  // Lets the job's wait look at the timer and the end-of-job flag again.
  void Wake();

private:
  std::atomic<bool> enabled_{false};
  std::atomic<uint64_t> due_{0};
  std::atomic<uint32_t> interval_{500};
  std::mutex lock_;
  std::optional<platform::messages::LoopHandle> waiter_;
};

class TPortManager4 {
public:
  explicit TPortManager4(PortOwner* Device);
  ~TPortManager4();
  TPortManager4(const TPortManager4&) = delete;
  TPortManager4& operator=(const TPortManager4&) = delete;

  // Settings.
  [[nodiscard]] int32_t GetIntSetting(std::string_view name) const;
  [[nodiscard]] bool GetBoolSetting(std::string_view name) const;
  void GetStringSetting(std::string_view name, std::string& text) const;
  [[nodiscard]] std::string GetStringSetting(std::string_view name) const;
  // The table text of a result code (UTF-8).
  [[nodiscard]] static std::string GetJobErrorText(int32_t code);

  // Interfaces.
  [[nodiscard]] bool OpenPort();
  bool ClosePort(bool WaitForQueue);

  // Jobs.
  void AddCommand(uint8_t Kind, int32_t ExpectedLength, RawView Data);
  void ExecuteJob(RawBytes& Response);
  void StopJob();
  void SetDone(bool value);
  // The job step; also the handler of JobTimer.
  void OnJobTimer();

  // Text-file output.
  [[nodiscard]] int32_t OpenOutputFile();
  void CloseFile();

  [[nodiscard]] int32_t LastError() const { return last_error_; }
  void SetLastError(int32_t code) { last_error_ = code; }
  [[nodiscard]] const std::string& LastErrorText() const { return last_error_text_; }

  [[nodiscard]] uint8_t InterfaceType() const { return interface_type_; }
  [[nodiscard]] uint8_t Encoding() const { return encoding_; }
  [[nodiscard]] uint32_t ReplyTimeout() const { return reply_timeout_; }
  [[nodiscard]] TCmdList& Commands() { return commands_; }
  [[nodiscard]] PortOwner* Device() const { return device_; }
  [[nodiscard]] bool Done() const { return done_; }
  [[nodiscard]] RawBytes ReceiveBuffer();
  [[nodiscard]] bool IsComConnected() const;
  [[nodiscard]] bool IsDeviceHandleOpen() const;
  [[nodiscard]] TWSocketSync& Socket() { return *socket_; }
  [[nodiscard]] PortJobTimer& JobTimer() { return job_timer_; }

  void SetCupsOutput(std::unique_ptr<CupsOutput> output);
  // Where parallel and USB ports read their status; the lp driver when none is set.
  void SetPrinterStatusSource(std::shared_ptr<platform::io::PrinterStatusSource> source);

  // The most bytes a port keeps of what it received and nobody took.
  static constexpr std::size_t kReceiveLimit = 64 * 1024;

private:
  // Interfaces (uPortManager4.cpp).
  struct ComSettings;
  [[nodiscard]] ComSettings ReadComSettings(bool with_flow) const;
  void ReadLineSettings(platform::io::SerialSettings& line) const;
  void ReadFlowSetting(ComSettings& settings) const;
  void ApplyComSettings();
  void ApplyComSettingsFull();
  void ApplySettingsToPort(const ComSettings& settings);
  [[nodiscard]] bool OpenCom();
  [[nodiscard]] bool OpenTcp();
  [[nodiscard]] bool OpenDeviceFile(std::string_view path, uint8_t type);
  [[nodiscard]] bool QueryParallelStatus(uint8_t& status);
  [[nodiscard]] bool CheckParallelStatus();
  void CloseOtherInterfaces(uint8_t kept);
  void CloseCom();
  void CloseDeviceHandle();

  // Jobs and writes (uPortJobs.cpp).
  void NextStep();
  void WriteCommands();
  [[nodiscard]] int32_t DeviceWrite(RawView data);
  [[nodiscard]] bool WaitDeviceTook(uint32_t deadline);
  [[nodiscard]] bool SocketWrite(RawView data, int32_t ExpectedLength);
  [[nodiscard]] bool SocketRead(RawBytes& reply, int32_t ExpectedLength);
  [[nodiscard]] bool ReportProgress();
  static void WaitMs(uint32_t ms);
  void OnComRxChar(RawView bytes);
  void OnSocketDataAvailable();
  void AppendReceived(RawView bytes);
  void RunDueJobTimer();
  void ComWriteStep(TCmd& head, int64_t timeout_ms);
  void JobStepPrinterPort();
  void JobStepTcp();
  void JobStepCupsPrinter();

  // Text-file output (uOutputFile.cpp).
  void JobStepTextFile();

  PortOwner* device_;
  std::unique_ptr<platform::io::SerialPort> com_port_;
  std::unique_ptr<TWSocketSync> socket_;
  std::unique_ptr<platform::io::PrinterPort> device_handle_;
  uint8_t device_handle_type_ = 0;
  platform::io::UniqueFd output_stream_;
  uint8_t encoding_ = kEncodingNone;
  bool fresh_mark_ = false; // this job gave the file its mark
  TCmdList commands_;
  RawBytes response_;
  std::atomic<bool> done_{false};
  int32_t last_error_ = 0;
  PortJobTimer job_timer_;
  std::atomic<uint8_t> interface_type_{kInterfaceCom};
  RawBytes receive_buffer_;
  uint32_t reply_timeout_ = 500;
  std::string last_error_text_;
  std::unique_ptr<CupsOutput> cups_output_;
  std::shared_ptr<platform::io::PrinterStatusSource> status_source_;
};

} // namespace plu

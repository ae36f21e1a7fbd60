// The port manager's settings, and opening and closing each interface.
#include "src/transport/uPortManager4.h"

#include <algorithm>
#include <exception>

#include "platform/io/device_names.h"
#include "platform/io/printer_port.h"
#include "platform/io/serial_port.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvDeviceTexts.h"
#include "src/base/kvGlobal.h"

namespace plu {

namespace io = platform::io;
namespace msg = platform::messages;

namespace {

constexpr uint32_t kComSettleMs = 30;
constexpr uint32_t kDefaultConnectMs = 10000;
constexpr std::string_view kNoConnection = "Связь не установлена";
constexpr std::string_view kNoStatus = "Не удалось получить статус принтера";
constexpr std::string_view kNotConnected = "Принтер не подключен";
constexpr std::string_view kPowerOff = "Принтер выключен";
constexpr std::string_view kPaperEmpty = "Нет бумаги";

} // namespace

// The COM settings in the order they are applied; a setting that is absent is left as it is.
struct TPortManager4::ComSettings {
  std::optional<std::string> path;
  io::SerialSettings line; // without the flow-control mode
  std::optional<io::FlowControl> flow;
  bool rs485_toggle = false; // "ControlRTS" 3 under the custom mode
};

TPortManager4::TPortManager4(PortOwner* Device)
    : device_(Device), socket_(std::make_unique<TWSocketSync>()) {
  job_timer_.SetInterval(reply_timeout_);
  socket_->OnDataAvailable = [this](TWSocket&, uint16_t) { OnSocketDataAvailable(); };
}

TPortManager4::~TPortManager4() {
  device_ = nullptr;
  job_timer_.SetEnabled(false);
  com_port_.reset(); // ends the port's event thread before the queue goes
  socket_->Close();
  socket_.reset();
  CloseDeviceHandle();
  CloseFile();
  commands_.Clear();
}

int32_t TPortManager4::GetIntSetting(std::string_view name) const {
  return device_ ? device_->GetParamAsInteger(name) : 0;
}

bool TPortManager4::GetBoolSetting(std::string_view name) const {
  return device_ && device_->GetParamAsBoolean(name);
}

void TPortManager4::GetStringSetting(std::string_view name, std::string& text) const {
  text = device_ ? device_->GetParamText(name) : std::string();
}

std::string TPortManager4::GetStringSetting(std::string_view name) const {
  std::string text;
  GetStringSetting(name, text);
  return text;
}

std::string TPortManager4::GetJobErrorText(int32_t code) {
  return GetDeviceErrorMessage(code, {});
}

RawBytes TPortManager4::ReceiveBuffer() {
  auto guard = commands_.Guard();
  return receive_buffer_;
}

bool TPortManager4::IsComConnected() const {
  return com_port_ && com_port_->isOpen();
}

bool TPortManager4::IsDeviceHandleOpen() const {
  return device_handle_ && device_handle_->isOpen();
}

void TPortManager4::SetCupsOutput(std::unique_ptr<CupsOutput> output) {
  cups_output_ = std::move(output);
}

void TPortManager4::SetPrinterStatusSource(std::shared_ptr<io::PrinterStatusSource> source) {
  status_source_ = std::move(source);
}

bool TPortManager4::OpenPort() {
  bool opened = false;
  try {
    last_error_text_.clear();
    interface_type_ =
        static_cast<uint8_t>(std::clamp<int32_t>(GetIntSetting("InterfaceType"), 0, 6));
    CloseOtherInterfaces(interface_type_);
    switch (interface_type_) {
    case kInterfaceCom:
      opened = OpenCom();
      break;
    case kInterfaceParallel: {
      opened = OpenDeviceFile("LPT" + GetStringSetting("PortNumber"), kInterfaceParallel) &&
               CheckParallelStatus();
      break;
    }
    case kInterfaceUsbPrinter:
      opened = OpenDeviceFile(GetStringSetting("USBPrinter"), kInterfaceUsbPrinter);
      break;
    case kInterfaceTcp:
      opened = OpenTcp();
      break;
    case kInterfaceCupsPrinter:
      opened = cups_output_ && cups_output_->PrinterExists(GetStringSetting("WinPrinter"));
      break;
    case kInterfaceTextFile:
      fresh_mark_ = false;
      opened = OpenOutputFile() == 0;
      CloseFile();
      break;
    default:
      break;
    }
  } catch (...) {
    if (last_error_ == 0) last_error_ = kResultPortUnavailable;
    throw;
  }
  if (!opened && last_error_ == 0) last_error_ = kResultPortUnavailable;
  return opened;
}

// A port kept open under one interface would otherwise stay held once the device moves to
// another one.
void TPortManager4::CloseOtherInterfaces(uint8_t kept) {
  if (kept != kInterfaceCom) CloseCom();
  if (kept != kInterfaceTcp && socket_->State() != TcpSocketState::Closed) socket_->Close();
  if (kept != kInterfaceParallel && kept != kInterfaceUsbPrinter) CloseDeviceHandle();
}

TPortManager4::ComSettings TPortManager4::ReadComSettings(bool with_flow) const {
  ComSettings s;
  // A setting that is no number ends the settings silently, the flow-control mode with them.
  try {
    auto path = io::resolveDeviceName("COM" + std::to_string(GetIntSetting("PortNumber")));
    if (!path) return s;
    s.path = *path;
    ReadLineSettings(s.line);
    if (with_flow) ReadFlowSetting(s);
  } catch (...) {
  }
  return s;
}

// The first value out of range ends the line settings; the ones before it stay.
void TPortManager4::ReadLineSettings(io::SerialSettings& line) const {
  const int32_t baud = GetIntSetting("Baud");
  if (baud <= 0) return;
  line.baud = static_cast<uint32_t>(baud);
  if (const int32_t bits = GetIntSetting("DataBits"); bits >= 5 && bits <= 8) line.data_bits = bits;
  if (const int32_t stop = GetIntSetting("StopBits"); stop == 1 || stop == 2)
    line.stop_bits = stop == 1 ? io::StopBits::One : io::StopBits::Two;
  const int32_t parity = GetIntSetting("Parity");
  if (parity < 0 || parity > 4) return;
  line.parity = static_cast<io::Parity>(parity);
  const int32_t dtr = GetIntSetting("ControlDTR");
  if (dtr < 0 || dtr > 2) return;
  // The line has no DTR handshake here; the handshake value keeps DTR raised.
  line.dtr = dtr != 0;
  const int32_t rts = GetIntSetting("ControlRTS");
  if (rts < 0 || rts > 3) return;
  line.rts = rts != 0;
}

// The flow-control mode follows whatever became of the line settings. Modes 0 to 2 decide the
// handshake; the custom mode leaves it to "ControlRTS": 2 hardware handshake, 3 RS-485 toggle.
void TPortManager4::ReadFlowSetting(ComSettings& s) const {
  switch (GetIntSetting("FlowControl")) {
  case 0:
    s.flow = io::FlowControl::RtsCts;
    break;
  case 1:
    s.flow = io::FlowControl::XonXoff;
    break;
  case 2:
    s.flow = io::FlowControl::None;
    break;
  case 3: {
    const int32_t rts = GetIntSetting("ControlRTS");
    s.flow = rts == 2 ? io::FlowControl::RtsCts : io::FlowControl::None;
    s.rs485_toggle = rts == 3;
    break;
  }
  default:
    break;
  }
}

void TPortManager4::ApplySettingsToPort(const ComSettings& settings) {
  if (!IsComConnected()) return;
  // The first failure ends the line settings silently; the flow-control mode is applied after
  // them and its own failure is ignored.
  (void)com_port_->apply(settings.line);
  if (!settings.flow) return;
  (void)com_port_->setFlowControl(*settings.flow);
  if (!settings.rs485_toggle) {
    (void)com_port_->setRs485Toggle(false);
  } else if (!com_port_->setRs485Toggle(true)) {
    // The driver has no RS-485 mode: the line is raised and the job goes on.
    (void)com_port_->setRts(true);
  }
}

void TPortManager4::ApplyComSettings() {
  ApplySettingsToPort(ReadComSettings(false));
}

void TPortManager4::ApplyComSettingsFull() {
  ApplySettingsToPort(ReadComSettings(true));
}

bool TPortManager4::OpenCom() {
  if (!com_port_) com_port_ = std::make_unique<io::SerialPort>();
  if (com_port_->isOpen()) {
    const ComSettings settings = ReadComSettings(false);
    // A port number changed while the port was kept open names another line.
    if (!settings.path || *settings.path == com_port_->path()) {
      ApplySettingsToPort(settings);
      last_error_ = kResultOk;
      return true;
    }
    CloseCom();
  }
  const ComSettings settings = ReadComSettings(true);
  last_error_ = kResultPortUnavailable;
  {
    auto guard = commands_.Guard();
    receive_buffer_.clear();
  }
  if (!settings.path) {
    last_error_text_ = WindowsErrorText(ENOENT);
  } else if (auto port = io::SerialPort::open(*settings.path); !port) {
    last_error_text_ = WindowsErrorText(port.error().code);
  } else {
    *com_port_ = std::move(port).value();
    ApplySettingsToPort(settings);
    if (auto started = com_port_->startReader([this](io::ByteView bytes) { OnComRxChar(bytes); });
        !started) {
      last_error_text_ = WindowsErrorText(started.error().code);
      com_port_->close();
    }
    WaitMs(kComSettleMs);
  }
  last_error_ = IsComConnected() ? kResultOk : kResultPortUnavailable;
  return last_error_ == kResultOk;
}

void TPortManager4::CloseCom() {
  if (com_port_ && com_port_->isOpen()) {
    com_port_->close();
    WaitMs(kComSettleMs);
  }
}

bool TPortManager4::OpenTcp() {
  socket_->ProcessMessages();
  const std::string address = GetStringSetting("IPAddress");
  const std::string port = GetStringSetting("IPPort");
  if (socket_->IsConnected() && socket_->ConnectedAddr() == address &&
      socket_->ConnectedPort() == port)
    return true;
  ClosePort(true);
  socket_->Proto = "tcp";
  socket_->Addr = address;
  socket_->Port = port;
  if (!socket_->Connect()) {
    last_error_text_ = socket_->ErrorText();
    return false;
  }
  // A printer that never answers must not hold the caller for good. This bound is the module's
  // own: a write time-out that is no number leaves it at its default, and the write step, which
  // reads the setting too, fails the job.
  uint64_t limit = kDefaultConnectMs;
  try {
    if (const int32_t seconds = GetIntSetting("TimeOutWrite"); seconds > 0)
      limit = static_cast<uint64_t>(seconds) * 1000;
  } catch (const std::exception&) {
  }
  (void)msg::waitUntil(msg::monotonicMs() + limit,
                       [this] { return socket_->State() != TcpSocketState::Connecting; });
  socket_->ProcessMessages();
  if (socket_->IsConnected()) return true;
  socket_->Close();
  last_error_text_ = kNoConnection;
  return false;
}

bool TPortManager4::OpenDeviceFile(std::string_view path_text, uint8_t type) {
  auto path = type == kInterfaceParallel ? io::resolveDeviceName(path_text)
                                         : io::resolveDevicePath(path_text);
  if (IsDeviceHandleOpen()) {
    // The kept handle serves only the device it was opened for.
    if (path && device_handle_type_ == type && device_handle_->path() == *path) return true;
    CloseDeviceHandle();
  }
  if (!path) {
    last_error_text_ = WindowsErrorText(path.error().code);
    return false;
  }
  // Only an existing device file is opened: nothing is created, under /dev or elsewhere.
  auto port = io::PrinterPort::open(*path, status_source_);
  if (!port) {
    last_error_text_ = WindowsErrorText(port.error().code);
    return false;
  }
  device_handle_ = std::make_unique<io::PrinterPort>(std::move(port).value());
  device_handle_type_ = type;
  return true;
}

void TPortManager4::CloseDeviceHandle() {
  if (device_handle_) device_handle_->close();
  device_handle_.reset();
}

bool TPortManager4::QueryParallelStatus(uint8_t& status) {
  if (!IsDeviceHandleOpen()) return false;
  auto got = device_handle_->queryStatus();
  if (!got) return false;
  status = *got;
  return true;
}

bool TPortManager4::CheckParallelStatus() {
  last_error_text_.clear();
  uint8_t status = 0;
  std::string_view failure;
  if (!QueryParallelStatus(status))
    failure = kNoStatus;
  else if ((status & io::kPrinterNotConnected) != 0)
    failure = kNotConnected;
  else if ((status & io::kPrinterPowerOff) != 0)
    failure = kPowerOff;
  else if ((status & io::kPrinterPaperEmpty) != 0)
    failure = kPaperEmpty;
  if (failure.empty()) return true;
  last_error_text_ = failure;
  // A handle that failed its check is not kept for the next open.
  CloseDeviceHandle();
  return false;
}

bool TPortManager4::ClosePort(bool WaitForQueue) {
  switch (interface_type_) {
  case kInterfaceCom:
    if (com_port_) {
      while (WaitForQueue && !commands_.IsEmpty() && job_timer_.Enabled()) {
        msg::waitFor(1);
        RunDueJobTimer();
      }
      CloseCom();
    }
    return true;
  case kInterfaceParallel:
  case kInterfaceUsbPrinter:
    CloseDeviceHandle();
    return true;
  case kInterfaceTcp:
    if (socket_->State() != TcpSocketState::Closed) {
      socket_->Close();
      socket_->ProcessMessages();
    }
    return socket_->State() == TcpSocketState::Closed;
  case kInterfaceTextFile:
    CloseFile();
    return true;
  default:
    return true;
  }
}

} // namespace plu

// The port manager's jobs: the queue, the job step, the writes of the COM, parallel, USB and TCP
// interfaces with their deadlines, keep-alive and cancel, and the receive side.
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/io/printer_port.h"
#include "platform/io/serial_port.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvDeviceTexts.h"
#include "src/base/kvGlobal.h"
#include "src/transport/uPortManager4.h"

namespace plu {

namespace io = platform::io;
namespace msg = platform::messages;

namespace {

constexpr uint32_t kStatusWaitMs = 100;
constexpr uint32_t kMinPassPauseMs = 1000;
// The longest one write to a printer device blocks, as its handle's write time-out did.
constexpr int64_t kDeviceWriteLimitMs = 20000;
constexpr std::size_t kSocketChunk = 254;
// How often the wait for the device to take a write looks at the task's cancel flag.
constexpr int64_t kIdlePollMs = 100;
constexpr std::string_view kPrinterNotConnected = "Принтер не подключен,";
constexpr std::string_view kPrinterNotReady = "Принтер не готов,";

// Runs its call when the scope ends, however it ends.
template <class F> class AtExit {
public:
  explicit AtExit(F call) : call_(std::move(call)) {}
  ~AtExit() { call_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

private:
  F call_;
};

[[nodiscard]] io::Deadline deadlineAfterMs(int64_t ms) {
  return io::deadlineIn(std::chrono::milliseconds(std::max<int64_t>(ms, 0)));
}

} // namespace

// --- the job timer ---

void PortJobTimer::SetEnabled(bool enabled) {
  if (enabled) due_ = msg::monotonicMs() + interval_;
  enabled_ = enabled;
  if (enabled) Wake();
}

void PortJobTimer::Wake() {
  std::lock_guard guard(lock_);
  if (waiter_) waiter_->wake();
}

uint64_t PortJobTimer::DueAt() const {
  return enabled_ ? due_.load() : msg::kForever;
}

bool PortJobTimer::TakeDue() {
  if (!enabled_ || msg::monotonicMs() < due_) return false;
  bool expected = true;
  return enabled_.compare_exchange_strong(expected, false);
}

void PortJobTimer::SetWaiter(std::optional<msg::LoopHandle> waiter) {
  std::lock_guard guard(lock_);
  waiter_ = std::move(waiter);
}

void TPortManager4::RunDueJobTimer() {
  if (job_timer_.TakeDue()) OnJobTimer();
}

// --- jobs ---

void TPortManager4::AddCommand(uint8_t Kind, int32_t ExpectedLength, RawView Data) {
  auto guard = commands_.Guard();
  TCmd* cmd = commands_.Add();
  cmd->Kind = Kind;
  cmd->ExpectedLength = ExpectedLength;
  cmd->Data.assign(Data.begin(), Data.end());
}

void TPortManager4::SetDone(bool value) {
  if (done_ == value) return;
  done_ = value;
  if (value) {
    // The job's wait may sleep on another thread than the one that ends the job.
    job_timer_.Wake();
  }
}

void TPortManager4::StopJob() {
  job_timer_.SetEnabled(false);
  SetDone(true);
  commands_.Clear();
}

void TPortManager4::ExecuteJob(RawBytes& Response) {
  Response.clear();
  last_error_ = kResultOk;
  job_timer_.SetWaiter(msg::currentLoop());
  // The queue is empty after every job, also when opening the interface raised.
  AtExit end_job([this] {
    StopJob();
    job_timer_.SetWaiter(std::nullopt);
  });

  if (!OpenPort()) {
    Response.clear();
    last_error_ = kResultPortUnavailable;
    return;
  }
  try {
    SetDone(false);
    {
      auto guard = commands_.Guard();
      response_.clear();
    }
    job_timer_.SetInterval(reply_timeout_);
    OnJobTimer();
    while (!done_) {
      const uint64_t due = job_timer_.DueAt();
      (void)msg::waitUntil(due, [this, due] { return done_ || job_timer_.DueAt() != due; });
      RunDueJobTimer();
    }
    auto guard = commands_.Guard();
    Response = response_;
  } catch (...) {
    last_error_ = kResultUnknownError;
  }
  // A failed connection is not kept: the next job would meet it half-open.
  const bool failed_connection = interface_type_ == kInterfaceTcp && last_error_ != kResultOk;
  if (failed_connection || !GetBoolSetting("IsOpen")) ClosePort(false);
}

void TPortManager4::OnJobTimer() {
  auto guard = commands_.Guard();
  job_timer_.SetEnabled(false);
  if (commands_.IsEmpty()) {
    SetDone(true);
    return;
  }
  try {
    switch (interface_type_) {
    case kInterfaceCom:
    case kInterfaceParallel:
    case kInterfaceUsbPrinter:
      JobStepPrinterPort();
      break;
    case kInterfaceTcp:
      JobStepTcp();
      break;
    case kInterfaceCupsPrinter:
      JobStepCupsPrinter();
      break;
    case kInterfaceTextFile:
      JobStepTextFile();
      break;
    default:
      SetDone(true);
      break;
    }
  } catch (...) {
    last_error_ = kResultUnknownError;
    SetDone(true);
  }
}

void TPortManager4::JobStepPrinterPort() {
  TCmd* head = commands_.GetHead();
  if (head->Kind == kCmdRead) {
    response_.insert(response_.end(), receive_buffer_.begin(), receive_buffer_.end());
    // The reply did not complete within the timer's interval: the job failed.
    if (!head->Done) {
      last_error_ = kResultUnknownError;
      StopJob();
      return;
    }
    TCmd::FreeCmd(head);
  } else if (head->Started && !head->Done) {
    StopJob();
    return;
  }
  receive_buffer_.clear();
  NextStep();
}

void TPortManager4::JobStepTcp() {
  AtExit stop([this] { StopJob(); });
  while (TCmd* head = commands_.GetHead()) {
    if (head->Kind == kCmdWrite) {
      (void)SocketWrite(head->Data, static_cast<int32_t>(head->Data.size()));
    } else if (head->Kind == kCmdRead) {
      RawBytes reply;
      if (SocketRead(reply, head->ExpectedLength))
        response_.insert(response_.end(), reply.begin(), reply.end());
      else
        last_error_ = kResultUnknownError; // a reply that never came is no success
    }
    WaitMs(1);
    TCmd::FreeCmd(head);
  }
}

void TPortManager4::JobStepCupsPrinter() {
  AtExit stop([this] { StopJob(); });
  while (TCmd* head = commands_.GetHead()) {
    if (head->Kind == kCmdWrite) {
      if (!cups_output_) {
        last_error_ = kResultPortUnavailable;
        return;
      }
      // False: the command stays for StopJob to clear.
      if (!cups_output_->PrintGlyphCells(*this, head->Data)) return;
    }
    TCmd::FreeCmd(head);
  }
}

void TPortManager4::NextStep() {
  job_timer_.SetEnabled(false);
  PumpMessages();
  try {
    TCmd* head = commands_.GetHead();
    if (!head) {
      SetDone(true);
    } else if (head->Started && !head->Done) {
      // Its write failed.
      StopJob();
      last_error_ = kResultUnknownError;
      SetDone(true);
    } else if (head->Kind == kCmdWrite) {
      WriteCommands();
    } else {
      job_timer_.SetEnabled(true);
    }
  } catch (...) {
    last_error_ = kResultUnknownError;
    SetDone(true);
  }
}

void TPortManager4::WriteCommands() {
  const int64_t timeout_ms = static_cast<int64_t>(GetIntSetting("TimeOutWrite")) * 1000;
  auto guard = commands_.Guard();
  job_timer_.SetEnabled(false);
  try {
    while (TCmd* head = commands_.GetHead()) {
      if (head->Kind != kCmdWrite) break;
      head->Started = true;
      if (interface_type_ == kInterfaceCom) {
        if (!IsComConnected()) {
          last_error_ = kResultPortUnavailable;
          TCmd::FreeCmd(head);
          continue;
        }
        ComWriteStep(*head, timeout_ms);
      } else {
        head->Done = DeviceWrite(head->Data) == 0;
      }
      if (!head->Done) break;
      TCmd::FreeCmd(head);
    }
  } catch (...) {
    // The failed head stays started and not done; NextStep ends the job.
  }
  NextStep();
}

// Writes one command in passes; a pass ends at the port's write time-out, computed as the system
// computes it from a per-byte multiplier and a constant.
void TPortManager4::ComWriteStep(TCmd& head, int64_t timeout_ms) {
  const std::size_t length = head.Data.size();
  // Nothing to write is written completely (no per-byte rate can be computed for it).
  if (length == 0) {
    head.Done = true;
    return;
  }
  const auto per_byte = static_cast<int64_t>(std::clamp(
      std::nearbyint(static_cast<double>(timeout_ms) / static_cast<double>(length)), 10.0, 20.0));
  const int64_t constant = timeout_ms / 2;
  const uint32_t pause = static_cast<uint32_t>(std::max<int64_t>(timeout_ms / 4, kMinPassPauseMs));
  io::ByteView rest(head.Data);
  for (;;) {
    const int64_t limit =
        per_byte * static_cast<int64_t>(rest.size()) + std::max<int64_t>(constant, 0);
    auto wrote = com_port_->write(rest, deadlineAfterMs(limit));
    const std::size_t count = wrote ? *wrote : 0;
    if (count == rest.size()) {
      head.Done = true;
      return;
    }
    if (count == 0) break;
    rest = rest.subspan(count);
    if (!ReportProgress()) break;
    DelayWithMessages(pause);
    if (!IsComConnected()) break;
  }
  head.Done = false;
}

int32_t TPortManager4::DeviceWrite(RawView data) {
  last_error_text_.clear();
  const int64_t span_ms =
      static_cast<int64_t>(std::max<int32_t>(GetIntSetting("TimeOutWrite"), 1)) * 1000;
  const std::size_t total = data.size();
  std::size_t pos = 0;
  bool polled = false;
  uint8_t last_status = 0xFF;
  uint32_t deadline = msg::tickCount() + static_cast<uint32_t>(span_ms);
  auto before_deadline = [&] { return msg::tickDiff(msg::tickCount(), deadline) < 0; };
  while (pos < total && before_deadline()) {
    last_error_text_.clear();
    uint8_t status = 0;
    if (polled && QueryParallelStatus(status)) {
      if (status != last_status) {
        deadline = msg::tickCount() + static_cast<uint32_t>(span_ms);
        last_status = status;
      }
      if ((status & io::kPrinterPowerOff) != 0) {
        DelayWithMessages(kStatusWaitMs);
        continue;
      }
      if ((status & io::kPrinterNotConnected) != 0) {
        last_error_text_ += kPrinterNotConnected;
      } else if ((status & (io::kPrinterBusy | io::kPrinterOffLine | io::kPrinterPaperEmpty)) !=
                 0) {
        DelayWithMessages(kStatusWaitMs);
        continue;
      }
    }
    if (!IsDeviceHandleOpen()) break;
    const int64_t left_ms = msg::tickDiff(deadline, msg::tickCount());
    auto wrote = device_handle_->write(data.subspan(pos),
                                       deadlineAfterMs(std::min(left_ms, kDeviceWriteLimitMs)));
    std::size_t count = 0;
    if (wrote)
      count = *wrote;
    else
      last_error_text_ = WindowsErrorText(wrote.error().code);
    pos += count;
    polled = true;
    if (count > 0) deadline = msg::tickCount() + static_cast<uint32_t>(span_ms);
    if (pos < total) {
      if (!ReportProgress()) break;
      if (!before_deadline() && last_error_text_.empty()) last_error_text_ = kPrinterNotReady;
    }
  }
  if (pos < total) return 2;
  return WaitDeviceTook(deadline) ? 0 : 2;
}

// The printer driver may still hold the last write in flight, and a close would drop it; the
// write is complete once the device has taken it, within the same idle deadline.
bool TPortManager4::WaitDeviceTook(uint32_t deadline) {
  for (;;) {
    if (!IsDeviceHandleOpen()) return false;
    const int64_t left_ms = msg::tickDiff(deadline, msg::tickCount());
    auto idle = device_handle_->waitIdle(deadlineAfterMs(std::min(left_ms, kIdlePollMs)));
    if (!idle) {
      last_error_text_ = WindowsErrorText(idle.error().code);
      return false;
    }
    if (*idle) return true;
    if (left_ms <= kIdlePollMs) break;
    PumpMessages();
    if (!ReportProgress()) return false;
  }
  last_error_text_ = kPrinterNotReady;
  return false;
}

bool TPortManager4::SocketWrite(RawView data, int32_t ExpectedLength) {
  last_error_ = kResultOk;
  if (!socket_->IsConnected()) {
    last_error_ = kResultNotReady;
    return false;
  }
  const int64_t timeout_ms = static_cast<int64_t>(GetIntSetting("TimeOutWrite")) * 1000;
  const uint32_t pause = static_cast<uint32_t>(std::max<int64_t>(timeout_ms / 4, kMinPassPauseMs));
  io::ByteView rest = data;
  int64_t sum = 0;
  for (;;) {
    const int32_t sent = socket_->SendSync(rest);
    socket_->ProcessMessages();
    sum += sent;
    if (sent <= 0 || static_cast<std::size_t>(sent) >= rest.size()) break;
    rest = rest.subspan(static_cast<std::size_t>(sent));
    if (!ReportProgress()) break;
    DelayWithMessages(pause);
  }
  if (sum == ExpectedLength) return true;
  last_error_ = kResultProtocolError;
  return false;
}

bool TPortManager4::SocketRead(RawBytes& reply, int32_t ExpectedLength) {
  reply.clear();
  receive_buffer_.clear();
  if (!socket_->IsConnected()) return false;
  const uint32_t start = msg::tickCount();
  while (msg::tickDiff(msg::tickCount(), start) < static_cast<int32_t>(reply_timeout_) &&
         socket_->IsConnected() &&
         reply.size() < static_cast<std::size_t>(std::max(ExpectedLength, 0))) {
    reply = receive_buffer_;
    msg::waitFor(1);
    socket_->ProcessMessages();
  }
  return reply.size() == static_cast<std::size_t>(std::max(ExpectedLength, 0));
}

bool TPortManager4::ReportProgress() {
  if (!device_) return true;
  device_->KeepAlive();
  return !device_->IsCancelled();
}

void TPortManager4::WaitMs(uint32_t ms) {
  msg::waitFor(ms);
}

// --- receive side ---

void TPortManager4::AppendReceived(RawView bytes) {
  receive_buffer_.insert(receive_buffer_.end(), bytes.begin(), bytes.end());
  // Bytes nobody takes (a connection kept open between jobs) must not grow without end.
  if (receive_buffer_.size() > kReceiveLimit)
    receive_buffer_.erase(receive_buffer_.begin(),
                          receive_buffer_.end() - static_cast<std::ptrdiff_t>(kReceiveLimit));
}

void TPortManager4::OnComRxChar(RawView bytes) {
  auto guard = commands_.Guard();
  AppendReceived(bytes);
  TCmd* head = commands_.GetHead();
  if (head &&
      receive_buffer_.size() >= static_cast<std::size_t>(std::max(head->ExpectedLength, 0))) {
    head->Done = true;
    head->Started = true;
    OnJobTimer();
  }
}

void TPortManager4::OnSocketDataAvailable() {
  io::Byte buffer[kSocketChunk];
  const int32_t count = socket_->Receive(buffer);
  if (count <= 0) return;
  auto guard = commands_.Guard();
  AppendReceived(io::ByteView(buffer, static_cast<std::size_t>(count)));
}

} // namespace plu

// The TCP socket component on the thread's message loop, and its synchronous send.
#include "src/transport/uWSocketSync.h"

#include <utility>

#include "platform/io/tcp_socket.h"
#include "platform/messages/message_loop.h"

namespace plu {

namespace io = platform::io;
namespace msg = platform::messages;

// Runs a non-blocking TCP client on the calling thread's message loop and builds a blocking send
// on top of it. A descriptor watch reports readiness to onReady, which finishes a pending connect,
// hands over received data and fires the one-shot writable callback. Send posts its completion
// events to the loop instead of calling them, so SendSync has to wait on the loop until they
// arrive. Posted calls hold a weak reference to alive_ and do nothing once the socket object is
// gone.
TWSocket::TWSocket() : alive_(std::make_shared<TWSocket*>(this)) {}

TWSocket::~TWSocket() {
  // Dropped first, so that a message still queued in the loop finds an expired reference and not a
  // half-destroyed object.
  alive_.reset();
  closeNow();
}

bool TWSocket::Connect() {
  closeNow();
  error_text_.clear();
  auto started = io::TcpSocket::connect(Addr, Port);
  if (!started) {
    error_text_ = started.error().message;
    return false;
  }
  socket_ = std::make_unique<io::TcpSocket>(std::move(started).value());
  connected_addr_ = Addr;
  connected_port_ = Port;
  updateWatch();
  return true;
}

TcpSocketState TWSocket::State() const {
  if (!socket_ || socket_->fd() < 0) return TcpSocketState::Closed;
  switch (socket_->state()) {
  case io::SocketState::Connecting:
    return TcpSocketState::Connecting;
  case io::SocketState::Connected:
    return TcpSocketState::Connected;
  case io::SocketState::Closed:
    break;
  }
  return TcpSocketState::Closed;
}

void TWSocket::Close() {
  closeNow();
}

void TWSocket::closeNow() {
  // onReady is still using the watch and the socket at this point, so a close asked for by a
  // handler is only recorded and carried out when onReady ends.
  if (in_event_) {
    close_pending_ = true;
    return;
  }
  close_pending_ = false;
  on_writable_ = nullptr;
  watch_.reset();
  socket_.reset();
}

void TWSocket::ProcessMessages() {
  msg::pumpMessages();
}

int32_t TWSocket::Send(io::ByteView data) {
  if (State() != TcpSocketState::Connected) return -1;
  auto sent = socket_->send(data);
  if (!sent) {
    if (socket_->state() == io::SocketState::Closed) closeNow();
    return -1;
  }
  const auto count = static_cast<int32_t>(*sent);
  // One message for both events, so that no stale one reaches a later send.
  if (count > 0) {
    // A partial send reports its count but no completion: 100 of 300 bytes taken gives OnSendData
    // with 100 and no OnDataSent.
    const bool all = *sent == data.size();
    post([count, all](TWSocket& s) {
      if (s.OnSendData) s.OnSendData(s, count);
      if (all && s.OnDataSent) s.OnDataSent(s, 0);
    });
  }
  return count;
}

int32_t TWSocket::Receive(std::span<io::Byte> buffer) {
  if (!socket_ || socket_->fd() < 0) return -1;
  auto got = socket_->receive(buffer);
  if (!got) {
    if (socket_->state() == io::SocketState::Closed) closeNow();
    return -1;
  }
  if (got->closed) closeNow();
  return static_cast<int32_t>(got->count);
}

void TWSocket::NotifyWhenWritable(std::function<void()> on_writable) {
  on_writable_ = std::move(on_writable);
  updateWatch();
}

void TWSocket::post(std::function<void(TWSocket&)> call) {
  std::weak_ptr<TWSocket*> alive = alive_;
  (void)msg::currentLoop().post([alive, call = std::move(call)] {
    if (auto socket = alive.lock()) call(**socket);
  });
}

void TWSocket::updateWatch() {
  if (!socket_ || socket_->fd() < 0) {
    watch_.reset();
    return;
  }
  msg::FdEvents wanted = msg::FdEvents::None;
  // A non-blocking connect reports its end as writability, so nothing else is watched until then.
  if (socket_->state() == io::SocketState::Connecting)
    wanted = msg::FdEvents::Writable;
  else
    wanted =
        msg::FdEvents::Readable | (on_writable_ ? msg::FdEvents::Writable : msg::FdEvents::None);
  if (watch_ && watch_->fd() == socket_->fd()) {
    watch_->setEvents(wanted);
    return;
  }
  watch_ = std::make_unique<msg::FdWatch>(socket_->fd(), wanted, [this](msg::FdEvents events) {
    onReady(static_cast<uint8_t>(events));
  });
}

void TWSocket::onReady(uint8_t ready) {
  const auto events = static_cast<msg::FdEvents>(ready);
  in_event_ = true;
  if (socket_->state() == io::SocketState::Connecting) {
    auto now = socket_->update();
    if (!now) {
      error_text_ = now.error().message;
      close_pending_ = true;
    }
  } else {
    if (any(events & (msg::FdEvents::Readable | msg::FdEvents::HangUp | msg::FdEvents::Error))) {
      if (OnDataAvailable) {
        OnDataAvailable(*this, 0);
      } else {
        // Without a handler the waiting bytes are read and dropped, up to 512 for each event.
        io::Byte scratch[512];
        (void)Receive(scratch);
      }
      // A hang-up with nothing left to read ends the connection.
      if (!close_pending_ && any(events & (msg::FdEvents::HangUp | msg::FdEvents::Error))) {
        auto left = socket_->pendingInput();
        if (!left || *left == 0) close_pending_ = true;
      }
    }
    if (!close_pending_ && any(events & msg::FdEvents::Writable) && on_writable_) {
      // Emptied before the call, because the callback may register itself again, as DoSendStr
      // does; clearing it afterwards would lose that registration.
      auto call = std::exchange(on_writable_, nullptr);
      call();
    }
  }
  in_event_ = false;
  if (close_pending_)
    closeNow();
  else
    updateWatch();
}

TWSocketSync::TWSocketSync() {
  OnDataSent = [this](TWSocket&, uint16_t error) { DoDataSent(error); };
  OnSendData = [this](TWSocket&, int32_t bytes_sent) { DoSendData(bytes_sent); };
}

void TWSocketSync::DoDataSent(uint16_t) {
  Done = true;
}

// One accepted byte is enough to end the wait, so SendSync can return less than it was given, and
// the rest is up to the caller.
void TWSocketSync::DoSendData(int32_t bytes_sent) {
  Done = bytes_sent > 0;
}

void TWSocketSync::DoSendStr() {
  const int32_t sent = Send(SendText);
  SentCount = sent < 0 ? 0 : sent;
  // What the system could not take yet waits in the component until the socket is writable.
  if (SentCount == 0 && !SendText.empty() && IsConnected())
    NotifyWhenWritable([this] {
      if (!Done && SentCount == 0) DoSendStr();
    });
}

int32_t TWSocketSync::SendSync(io::ByteView text) {
  Done = false;
  SentCount = 0;
  SendText.assign(text.begin(), text.end());
  const uint64_t deadline = msg::monotonicMs() + SendTimeout;
  DoSendStr();
  const bool done = msg::waitUntil(deadline, [this] { return Done || !IsConnected(); });
  // Withdraws a retry still registered after a time-out; it would otherwise send this text during
  // some later pumping.
  NotifyWhenWritable(nullptr);
  if (!IsConnected()) return 0;
  return done && Done ? SentCount : 0;
}

} // namespace plu

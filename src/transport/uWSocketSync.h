// The port manager's TCP socket: a non-blocking client socket whose readiness and received data
// arrive as events while the owning thread pumps its messages, and the synchronous send on top.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/io/fd_io.h"

namespace plu {

namespace platform::io {
class TcpSocket;
}
namespace platform::messages {
class FdWatch;
}

enum class TcpSocketState { Closed, Connecting, Connected };

// The socket component: connect, close, process messages, send what the system takes, receive,
// and its events. Use it on one thread; events come only while that thread pumps.
class TWSocket {
public:
  using DataAvailableEvent = std::function<void(TWSocket& sender, uint16_t error)>;
  using DataSentEvent = std::function<void(TWSocket& sender, uint16_t error)>;
  using SendDataEvent = std::function<void(TWSocket& sender, int32_t bytes_sent)>;

  TWSocket();
  virtual ~TWSocket();
  TWSocket(const TWSocket&) = delete;
  TWSocket& operator=(const TWSocket&) = delete;

  std::string Proto = "tcp";
  std::string Addr;
  std::string Port;

  DataAvailableEvent OnDataAvailable;
  DataSentEvent OnDataSent;
  SendDataEvent OnSendData;

  // Starts connecting to Addr:Port; false with ErrorText when it cannot even start.
  [[nodiscard]] bool Connect();
  [[nodiscard]] const std::string& ErrorText() const { return error_text_; }
  [[nodiscard]] TcpSocketState State() const;
  [[nodiscard]] bool IsConnected() const { return State() == TcpSocketState::Connected; }
  // The address and port texts of the current connection.
  [[nodiscard]] const std::string& ConnectedAddr() const { return connected_addr_; }
  [[nodiscard]] const std::string& ConnectedPort() const { return connected_port_; }
  void Close();
  // Lets the pending events of the socket (and of the thread) run.
  void ProcessMessages();

  // The bytes the system took now, 0 when its buffer is full, -1 when the connection failed.
  int32_t Send(platform::io::ByteView data);
  // Received bytes into buffer: the count, 0 when none are waiting, -1 on failure.
  int32_t Receive(std::span<platform::io::Byte> buffer);
  // Calls OnWritable once, when the socket can take data again.
  void NotifyWhenWritable(std::function<void()> on_writable);

private:
  void onReady(uint8_t events);
  void updateWatch();
  void closeNow();
  void post(std::function<void(TWSocket&)> call);

  std::unique_ptr<platform::io::TcpSocket> socket_;
  std::unique_ptr<platform::messages::FdWatch> watch_;
  std::function<void()> on_writable_;
  std::string error_text_;
  std::string connected_addr_;
  std::string connected_port_;
  std::shared_ptr<TWSocket*> alive_; // posted events find the socket through it
  bool in_event_ = false;
  bool close_pending_ = false;
};

class TWSocketSync : public TWSocket {
public:
  TWSocketSync();

  // The bytes sent, or 0 on time-out or when the socket is no longer connected.
  [[nodiscard]] int32_t SendSync(platform::io::ByteView text);

  // The synchronous wait of SendSync.
  uint32_t SendTimeout = 30000;
  bool Done = false;
  platform::io::Bytes SendText;
  int32_t SentCount = 0;

private:
  void DoDataSent(uint16_t error);
  void DoSendData(int32_t bytes_sent);
  void DoSendStr();
};

} // namespace plu

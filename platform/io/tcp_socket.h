// platform/io/tcp_socket.h -- a non-blocking IPv4 TCP client socket that a message loop can
// watch: connect in progress, readiness, sends that report what was taken, and received bytes.
#pragma once

#include "platform/io/fd_io.h"
#include "platform/io/unique_fd.h"
#include "platform/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plu::platform::io {

enum class SocketState { Closed, Connecting, Connected };

// Readiness the loop should watch the descriptor for (POLLIN / POLLOUT values of poll).
struct SocketInterest {
  bool readable = false;
  bool writable = false;
};

struct Received {
  std::size_t count = 0;
  bool closed = false; // the peer closed; what it sent before is still delivered
};

class TcpSocket {
public:
  TcpSocket() = default;
  TcpSocket(TcpSocket&&) noexcept = default;
  TcpSocket& operator=(TcpSocket&&) noexcept = default;

  // Resolves host (dotted address or name) and port (number or service) for IPv4 and starts
  // connecting without waiting. A failure to resolve carries the resolver's code (negative) and
  // its text; a connect refused at once fails here, a later refusal shows in update().
  [[nodiscard]] static Result<TcpSocket> connect(std::string_view host, std::string_view port);

  // Moves a connect on (next address when one fails) and notices a peer that hung up.
  // Gives the state; a connect that failed on every address gives its error, and the socket is
  // then Closed.
  [[nodiscard]] Result<SocketState> update();
  // Waits until connected; ETIMEDOUT at the deadline (the socket is then closed).
  [[nodiscard]] Result<void> waitConnected(Deadline until);

  [[nodiscard]] SocketState state() const { return state_; }
  [[nodiscard]] bool isConnected() const { return state_ == SocketState::Connected; }
  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] SocketInterest interest() const;
  // The texts connect() was given, for telling whether a kept connection still fits.
  [[nodiscard]] const std::string& host() const { return host_; }
  [[nodiscard]] const std::string& port() const { return port_; }

  // One send of what the kernel takes now (0 when its buffer is full); never raises SIGPIPE.
  [[nodiscard]] Result<std::size_t> send(ByteView data);
  // Sends until all went out or until; the count taken.
  [[nodiscard]] Result<std::size_t> send(ByteView data, Deadline until);
  // What has arrived, without waiting.
  [[nodiscard]] Result<Received> receive(std::span<Byte> buffer);
  [[nodiscard]] Result<std::size_t> pendingInput() const;
  // Waits for readability (POLLIN, POLLHUP ...) until the deadline; false when it passed.
  [[nodiscard]] Result<bool> waitReadable(Deadline until) const;

  void close();

private:
  [[nodiscard]] Result<void> startNext();

  UniqueFd fd_;
  SocketState state_ = SocketState::Closed;
  std::string host_;
  std::string port_;
  std::vector<std::vector<Byte>> addresses_; // sockaddr_in of each resolved address
  std::size_t next_address_ = 0;
};

} // namespace plu::platform::io

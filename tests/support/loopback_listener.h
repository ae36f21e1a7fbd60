// tests/support/loopback_listener.h -- a TCP listener on 127.0.0.1 at a free port that accepts
// every connection on its own thread and records, per connection, the bytes that came.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace plu::test {

class LoopbackListener {
public:
  // reading false leaves received bytes in the kernel, so a sender's buffers fill and stall.
  explicit LoopbackListener(bool reading = true);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string portText() const { return std::to_string(port_); }

  [[nodiscard]] std::size_t connectionCount() const;
  // The bytes connection i (in accept order) has sent so far.
  [[nodiscard]] std::string received(std::size_t i) const;
  // All bytes of every connection, in accept order.
  [[nodiscard]] std::string receivedAll() const;
  [[nodiscard]] bool
  waitForConnections(std::size_t n,
                     std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
  [[nodiscard]] bool
  waitForBytes(std::size_t i, std::size_t count,
               std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
  // Whether the peer of connection i has closed its side.
  [[nodiscard]] bool peerClosed(std::size_t i) const;
  // How many earlier connections were still open when connection i came (a peer that closed
  // one before it opened the next has been seen closing by then).
  [[nodiscard]] std::size_t openWhenAccepted(std::size_t i) const;
  void setReading(bool reading);
  void send(std::size_t i, std::string_view bytes);
  void closeConnection(std::size_t i);

  // A loopback port that nothing listens on (refuses connects).
  [[nodiscard]] static std::uint16_t unusedPort();

private:
  struct Connection {
    int fd = -1;
    std::string bytes;
    bool closed = false;
    std::size_t open_before = 0;
  };
  void run();
  void wake() const;

  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Connection> connections_;
  bool reading_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace plu::test

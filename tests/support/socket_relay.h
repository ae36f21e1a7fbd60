// tests/support/socket_relay.h -- a Unix socket that relays every connection to another one (a
// print server's), and breaks the one connection whose client sends past a number of bytes: it
// drops it there, drops it when the server starts to answer, or holds it still; or takes no
// connection after the first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plu::test {

class SocketRelay {
public:
  enum class Break {
    Drop,         // both sides closed, what the client sent after the mark left unread
    DropAtAnswer, // relayed on, and closed towards the client once the server begins to answer
    Hold,         // nothing relayed either way until release()
    // The first connection relayed whole; then the socket refuses every other, as a server's
    // does once the server was killed.
    GoneAfterFirst,
  };

  SocketRelay(std::string path, std::string target, Break how, std::size_t mark);
  ~SocketRelay();
  SocketRelay(const SocketRelay&) = delete;
  SocketRelay& operator=(const SocketRelay&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // Whether a connection reached the mark within the time.
  [[nodiscard]] bool waitForMark(std::chrono::milliseconds timeout) const;
  // A held connection goes on relaying.
  void release();

private:
  void accept();
  void relay(int client);

  std::string path_;
  std::string target_;
  Break how_;
  std::size_t mark_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool marked_ = false;
  bool released_ = false;
  bool stopping_ = false;
  std::thread acceptor_;
  std::vector<std::thread> relays_;
};

} // namespace plu::test

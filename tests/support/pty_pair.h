// tests/support/pty_pair.h -- a pseudo-terminal standing in for a serial line: the code under
// test opens slavePath() as its port, the test talks on the master side.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace plu::test {

class PtyPair {
public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  [[nodiscard]] const std::string& slavePath() const { return slave_path_; }
  [[nodiscard]] int master() const { return master_; }
  // The fixture keeps the slave open too, so closing the port under test does not hang up the
  // line and the bytes it sent stay readable.
  [[nodiscard]] int slave() const { return slave_; }

  // Sends bytes to the port (XOFF is "\x13", XON "\x11").
  void write(std::string_view bytes) const;
  // Reads what the port sent: until count bytes came or the timeout passed.
  [[nodiscard]] std::string read(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
  // Reads until the line stays quiet for `quiet`.
  [[nodiscard]] std::string
  drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(50)) const;

private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

} // namespace plu::test

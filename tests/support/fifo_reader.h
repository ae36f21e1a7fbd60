// tests/support/fifo_reader.h -- the reading end of a FIFO that stands in for a printer device
// file: open before the code under test opens the writing end.
#pragma once

#include <chrono>
#include <string>

namespace plu::test {

class FifoReader {
public:
  explicit FifoReader(const std::string& fifo_path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Reads until count bytes came or the timeout passed; gives what came.
  [[nodiscard]] std::string read(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Reads what arrives until the line stays quiet for `quiet`.
  [[nodiscard]] std::string drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(50));
  // Shrinks the FIFO to one buffer, so that the writer, like a printer driver with a write in
  // flight, cannot write again until this side has read what came.
  void holdOneWrite();
  void close();

private:
  int fd_ = -1;
};

} // namespace plu::test

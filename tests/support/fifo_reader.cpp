// tests/support/fifo_reader.cpp -- non-blocking reads from a FIFO with a time limit.
#include "fifo_reader.h"

#include "poll_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

namespace plu::test {

FifoReader::FifoReader(const std::string& fifo_path) {
  // With O_NONBLOCK the reading end opens at once; without it the open would wait for a writer,
  // which comes only later.
  fd_ = ::open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ADD_FAILURE() << "open " << fifo_path << ": " << std::strerror(errno);
}

FifoReader::~FifoReader() {
  close();
}

void FifoReader::close() {
  if (fd_ >= 0) ::close(fd_);
  // The reset makes a second close do nothing, as when the destructor follows an explicit call.
  fd_ = -1;
}

std::string FifoReader::read(std::size_t count, std::chrono::milliseconds timeout) {
  return readFor(fd_, count, timeout);
}

void FifoReader::holdOneWrite() {
  // One page is the smallest capacity a pipe can have.
  if (::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE))) < 0)
    ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
}

std::string FifoReader::drain(std::chrono::milliseconds quiet) {
  return readQuiet(fd_, quiet);
}

} // namespace plu::test

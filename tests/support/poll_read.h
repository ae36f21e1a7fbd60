// tests/support/poll_read.h -- timed reads from a non-blocking descriptor, shared by the fixtures
// that read what the code under test sent (pty masters, FIFOs, accepted sockets).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace plu::test {

// Reads until count bytes came, the other side closed or the timeout passed.
[[nodiscard]] std::string readFor(int fd, std::size_t count, std::chrono::milliseconds timeout);
// Reads until nothing arrives for `quiet`.
[[nodiscard]] std::string readQuiet(int fd, std::chrono::milliseconds quiet);
// Writes all of bytes, waiting while the descriptor is full; false on failure.
bool writeAll(int fd, std::string_view bytes);

} // namespace plu::test

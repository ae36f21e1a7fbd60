// platform/io/fd_io.h -- byte types, deadlines and the non-blocking read/write passes that
// serial ports, printer device files and sockets share.
#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace plu::platform::io {

using Byte = std::uint8_t;
using Bytes = std::vector<Byte>;
using ByteView = std::span<const Byte>;
using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Raw bytes held in an 8-bit string (the command data of the transport) seen as bytes.
[[nodiscard]] inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

[[nodiscard]] inline Deadline deadlineIn(std::chrono::milliseconds span) {
  return Clock::now() + span;
}

// Waits until fd reports one of events (POLLIN, POLLOUT ...) or the deadline passes.
// Gives the events that came, 0 at the deadline.
[[nodiscard]] Result<short> waitReady(int fd, short events, Deadline until);

// One write of what the descriptor takes now: 0 when it would block.
[[nodiscard]] Result<std::size_t> writeSome(int fd, ByteView data, bool socket = false);

// Writes until all of data went out or the deadline passed; gives the count written. A failure
// after some bytes went out gives that count (the next write meets the failure again).
[[nodiscard]] Result<std::size_t> writeUntil(int fd, ByteView data, Deadline until,
                                             bool socket = false);

// Reads what is available now: 0 when nothing is. `eof` is set when the other side closed.
struct ReadOutcome {
  std::size_t count = 0;
  bool eof = false;
};
[[nodiscard]] Result<ReadOutcome> readSome(int fd, std::span<Byte> buffer);

} // namespace plu::platform::io

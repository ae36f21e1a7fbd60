// platform/io/serial_baud.cpp -- standard and custom line speeds on the kernel's termios2.
#include "platform/io/serial_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace plu::platform::io::detail {

namespace {

struct Rate {
  std::uint32_t baud;
  tcflag_t constant;
};

// Both the lookup in setLineSpeed() and isKernelRate() scan this table, so a rate added here
// changes both.
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

bool isKernelRate(std::uint32_t baud) {
  for (const auto& r : kRates)
    if (r.baud == baud) return true;
  return false;
}

Result<void> setLineSpeed(int fd, std::uint32_t baud) {
  if (baud == 0) return Error::fromErrno(EINVAL);
  termios2 before{};
  if (::ioctl(fd, TCGETS2, &before) != 0) return Error::lastErrno();
  termios2 t = before;
  // BOTHER stays when the table has no match: 9600 ends as B9600, 250000 as BOTHER with the number
  // carried by the speed fields below.
  tcflag_t constant = BOTHER;
  for (const auto& r : kRates)
    if (r.baud == baud) constant = r.constant;
  // CBAUD shifted by IBSHIFT is the input speed field. Left at zero it makes input follow the
  // output rate, so an old separate input speed must not survive here.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= constant;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &t) != 0) return Error::lastErrno();
  // A driver that cannot make the rate quietly keeps another one.
  auto now = lineSpeed(fd);
  if (!now) return now.error();
  // The comparison is exact, so a driver that rounds to a near rate counts as a failure and the
  // settings read at the start are put back.
  if (*now != baud) {
    (void)::ioctl(fd, TCSETS2, &before);
    return Error::fromErrno(EINVAL);
  }
  return {};
}

Result<std::uint32_t> lineSpeed(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return Error::lastErrno();
  // Only the output speed is reported, and that is the value setLineSpeed() checks itself against.
  return static_cast<std::uint32_t>(t.c_ospeed);
}

} // namespace plu::platform::io::detail

// platform/printing/cups_session.cpp -- connections to the print server.
#include "platform/printing/cups_session.h"

#include "platform/printing/printer_list.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace plu::platform::printing {
namespace {
std::atomic<int> server_timeout_ms{30000};
} // namespace

void setServerTimeout(std::chrono::milliseconds timeout) {
  server_timeout_ms =
      static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1));
}

} // namespace plu::platform::printing

namespace plu::platform::printing::detail {

Result<Http> connectServer() {
  // libcups reads CUPS_SERVER once per thread; tests and the demo switch servers by
  // environment, so a set variable is passed on every time. Unset, the server stays the one
  // libcups chose, which may be the host's own cupsSetServer().
  if (const char* named = std::getenv("CUPS_SERVER"); named != nullptr && *named != '\0')
    cupsSetServer(named);
  const char* host = cupsServer();
  errno = 0;
  const int timeout_ms = server_timeout_ms;
  http_t* http =
      httpConnect2(host, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout_ms, nullptr);
  if (http == nullptr) {
    const int err = errno != 0 ? errno : ECONNREFUSED;
    return Error{err, std::string("print server ") + host + ": " + std::strerror(err)};
  }
  // Without a timeout a blocking connection waits for an answer for ever.
  httpSetTimeout(http, timeout_ms / 1000.0, nullptr, nullptr);
  return Http(http);
}

Error lastCupsError(std::string_view doing) {
  std::string message(doing);
  if (const char* text = cupsLastErrorString(); text != nullptr && *text != '\0') {
    message += ": ";
    message += text;
  }
  return Error{static_cast<int>(cupsLastError()), std::move(message)};
}

} // namespace plu::platform::printing::detail

// platform/printing/cups_session.cpp -- connections to the print server.
#include "platform/printing/cups_session.h"

#include "platform/printing/printer_list.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plu::platform::printing {
namespace {
std::atomic<int> server_timeout_ms{static_cast<int>(kDefaultServerTimeout.count())};
} // namespace

void setServerTimeout(std::chrono::milliseconds timeout) {
  server_timeout_ms =
      static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1));
}

} // namespace plu::platform::printing

namespace plu::platform::printing::detail {

namespace {

// Why no connection to host:port can be made now, from an attempt of our own: libcups closes
// its socket before it gives up, so the errno it leaves says EBADF whatever happened. libcups
// has already waited its time, so ours waits a moment only.
int whyUnreachable(const char* host, int port) {
  constexpr int kWaitMs = 1000;
  if (host[0] == '/') {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(host) >= sizeof address.sun_path) return ENAMETOOLONG;
    std::strcpy(address.sun_path, host);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int err =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return err;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return EHOSTUNREACH;
  int err = ECONNREFUSED;
  for (const addrinfo* at = found; at != nullptr && err != 0; at = at->ai_next) {
    const int fd =
        ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) continue;
    err = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t length = sizeof err;
      if (::poll(&p, 1, kWaitMs) <= 0)
        err = ETIMEDOUT;
      else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
        err = errno;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return err;
}

} // namespace

Result<Http> connectServer() {
  // libcups reads CUPS_SERVER once per thread; tests and the demo switch servers by
  // environment, so a set variable is passed on every time. Unset, the server stays the one
  // libcups chose, which may be the host's own cupsSetServer().
  if (const char* named = std::getenv("CUPS_SERVER"); named != nullptr && *named != '\0')
    cupsSetServer(named);
  const char* host = cupsServer();
  const int timeout_ms = server_timeout_ms;
  http_t* http =
      httpConnect2(host, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout_ms, nullptr);
  if (http == nullptr) {
    int err = whyUnreachable(host, ippPort());
    // Gone the moment libcups tried, back by ours: it was not there to take the connection.
    if (err == 0) err = ECONNREFUSED;
    return Error{err, std::string("print server ") + host + ": " + std::strerror(err)};
  }
  // Without a timeout a blocking connection waits for an answer for ever.
  httpSetTimeout(http, timeout_ms / 1000.0, nullptr, nullptr);
  return Http(http);
}

Error requestFailure(std::string_view doing, http_t* http, ipp_t* answer) {
  ipp_status_t status = IPP_STATUS_OK;
  const char* reason = nullptr;
  if (answer != nullptr) {
    status = ippGetStatusCode(answer);
    ipp_attribute_t* message = ippFindAttribute(answer, "status-message", IPP_TAG_TEXT);
    if (message != nullptr) reason = ippGetString(message, 0, nullptr);
  } else if (httpGetStatus(http) == HTTP_STATUS_OK) {
    // An answer came and libcups kept its status.
    status = cupsLastError();
    reason = cupsLastErrorString();
  }
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE)
    return exchangeBroken(doing, httpGetStatus(http), httpError(http));
  std::string text(doing);
  text += ": ";
  text += reason != nullptr && *reason != '\0' ? reason : ippErrorString(status);
  return Error{static_cast<int>(status), std::move(text)};
}

Error exchangeBroken(std::string_view doing, http_status_t status, int error) {
  std::string text(doing);
  text += ": ";
  if (status >= HTTP_STATUS_MULTIPLE_CHOICES) {
    text += "the print server answered ";
    text += httpStatus(status);
    return Error{status == HTTP_STATUS_NOT_FOUND ? IPP_STATUS_ERROR_NOT_FOUND
                                                 : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                 std::move(text)};
  }
  switch (error) {
  case 0:          // the server closed its end
  case EPIPE:      // ... while the request was still being written
  case ECONNRESET: // ... with the request unread
  case ENOTCONN:
  case EBADF: // libcups closed the connection after one of the above
    text += "the connection to the print server dropped";
    break;
  case ETIMEDOUT:
  case EAGAIN:
    text += "the print server did not answer in time";
    break;
  case EINVAL: // what libcups sets for an answer it cannot parse
    text += "the print server's answer cannot be read";
    break;
  default:
    text += "the connection to the print server failed: ";
    text += std::strerror(error);
    break;
  }
  return Error{IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, std::move(text)};
}

} // namespace plu::platform::printing::detail

// platform/printing/cups_session.cpp -- connections to the print server.
#include "platform/printing/cups_session.h"

#include "platform/printing/printer_list.h"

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

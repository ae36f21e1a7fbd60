// platform/printing/cups_session.h -- connections to the print server, for this folder only.
#pragma once

#include "platform/result.h"

#include <cups/cups.h>

#include <memory>
#include <string_view>

namespace plu::platform::printing::detail {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// The server CUPS_SERVER names now (read anew each call), else the one libcups has for this
// thread: the host's cupsSetServer() choice or the configured one. A failure's code is the
// errno of why no connection could be made.
[[nodiscard]] Result<Http> connectServer();

// Why a request on `http` failed, after what was being done: the server's own reason where its
// answer (`answer`, else the one libcups read for a request it made itself) said no, else how the
// exchange broke (exchangeBroken). The thread's last CUPS error text alone is not trusted: a
// connection that breaks sets none, so it may still read an earlier request's "successful-ok".
[[nodiscard]] Error requestFailure(std::string_view doing, http_t* http, ipp_t* answer = nullptr);

// An exchange that gave no usable answer: `status` the HTTP status it ended in, `error` the
// connection's errno (httpError) when it broke. The text names what failed: the server's HTTP
// refusal, the connection dropped, no answer in time, an answer that cannot be read.
[[nodiscard]] Error exchangeBroken(std::string_view doing, http_status_t status, int error);

} // namespace plu::platform::printing::detail

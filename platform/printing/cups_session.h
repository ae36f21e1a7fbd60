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
// thread: the host's cupsSetServer() choice or the configured one.
[[nodiscard]] Result<Http> connectServer();

// The last CUPS failure of this thread, with what was being done.
[[nodiscard]] Error lastCupsError(std::string_view doing);

} // namespace plu::platform::printing::detail

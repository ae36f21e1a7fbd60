// platform/printing/printer_list.cpp -- the installed printers from the print server's
// destinations.
#include "platform/printing/printer_list.h"

#include "platform/printing/cups_session.h"

namespace plu::platform::printing {

Result<PrinterList> PrinterList::query() {
  auto http = detail::connectServer();
  if (!http) return http.error();
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http->get(), &dests);
  if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    cupsFreeDests(count, dests);
    return detail::requestFailure("listing printers", http->get());
  }
  std::vector<Printer> printers;
  for (int i = 0; i < count; ++i) {
    // Instances are saved option sets of a queue, not printers of their own.
    if (dests[i].instance != nullptr) continue;
    printers.push_back(Printer{dests[i].name, dests[i].is_default != 0});
  }
  cupsFreeDests(count, dests);
  return PrinterList(std::move(printers));
}

} // namespace plu::platform::printing

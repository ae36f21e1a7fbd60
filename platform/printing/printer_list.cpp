// platform/printing/printer_list.cpp -- the installed printers from the print server's
// destinations.
#include "platform/printing/printer_list.h"

#include "platform/printing/cups_session.h"

#include "platform/text/case.h"

namespace plu::platform::printing {

Result<PrinterList> PrinterList::query() {
  auto http = detail::connectServer();
  if (!http) return http.error();
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http->get(), &dests);
  if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    cupsFreeDests(count, dests);
    return detail::lastCupsError("listing printers");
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

std::optional<std::size_t> PrinterList::indexOf(std::string_view name) const {
  const std::string wanted = text::foldCase(name);
  for (std::size_t i = 0; i < printers_.size(); ++i) {
    if (text::foldCase(printers_[i].name) == wanted) return i;
  }
  return std::nullopt;
}

const Printer* PrinterList::defaultPrinter() const {
  for (const auto& p : printers_) {
    if (p.is_default) return &p;
  }
  return nullptr;
}

} // namespace plu::platform::printing

// platform/printing/printer_lookup.cpp -- finding a printer in a list, on both sides of the
// printing library.
#include "platform/printing/printer_list.h"

#include "platform/text/case.h"

namespace plu::platform::printing {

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

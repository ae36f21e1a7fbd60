// platform/printing/printer_list.h -- the installed printers as the print server lists them.
#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plu::platform::printing {

struct Printer {
  std::string name; // the queue name, UTF-8
  bool is_default = false;
};

// How long the print server may take to connect or to answer one exchange before the call that
// waits fails (kDefaultServerTimeout unless set): a server that stops answering must not hold the
// caller for good.
inline constexpr std::chrono::milliseconds kDefaultServerTimeout{30000};
void setServerTimeout(std::chrono::milliseconds timeout);

class PrinterList {
public:
  // The print server is the one CUPS_SERVER names at the time of the call, else the one the
  // host chose through libcups (cupsSetServer), else the system's.
  [[nodiscard]] static Result<PrinterList> query();

  explicit PrinterList(std::vector<Printer> printers) : printers_(std::move(printers)) {}

  [[nodiscard]] const std::vector<Printer>& printers() const { return printers_; }
  // Index of the printer whose name equals `name` without regard to case.
  [[nodiscard]] std::optional<std::size_t> indexOf(std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return indexOf(name).has_value(); }
  [[nodiscard]] const Printer* defaultPrinter() const;

private:
  std::vector<Printer> printers_;
};

} // namespace plu::platform::printing

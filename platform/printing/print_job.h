// platform/printing/print_job.h -- one print job: pages drawn on a Canvas, sent as one PDF.
#pragma once

#include "platform/printing/canvas.h"
#include "platform/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace plu::platform::printing {

enum class Orientation { Portrait, Landscape };

struct JobOptions {
  std::string title;
  int copies = 1;
  Orientation orientation = Orientation::Portrait;
};

// The page geometry a queue reports, with the fallbacks for a queue that reports none.
struct PageSetup {
  int dpi_x = 300;
  int dpi_y = 300;
  int width_hmm = 21000; // hundredths of a millimetre; A4
  int length_hmm = 29700;
};

// A queue as the print server describes it in one answer.
struct PrinterInfo {
  std::string name; // as the server spells it
  PageSetup setup;
};

// The code queryPrinter() fails with for a queue the print server says it does not have. Any
// other code means the server could not be reached or gave no answer on the queue.
inline constexpr int kQueueNotFound = 0x0406;

// One request to the print server: whether the queue `printer` exists (names compared without
// regard to case), with its resolution and default media.
[[nodiscard]] Result<PrinterInfo> queryPrinter(std::string_view printer);

class PrintJob {
public:
  // Begins a document on a queue queryPrinter() found; no request reaches the server before end().
  [[nodiscard]] static Result<PrintJob> begin(const PrinterInfo& printer,
                                              const JobOptions& options);
  // queryPrinter() and the begin() above.
  [[nodiscard]] static Result<PrintJob> begin(std::string_view printer, const JobOptions& options);

  PrintJob(PrintJob&&) noexcept;
  PrintJob& operator=(PrintJob&&) noexcept;
  ~PrintJob(); // a job neither ended nor aborted is aborted

  [[nodiscard]] Canvas& canvas();                       // until end() or abort()
  [[nodiscard]] const std::string& printerName() const; // as the server spells it
  [[nodiscard]] int pageCount() const;
  [[nodiscard]] Result<void> newPage();
  // Finishes the PDF and submits it in one request; the server's job id.
  [[nodiscard]] Result<int> end();
  // Drops the document; nothing reaches the server.
  void abort();

  struct Impl;

private:
  explicit PrintJob(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

inline Result<PrintJob> PrintJob::begin(std::string_view printer, const JobOptions& options) {
  auto info = queryPrinter(printer);
  if (!info) return info.error();
  return begin(*info, options);
}

} // namespace plu::platform::printing

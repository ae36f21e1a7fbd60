// platform/printing/library/printing_library.cpp -- the printing library's one entry point: the
// print server's and the renderer's code behind the table the module forwards through.
#include "platform/printing/backend.h"

#include <utility>

namespace plu::platform::printing {
namespace {

// Puts a PrintJob and its Canvas behind abstract backend interfaces, so that code outside the
// library can drive them through virtual calls. The exported function hands out a constant table;
// its beginJob entry starts a PrintJob and moves it into a JobOnServer, which owns it together
// with the CanvasOnPage that refers to its canvas. Errors pass through unchanged as Result values.
// The adapters keep no drawing or job state of their own, and the canvas adapter may be used only
// until the job is ended or aborted.
class CanvasOnPage final : public backend::CanvasBackend {
public:
  explicit CanvasOnPage(Canvas& canvas) : c_(canvas) {}
  int dpiX() const override { return c_.dpiX(); }
  int dpiY() const override { return c_.dpiY(); }
  int pageWidth() const override { return c_.pageWidth(); }
  int pageHeight() const override { return c_.pageHeight(); }
  void setBrushColor(Color color) override { c_.setBrushColor(color); }
  void setPenColor(Color color) override { c_.setPenColor(color); }
  void setPenWidth(int pixels) override { c_.setPenWidth(pixels); }
  int penWidth() const override { return c_.penWidth(); }
  void setFontColor(Color color) override { c_.setFontColor(color); }
  void setFont(const FontSpec& font) override { c_.setFont(font); }
  const FontSpec& font() const override { return c_.font(); }
  void setFontCellHeight(int pixels) override { c_.setFontCellHeight(pixels); }
  int textHeight(std::string_view text) const override { return c_.textHeight(text); }
  int textWidth(std::string_view text) const override { return c_.textWidth(text); }
  void fillRect(const Rect& rect) override { c_.fillRect(rect); }
  void drawLine(int x1, int y1, int x2, int y2) override { c_.drawLine(x1, y1, x2, y2); }
  void drawText(const Rect& rect, std::string_view text, HAlign align) override {
    c_.drawText(rect, text, align);
  }

private:
  Canvas& c_;
};

class JobOnServer final : public backend::JobBackend {
public:
  // The job's canvas lives with the job's own state, which a move of the job leaves in place.
  explicit JobOnServer(PrintJob job) : job_(std::move(job)), canvas_(job_.canvas()) {}
  backend::CanvasBackend& canvas() override { return canvas_; }
  const std::string& printerName() const override { return job_.printerName(); }
  int pageCount() const override { return job_.pageCount(); }
  Result<void> newPage() override { return job_.newPage(); }
  Result<int> end() override { return job_.end(); }
  void abort() override { job_.abort(); }

private:
  // Must stay ahead of canvas_: members are initialised in declaration order, and canvas_ is built
  // from job_.canvas().
  PrintJob job_;
  CanvasOnPage canvas_;
};

Result<std::unique_ptr<backend::JobBackend>> beginJob(const PrinterInfo& printer,
                                                      const JobOptions& options) {
  auto job = PrintJob::begin(printer, options);
  if (!job) return job.error();
  return std::unique_ptr<backend::JobBackend>(
      std::make_unique<JobOnServer>(std::move(job).value()));
}

// Filled by position, so the order here has to follow the members of backend::Entries.
constexpr backend::Entries kEntries{backend::kVersion, &setServerTimeout, &PrinterList::query,
                                    &queryPrinter, &beginJob};

} // namespace
} // namespace plu::platform::printing

// C linkage keeps the symbol name unmangled for dlsym(), and default visibility exports it even
// when the build hides other symbols. The name has to match backend::kEntryName.
extern "C" __attribute__((visibility("default"))) const plu::platform::printing::backend::Entries*
plu_printing_entries() {
  return &plu::platform::printing::kEntries;
}

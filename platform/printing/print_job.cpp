// platform/printing/print_job.cpp -- a print job drawn into an in-memory PDF and sent to a queue.
#include "platform/printing/print_job.h"

#include "platform/printing/canvas_impl.h"
#include "platform/printing/cups_session.h"
#include "platform/printing/printer_list.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace plu::platform::printing {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kHmmPerInch = 2540.0;
constexpr std::size_t kChunk = 64 * 1024;

Error notFound(std::string_view printer) {
  return Error{IPP_STATUS_ERROR_NOT_FOUND, "printer not found: " + std::string(printer)};
}

Error cairoError(cairo_status_t status) {
  return Error{static_cast<int>(status), cairo_status_to_string(status)};
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

int dpiOf(int value, ipp_res_t units) {
  return units == IPP_RES_PER_CM ? static_cast<int>(std::lround(value * 2.54)) : value;
}

} // namespace

struct PrintJob::Impl {
  ~Impl() { discard(); }

  void discard() {
    canvas.reset();
    if (surface != nullptr) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
    pdf.clear();
  }

  std::string printer;
  JobOptions options;
  std::string pdf;
  cairo_surface_t* surface = nullptr;
  std::optional<Canvas> canvas;
  int pages = 1;
  bool open = true;
};

Result<PageSetup> queryPageSetup(std::string_view printer) {
  auto http = detail::connectServer();
  if (!http) return http.error();
  const std::string name(printer);
  detail::Dest dest(cupsGetNamedDest(http->get(), name.c_str(), nullptr));
  if (!dest) return notFound(printer);
  PageSetup setup;
  detail::DestInfo info(cupsCopyDestInfo(http->get(), dest.get()));
  if (!info) return setup;
  if (ipp_attribute_t* res =
          cupsFindDestDefault(http->get(), dest.get(), info.get(), "printer-resolution");
      res != nullptr && ippGetValueTag(res) == IPP_TAG_RESOLUTION) {
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = ippGetResolution(res, 0, &y, &units);
    if (x > 0 && y > 0) {
      setup.dpi_x = dpiOf(x, units);
      setup.dpi_y = dpiOf(y, units);
    }
  }
  cups_size_t size{};
  if (cupsGetDestMediaDefault(http->get(), dest.get(), info.get(), CUPS_MEDIA_FLAGS_DEFAULT,
                              &size) != 0 &&
      size.width > 0 && size.length > 0) {
    setup.width_hmm = size.width;
    setup.length_hmm = size.length;
  }
  return setup;
}

Result<PrintJob> PrintJob::begin(std::string_view printer, const JobOptions& options) {
  auto list = PrinterList::query();
  if (!list) return list.error();
  const auto index = list->indexOf(printer);
  if (!index) return notFound(printer);
  auto impl = std::make_unique<Impl>();
  impl->printer = list->printers()[*index].name;
  impl->options = options;
  impl->options.copies = std::max(options.copies, 1);

  auto setup = queryPageSetup(impl->printer);
  if (!setup) return setup.error();
  int dpi_x = setup->dpi_x;
  int dpi_y = setup->dpi_y;
  int width = std::max(1, static_cast<int>(std::lround(setup->width_hmm * dpi_x / kHmmPerInch)));
  int height = std::max(1, static_cast<int>(std::lround(setup->length_hmm * dpi_y / kHmmPerInch)));
  if (options.orientation == Orientation::Landscape) {
    std::swap(width, height);
    std::swap(dpi_x, dpi_y);
  }

  impl->surface = cairo_pdf_surface_create_for_stream(
      appendToString, &impl->pdf, width * kPointsPerInch / dpi_x, height * kPointsPerInch / dpi_y);
  if (const auto status = cairo_surface_status(impl->surface); status != CAIRO_STATUS_SUCCESS) {
    return cairoError(status);
  }
  if (!options.title.empty()) {
    cairo_pdf_surface_set_metadata(impl->surface, CAIRO_PDF_METADATA_TITLE, options.title.c_str());
  }
  cairo_t* cr = cairo_create(impl->surface);
  cairo_scale(cr, kPointsPerInch / dpi_x, kPointsPerInch / dpi_y);
  impl->canvas.emplace(std::make_unique<Canvas::Impl>(cr, dpi_x, dpi_y, width, height));
  cairo_destroy(cr); // the canvas holds its own reference
  return PrintJob(std::move(impl));
}

PrintJob::PrintJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PrintJob::PrintJob(PrintJob&&) noexcept = default;
PrintJob& PrintJob::operator=(PrintJob&&) noexcept = default;
PrintJob::~PrintJob() {
  if (impl_) abort();
}

Canvas& PrintJob::canvas() {
  return *impl_->canvas;
}
const std::string& PrintJob::printerName() const {
  return impl_->printer;
}
int PrintJob::pageCount() const {
  return impl_->pages;
}

Result<void> PrintJob::newPage() {
  if (!impl_->open) return Error{EINVAL, "print job already ended"};
  cairo_t* cr = impl_->canvas->impl_->cr;
  cairo_show_page(cr);
  if (const auto status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
    return cairoError(status);
  }
  ++impl_->pages;
  return {};
}

Result<int> PrintJob::end() {
  if (!impl_->open) return Error{EINVAL, "print job already ended"};
  impl_->open = false;
  impl_->canvas.reset();
  cairo_surface_finish(impl_->surface);
  if (const auto status = cairo_surface_status(impl_->surface); status != CAIRO_STATUS_SUCCESS) {
    impl_->discard();
    return cairoError(status);
  }

  const std::string pdf = std::exchange(impl_->pdf, {});
  impl_->discard();
  auto http = detail::connectServer();
  if (!http) return http.error();
  const char* name = impl_->printer.c_str();
  const char* title = impl_->options.title.c_str();
  cups_option_t* cups_options = nullptr;
  int num_options = 0;
  if (impl_->options.copies > 1) {
    num_options = cupsAddOption("copies", std::to_string(impl_->options.copies).c_str(),
                                num_options, &cups_options);
  }
  const int job_id = cupsCreateJob(http->get(), name, title, num_options, cups_options);
  cupsFreeOptions(num_options, cups_options);
  if (job_id == 0) return detail::lastCupsError("creating the print job");

  auto fail = [&](std::string_view doing) -> Result<int> {
    Error error = detail::lastCupsError(doing);
    cupsCancelJob2(http->get(), name, job_id, 0);
    return error;
  };
  if (cupsStartDocument(http->get(), name, job_id, title, CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    return fail("sending the document");
  }
  for (std::size_t at = 0; at < pdf.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, pdf.size() - at);
    if (cupsWriteRequestData(http->get(), pdf.data() + at, n) != HTTP_STATUS_CONTINUE) {
      return fail("sending the document");
    }
  }
  if (cupsFinishDocument(http->get(), name) != IPP_STATUS_OK) {
    return fail("sending the document");
  }
  return job_id;
}

void PrintJob::abort() {
  impl_->open = false;
  impl_->discard();
}

} // namespace plu::platform::printing

// platform/printing/print_job.cpp -- a print job drawn into an in-memory PDF and sent to a queue.
#include "platform/printing/print_job.h"

#include "platform/printing/canvas_impl.h"
#include "platform/printing/cups_session.h"
#include "platform/printing/printer_list.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plu::platform::printing {
namespace {

// Draws pages through cairo into a string, then posts that string to the print server as one IPP
// request. queryPrinter() yields the queue's spelling, resolution and default media; begin() turns
// these into a pixel-sized canvas over a PDF surface, newPage() closes a page on it, and end()
// finishes the surface, connects and streams the bytes. PrintJob::Impl carries the state between
// those calls: its `open` flag starts true and goes false for good in end() or abort(), and the
// canvas is gone from then on.
static_assert(kQueueNotFound == IPP_STATUS_ERROR_NOT_FOUND);

constexpr double kPointsPerInch = 72.0;
// An inch is 25.4 mm, so 2540 of the hundredths of a millimetre PageSetup counts in.
constexpr double kHmmPerInch = 2540.0;
constexpr std::size_t kChunk = 64 * 1024;

Error notFound(std::string_view printer) {
  return Error{IPP_STATUS_ERROR_NOT_FOUND, "printer not found: " + std::string(printer)};
}

Error cairoError(cairo_status_t status) {
  return Error{static_cast<int>(status), cairo_status_to_string(status)};
}

// Cairo's write callback: `closure` is the job's `pdf` string, which must outlive the surface and
// keep its address.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Dots per inch from either IPP unit: 118 per cm is 299.72, rounded to 300.
int dpiOf(int value, ipp_res_t units) {
  return units == IPP_RES_PER_CM ? static_cast<int>(std::lround(value * 2.54)) : value;
}

} // namespace

// Lives on the heap, so the address of `pdf` that cairo holds stays the same when the PrintJob is
// moved.
struct PrintJob::Impl {
  ~Impl() { discard(); }

  // The order matters: the canvas holds a cairo reference that keeps the surface alive, and
  // destroying an unfinished surface still writes to `pdf`, so the string is cleared last. Running
  // it again does nothing, which lets the destructor follow end() or abort().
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
  // Counts the page being drawn, so a new job already has one.
  int pages = 1;
  bool open = true;
};

namespace {

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// The queue's address as the server knows it, and the resource a request on it is posted to.
struct QueueUri {
  explicit QueueUri(const std::string& name) {
    // Escapes the name: "Front Desk" gives "/printers/Front%20Desk". The host is "localhost"
    // whichever server the connection goes to.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.c_str());
    char scheme[32], user[256], host[256];
    int port = 0;
    // Splits without decoding, so `resource` keeps the escapes and can stand in an HTTP request
    // line as it is.
    httpSeparateURI(HTTP_URI_CODING_NONE, uri, scheme, sizeof scheme, user, sizeof user, host,
                    sizeof host, &port, resource, sizeof resource);
  }
  char uri[HTTP_MAX_URI]{};
  char resource[HTTP_MAX_URI]{};
};

// Starts a request with the attributes that name its target and user. The strings are copied into
// it, so it does not depend on `queue` afterwards.
[[nodiscard]] Ipp newRequest(ipp_op_t op, const QueueUri& queue) {
  Ipp request(ippNewRequest(op));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.uri);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

[[nodiscard]] bool failed(ipp_status_t status) {
  // The success codes run up to this one and include answers such as "ok, but some attributes were
  // ignored"; testing for plain ok would reject those.
  return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

// Leaves the defaults in `setup` when the attribute is missing or either value is not positive.
void readResolution(ipp_t* answer, PageSetup& setup) {
  ipp_attribute_t* res = ippFindAttribute(answer, "printer-resolution-default", IPP_TAG_RESOLUTION);
  if (res == nullptr) return;
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  const int x = ippGetResolution(res, 0, &y, &units);
  if (x > 0 && y > 0) {
    setup.dpi_x = dpiOf(x, units);
    setup.dpi_y = dpiOf(y, units);
  }
}

// The default media's size: from its collection where the server gives one, else from its name.
void readMedia(ipp_t* answer, PageSetup& setup) {
  if (ipp_attribute_t* col =
          ippFindAttribute(answer, "media-col-default", IPP_TAG_BEGIN_COLLECTION);
      col != nullptr) {
    ipp_t* size_col = nullptr;
    if (ipp_attribute_t* size =
            ippFindAttribute(ippGetCollection(col, 0), "media-size", IPP_TAG_BEGIN_COLLECTION);
        size != nullptr)
      size_col = ippGetCollection(size, 0);
    // `size_col` may still be null here; ippFindAttribute then finds nothing and the media name is
    // tried instead.
    ipp_attribute_t* x = ippFindAttribute(size_col, "x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t* y = ippFindAttribute(size_col, "y-dimension", IPP_TAG_INTEGER);
    if (x != nullptr && y != nullptr && ippGetInteger(x, 0) > 0 && ippGetInteger(y, 0) > 0) {
      // IPP dimensions are already hundredths of a millimetre, so A4 arrives as 21000 by 29700 and
      // needs no conversion.
      setup.width_hmm = ippGetInteger(x, 0);
      setup.length_hmm = ippGetInteger(y, 0);
      return;
    }
  }
  // Matches a value of any type, since the default media may come as a keyword or as a name.
  ipp_attribute_t* media = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO);
  const char* name = media != nullptr ? ippGetString(media, 0, nullptr) : nullptr;
  if (name == nullptr) return;
  const pwg_media_t* pwg = pwgMediaForPWG(name);
  // Names come in three styles, tried in turn: "iso_a4_210x297mm", "iso-a4" and "A4". If none is
  // known, the size in `setup` stands.
  if (pwg == nullptr) pwg = pwgMediaForLegacy(name);
  if (pwg == nullptr) pwg = pwgMediaForPPD(name);
  if (pwg != nullptr && pwg->width > 0 && pwg->length > 0) {
    setup.width_hmm = pwg->width;
    setup.length_hmm = pwg->length;
  }
}

Result<PrinterInfo> askServer(const std::string& name) {
  auto http = detail::connectServer();
  if (!http) return http.error();
  const QueueUri queue(name);
  Ipp request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
  static const char* const kWanted[] = {"printer-name", "printer-resolution-default",
                                        "media-col-default", "media-default"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  // cupsDoRequest frees the request.
  const Ipp answer(cupsDoRequest(http->get(), request.release(), "/"));
  if (!answer || failed(ippGetStatusCode(answer.get()))) {
    Error error = detail::requestFailure("asking for the printer", http->get(), answer.get());
    // Keeps the code queryPrinter() tests for, with a text that names the printer.
    if (error.code == IPP_STATUS_ERROR_NOT_FOUND) return notFound(name);
    return error;
  }
  PrinterInfo info;
  ipp_attribute_t* spelled = ippFindAttribute(answer.get(), "printer-name", IPP_TAG_NAME);
  // Asked for "office", the server may answer "Office"; its spelling is what the job later uses.
  info.name = spelled != nullptr ? ippGetString(spelled, 0, nullptr) : name;
  readResolution(answer.get(), info.setup);
  readMedia(answer.get(), info.setup);
  return info;
}

} // namespace

Result<PrinterInfo> queryPrinter(std::string_view printer) {
  if (printer.empty()) return notFound(printer);
  const std::string name(printer);
  auto info = askServer(name);
  // The server folds only ASCII letters; a name with other letters in another case is found in
  // its listing, which only such a name ever costs.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (info || ascii || info.error().code != IPP_STATUS_ERROR_NOT_FOUND) return info;
  // If the listing fails too, its error is returned rather than "not found", since the question
  // was not settled.
  auto list = PrinterList::query();
  if (!list) return list.error();
  const auto index = list->indexOf(printer);
  // A listing that has no match, or only the very spelling already asked for, cannot change the
  // outcome, so the first error stands.
  if (!index || list->printers()[*index].name == name) return info;
  return askServer(list->printers()[*index].name);
}

Result<PrintJob> PrintJob::begin(const PrinterInfo& printer, const JobOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->printer = printer.name;
  impl->options = options;
  // Zero or negative copies become one.
  impl->options.copies = std::max(options.copies, 1);

  int dpi_x = printer.setup.dpi_x;
  int dpi_y = printer.setup.dpi_y;
  // A4 at 300 dpi: 21000 * 300 / 2540 = 2480.3, so 2480 pixels, and 3508 for the length. At least
  // one pixel keeps the page from being empty.
  int width =
      std::max(1, static_cast<int>(std::lround(printer.setup.width_hmm * dpi_x / kHmmPerInch)));
  int height =
      std::max(1, static_cast<int>(std::lround(printer.setup.length_hmm * dpi_y / kHmmPerInch)));
  if (options.orientation == Orientation::Landscape) {
    std::swap(width, height);
    // The resolutions turn with the sides, as each pixel count was made with its own axis's dpi;
    // otherwise a 600 by 300 dpi queue would get a distorted page.
    std::swap(dpi_x, dpi_y);
  }

  // The size in points comes from the rounded pixels, 2480 * 72 / 300 = 595.2, so the page edge
  // falls exactly on the canvas edge.
  impl->surface = cairo_pdf_surface_create_for_stream(
      appendToString, &impl->pdf, width * kPointsPerInch / dpi_x, height * kPointsPerInch / dpi_y);
  if (const auto status = cairo_surface_status(impl->surface); status != CAIRO_STATUS_SUCCESS) {
    return cairoError(status);
  }
  if (!options.title.empty()) {
    cairo_pdf_surface_set_metadata(impl->surface, CAIRO_PDF_METADATA_TITLE, options.title.c_str());
  }
  cairo_t* cr = cairo_create(impl->surface);
  // From here on one drawing unit is one printer pixel.
  cairo_scale(cr, kPointsPerInch / dpi_x, kPointsPerInch / dpi_y);
  impl->canvas.emplace(std::make_unique<Canvas::Impl>(cr, dpi_x, dpi_y, width, height));
  cairo_destroy(cr); // the canvas holds its own reference
  return PrintJob(std::move(impl));
}

PrintJob::PrintJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PrintJob::PrintJob(PrintJob&&) noexcept = default;
PrintJob& PrintJob::operator=(PrintJob&&) noexcept = default;
PrintJob::~PrintJob() {
  // A moved-from job has no Impl and nothing to drop.
  if (impl_) abort();
}

Canvas& PrintJob::canvas() {
  return *impl_->canvas;
}
// Still valid after end() or abort(), like pageCount(): discarding leaves the name and the count
// alone.
const std::string& PrintJob::printerName() const {
  return impl_->printer;
}
int PrintJob::pageCount() const {
  return impl_->pages;
}

Result<void> PrintJob::newPage() {
  if (!impl_->open) return Error{EINVAL, "print job already ended"};
  cairo_t* cr = impl_->canvas->impl_->cr;
  // Emits the current page and starts a blank one; the context's scale carries over. The last page
  // needs no such call, because finishing the surface emits it.
  cairo_show_page(cr);
  if (const auto status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
    return cairoError(status);
  }
  ++impl_->pages;
  return {};
}

Result<int> PrintJob::end() {
  if (!impl_->open) return Error{EINVAL, "print job already ended"};
  // Cleared before anything can fail, so a failed end() is final: a second call gives EINVAL
  // instead of sending again.
  impl_->open = false;
  impl_->canvas.reset();
  // Writes the rest of the PDF into `pdf`, which is a complete document only after this; the
  // status is therefore checked afterwards.
  cairo_surface_finish(impl_->surface);
  if (const auto status = cairo_surface_status(impl_->surface); status != CAIRO_STATUS_SUCCESS) {
    impl_->discard();
    return cairoError(status);
  }

  // Takes the bytes out before discard() clears the string.
  const std::string pdf = std::exchange(impl_->pdf, {});
  impl_->discard();
  auto http = detail::connectServer();
  // A server that went away since the printer was asked about: the document did not get through.
  if (!http)
    return detail::exchangeBroken("sending the document", HTTP_STATUS_ERROR, http.error().code);
  const QueueUri queue(impl_->printer);
  // Stays owned here: unlike cupsDoRequest, cupsSendRequest does not free it.
  Ipp request = newRequest(IPP_OP_PRINT_JOB, queue);
  const std::string& title = impl_->options.title;
  if (!title.empty()) {
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 title.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
                 title.c_str());
  }
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               CUPS_FORMAT_PDF);
  if (impl_->options.copies > 1) {
    // Belongs to the job group, which has to follow the operation attributes added above.
    ippAddInteger(request.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", impl_->options.copies);
  }

  // The server takes the job only once the whole document has arrived: a failure on the way
  // leaves no job behind.
  // The length covers the request's own attributes too.
  http_status_t status = cupsSendRequest(http->get(), request.get(), queue.resource,
                                         ippLength(request.get()) + pdf.size());
  // Goes on only while the server keeps accepting: 150000 bytes go as 65536, 65536 and 18928, and
  // a refusal ends the loop at the next chunk.
  for (std::size_t at = 0; status == HTTP_STATUS_CONTINUE && at < pdf.size(); at += kChunk) {
    status = cupsWriteRequestData(http->get(), pdf.data() + at, std::min(kChunk, pdf.size() - at));
  }
  if (status != HTTP_STATUS_CONTINUE) {
    // The server may have answered before the document was through (a refusal), and then its
    // answer says why; else the way the exchange broke is taken before reading on changes it.
    const int error = httpError(http->get());
    const Ipp early(cupsGetResponse(http->get(), queue.resource));
    if (early && failed(ippGetStatusCode(early.get())))
      return detail::requestFailure("creating the print job", http->get(), early.get());
    return detail::exchangeBroken("sending the document", status, error);
  }
  const Ipp answer(cupsGetResponse(http->get(), queue.resource));
  if (!answer || failed(ippGetStatusCode(answer.get()))) {
    return detail::requestFailure(answer ? "creating the print job" : "sending the document",
                                  http->get(), answer.get());
  }
  ipp_attribute_t* id = ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
  // Reached after the server reported success, so this error does not mean that no job was
  // created.
  if (id == nullptr) return Error{IPP_STATUS_ERROR_INTERNAL, "the print server gave no job id"};
  return ippGetInteger(id, 0);
}

void PrintJob::abort() {
  impl_->open = false;
  impl_->discard();
}

} // namespace plu::platform::printing

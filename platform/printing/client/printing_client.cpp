// platform/printing/client/printing_client.cpp -- the module's printing calls, forwarded to the
// printing library, which is opened the first time one of them needs it. Without the library
// every call fails as when the print server cannot be reached. Every call that may reach the
// print server keeps the host's SIGPIPE as the host set it.
#include "platform/io/module_library.h"
#include "platform/io/quiet_sigpipe.h"
#include "platform/printing/backend.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace plu::platform::printing {
namespace {

// Held only while the library is being opened; once g_entries is set, calls return before they
// reach it.
std::mutex g_open_mutex;
// Null until a library with the expected version is found, then set once and not cleared, so a
// table handed out stays in use.
std::atomic<const backend::Entries*> g_entries{nullptr};

// Tried again by each call while it fails, so a library installed later is found.
const backend::Entries* Library() {
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // table it points to, without taking the mutex.
  if (const backend::Entries* entries = g_entries.load(std::memory_order_acquire)) return entries;
  std::lock_guard guard(g_open_mutex);
  // Another thread may have finished opening while this one waited for the mutex. Relaxed is
  // enough here, because the mutex already orders the two.
  if (const backend::Entries* entries = g_entries.load(std::memory_order_relaxed)) return entries;
  void* handle = io::openBesideModule(backend::kLibraryFile);
  if (!handle) return nullptr;
  const auto entry = reinterpret_cast<backend::Entry>(dlsym(handle, backend::kEntryName));
  const backend::Entries* entries = entry ? entry() : nullptr;
  // The version is compared before any function pointer is used, since a table of another version
  // may be laid out differently. A mismatch is treated as a library that is not there.
  if (!entries || entries->version != backend::kVersion) return nullptr;
  g_entries.store(entries, std::memory_order_release);
  return entries;
}

// Carries ECONNREFUSED, the code a refused connection gives, so callers need no separate case for
// a library that did not open.
Error unreachable() {
  return Error{ECONNREFUSED, std::string("print server: ") + backend::kLibraryFile +
                                 " cannot be opened: " + std::strerror(ECONNREFUSED)};
}

} // namespace

// Opens the library if need be. There is no result to report through, so when it cannot be opened
// the timeout is dropped, not kept for a later attempt.
void setServerTimeout(std::chrono::milliseconds timeout) {
  const io::HostSigpipe host;
  if (const backend::Entries* library = Library()) library->setServerTimeout(timeout);
}

Result<PrinterList> PrinterList::query() {
  // Declared ahead of Library(), so the guard also spans the opening of the library and is
  // released after the result is built.
  const io::HostSigpipe host;
  const backend::Entries* library = Library();
  if (!library) return unreachable();
  return library->listPrinters();
}

Result<PrinterInfo> queryPrinter(std::string_view printer) {
  const io::HostSigpipe host;
  const backend::Entries* library = Library();
  if (!library) return unreachable();
  return library->queryPrinter(printer);
}

// The canvas of a job of the library, owned by that job.
struct Canvas::Impl {
  // Keeps a bare pointer: the canvas it refers to is usable until the job's end() or abort().
  explicit Impl(backend::CanvasBackend& canvas) : backend(&canvas) {}
  backend::CanvasBackend* backend;
};

Canvas::Canvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

// Like the other forwarders below, needs a canvas that has not been moved from, as impl_ is not
// checked.
int Canvas::dpiX() const {
  return impl_->backend->dpiX();
}
int Canvas::dpiY() const {
  return impl_->backend->dpiY();
}
int Canvas::pageWidth() const {
  return impl_->backend->pageWidth();
}
int Canvas::pageHeight() const {
  return impl_->backend->pageHeight();
}
void Canvas::setBrushColor(Color color) {
  impl_->backend->setBrushColor(color);
}
void Canvas::setPenColor(Color color) {
  impl_->backend->setPenColor(color);
}
void Canvas::setPenWidth(int pixels) {
  impl_->backend->setPenWidth(pixels);
}
int Canvas::penWidth() const {
  return impl_->backend->penWidth();
}
void Canvas::setFontColor(Color color) {
  impl_->backend->setFontColor(color);
}
void Canvas::setFont(const FontSpec& font) {
  impl_->backend->setFont(font);
}
// The reference is to the library's own object, so it must not be held past the job.
const FontSpec& Canvas::font() const {
  return impl_->backend->font();
}
void Canvas::setFontCellHeight(int pixels) {
  impl_->backend->setFontCellHeight(pixels);
}
int Canvas::textHeight(std::string_view text) const {
  return impl_->backend->textHeight(text);
}
int Canvas::textWidth(std::string_view text) const {
  return impl_->backend->textWidth(text);
}
void Canvas::fillRect(const Rect& rect) {
  impl_->backend->fillRect(rect);
}
void Canvas::drawLine(int x1, int y1, int x2, int y2) {
  impl_->backend->drawLine(x1, y1, x2, y2);
}
void Canvas::drawText(const Rect& rect, std::string_view text, HAlign align) {
  impl_->backend->drawText(rect, text, align);
}

struct PrintJob::Impl {
  std::unique_ptr<backend::JobBackend> job;
  std::optional<Canvas> canvas; // goes before the job it belongs to
};

Result<PrintJob> PrintJob::begin(const PrinterInfo& printer, const JobOptions& options) {
  const io::HostSigpipe host;
  const backend::Entries* library = Library();
  if (!library) return unreachable();
  auto job = library->beginJob(printer, options);
  // The library's own error goes to the caller unchanged; unreachable() stands only for a library
  // that did not open.
  if (!job) return job.error();
  auto impl = std::make_unique<Impl>();
  impl->job = std::move(job).value();
  // The canvas lives inside the heap-allocated Impl, so a reference from canvas() stays good when
  // the PrintJob is moved.
  impl->canvas.emplace(std::make_unique<Canvas::Impl>(impl->job->canvas()));
  return PrintJob(std::move(impl));
}

PrintJob::PrintJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PrintJob::PrintJob(PrintJob&&) noexcept = default;
// The job held before the assignment is released with its Impl and not through abort() here;
// JobBackend's destructor is what aborts it if it was still open.
PrintJob& PrintJob::operator=(PrintJob&&) noexcept = default;
// impl_ is null after a move. A job already ended still gets abort() here, so the backend has to
// accept that call after end().
PrintJob::~PrintJob() {
  if (impl_) abort();
}

// Only valid before end() or abort(), which empty the optional dereferenced here.
Canvas& PrintJob::canvas() {
  return *impl_->canvas;
}
const std::string& PrintJob::printerName() const {
  return impl_->job->printerName();
}
int PrintJob::pageCount() const {
  return impl_->job->pageCount();
}
Result<void> PrintJob::newPage() {
  return impl_->job->newPage();
}
Result<int> PrintJob::end() {
  const io::HostSigpipe host;
  // Dropped first because the backend's canvas is valid only until end(), whether or not end()
  // succeeds.
  impl_->canvas.reset();
  return impl_->job->end();
}
void PrintJob::abort() {
  // Resetting an empty optional does nothing, so this step is harmless after end() or an earlier
  // abort().
  impl_->canvas.reset();
  impl_->job->abort();
}

} // namespace plu::platform::printing

// platform/printing/backend.h -- what the module's printing calls and the printing library, which
// holds the print server's and the renderer's code, say to each other. The module opens the
// library the first time it prints, asks for a printer or draws, so loading the module maps none
// of that code.
#pragma once

#include "platform/printing/canvas.h"
#include "platform/printing/print_job.h"
#include "platform/printing/printer_list.h"
#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plu::platform::printing::backend {

// A job's canvas as the library draws it; the operations of Canvas, one for one.
class CanvasBackend {
public:
  virtual ~CanvasBackend() = default;
  [[nodiscard]] virtual int dpiX() const = 0;
  [[nodiscard]] virtual int dpiY() const = 0;
  [[nodiscard]] virtual int pageWidth() const = 0;
  [[nodiscard]] virtual int pageHeight() const = 0;
  virtual void setBrushColor(Color color) = 0;
  virtual void setPenColor(Color color) = 0;
  virtual void setPenWidth(int pixels) = 0;
  [[nodiscard]] virtual int penWidth() const = 0;
  virtual void setFontColor(Color color) = 0;
  virtual void setFont(const FontSpec& font) = 0;
  [[nodiscard]] virtual const FontSpec& font() const = 0;
  virtual void setFontCellHeight(int pixels) = 0;
  [[nodiscard]] virtual int textHeight(std::string_view text) const = 0;
  [[nodiscard]] virtual int textWidth(std::string_view text) const = 0;
  virtual void fillRect(const Rect& rect) = 0;
  virtual void drawLine(int x1, int y1, int x2, int y2) = 0;
  virtual void drawText(const Rect& rect, std::string_view text, HAlign align) = 0;
};

// One print job of the library; destroyed neither ended nor aborted, it is aborted.
class JobBackend {
public:
  virtual ~JobBackend() = default;
  [[nodiscard]] virtual CanvasBackend& canvas() = 0; // until end() or abort()
  [[nodiscard]] virtual const std::string& printerName() const = 0;
  [[nodiscard]] virtual int pageCount() const = 0;
  [[nodiscard]] virtual Result<void> newPage() = 0;
  [[nodiscard]] virtual Result<int> end() = 0;
  virtual void abort() = 0;
};

inline constexpr std::uint32_t kVersion = 1;

// What the library offers, found through its one exported function.
struct Entries {
  std::uint32_t version;
  void (*setServerTimeout)(std::chrono::milliseconds timeout);
  Result<PrinterList> (*listPrinters)();
  Result<PrinterInfo> (*queryPrinter)(std::string_view printer);
  Result<std::unique_ptr<JobBackend>> (*beginJob)(const PrinterInfo& printer,
                                                  const JobOptions& options);
};

using Entry = const Entries* (*)();
inline constexpr const char* kEntryName = "plu_printing_entries";
// The library's file name; the module looks for it in its own folder.
inline constexpr const char* kLibraryFile = "libplu_printing.so";

} // namespace plu::platform::printing::backend

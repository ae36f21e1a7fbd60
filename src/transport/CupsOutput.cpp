// Output on a Windows printer: shared page set-up and the glyph-cell printing of port commands.
#include "src/transport/CupsOutput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "platform/printing/print_job.h"
#include "platform/text/codepage.h"
#include "platform/text/convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvDeviceTexts.h"
#include "src/transport/uPortManager4.h"

namespace plu {
namespace {

namespace printing = platform::printing;

// Prints a command's bytes on a printer as a grid of equal cells. A command goes from the port
// manager's settings to PrintGlyphCells, which finds the printer, opens a job and notes which byte
// values occur; drawCells then measures those, splits the text into lines and draws it page by
// page. The page helpers set colours, margins and font on the canvas and must run before anything
// is drawn. The only state kept between calls is one printer answer, stored when the port is
// opened and used up by the next command.
constexpr int kFirstPrintable = 32;

// Dots per inch divided by 2.54 give dots per centimetre. At 600 dpi, 0.5 cm is 118.1, so 118
// pixels.
int centimetres(int dpi, double cm) {
  return static_cast<int>(std::lround(dpi / 2.54 * cm));
}

// The UTF-8 form of one CP1251 byte.
std::string glyphOf(uint8_t byte) {
  return platform::text::decode(std::span<const uint8_t>(&byte, 1), platform::text::CodePage::Ansi);
}

// Draws the cells of every line; false when the job failed and was aborted.
bool drawCells(printing::PrintJob& job, std::string_view text, const std::array<bool, 256>& seen,
               std::string_view font_name, int font_size, int32_t& last_error) {
  printing::Canvas& canvas = job.canvas();
  PreparePage(canvas);
  const PageMargins margins = HalfCentimetreMargins(canvas);
  const int line_height = SelectLineFont(canvas, font_name, font_size);
  int cell_width = 0;
  for (int code = kFirstPrintable; code < 256; ++code) {
    // Only values that occur in the data are measured, so a wide glyph that is not printed doesn't
    // stretch the grid. Codes below 32 don't count towards the width.
    if (seen[code]) cell_width = std::max(cell_width, canvas.textWidth(glyphOf(uint8_t(code))));
  }
  // Nothing printable has no cell width: the job cannot be laid out.
  if (cell_width <= 0) {
    job.abort();
    last_error = kResultUnknownError;
    return false;
  }
  // At a page width of 2400 pixels and a cell of 50 this gives 48 cells. Characters past that
  // count are left out, not wrapped to the next line.
  const auto cells_per_line = static_cast<std::size_t>(canvas.pageWidth() / cell_width);
  const int page_height = canvas.pageHeight();
  int y = margins.top;
  for (std::string_view line : SplitPrintLines(text)) {
    int x = margins.left;
    for (std::size_t i = 0; i < std::min(line.size(), cells_per_line); ++i) {
      // Each byte is one character and is centred in its cell, so narrow and wide glyphs keep to
      // the same columns.
      canvas.drawText({x, y, x + cell_width, y + line_height}, glyphOf(uint8_t(line[i])),
                      printing::HAlign::Center);
      x += cell_width;
    }
    y += line_height;
    // Tests whether the next line would still end above the bottom margin. With a page of 1000, a
    // margin of 50 and lines of 100, the line at 850 ends at 950 and fits; the one after it starts
    // a new page.
    if (y + line_height > page_height - margins.top) {
      y = margins.top;
      if (!job.newPage()) {
        job.abort();
        last_error = kResultUnknownError;
        return false;
      }
      // A new page needs its white fill and its colours again before the next line is drawn.
      PreparePage(canvas);
    }
  }
  return true;
}

class GlyphCellOutput final : public CupsOutput {
public:
  bool PrinterExists(std::string_view name) override {
    auto printer = printing::queryPrinter(name);
    // An older answer is dropped whatever the query gave, so after a failed lookup none is left to
    // be used by mistake.
    opened_.reset();
    if (printer) opened_.emplace(std::string(name), std::move(printer.value()));
    return opened_.has_value();
  }
  bool PrintGlyphCells(TPortManager4& manager, RawView data) override {
    const std::string name = manager.GetStringSetting("WinPrinter");
    // The answer that opened the port serves the job's first command, which then asks the
    // server nothing more before it prints.
    std::optional<printing::PrinterInfo> known;
    // The names must match exactly, because the setting may have changed since the port was
    // opened.
    if (opened_ && opened_->first == name) known = std::move(opened_->second);
    // The answer serves one command at most; later commands ask the server again and so see its
    // current state.
    opened_.reset();
    // Starts from the manager's present error, so that a command which succeeds writes the same
    // value back.
    int32_t last_error = manager.LastError();
    // The qualifier is needed: inside this class the plain name would find the member function of
    // the same name.
    const bool go_on = plu::PrintGlyphCells(name, manager.GetStringSetting("WinPrinterFont"), data,
                                            last_error, known ? &*known : nullptr);
    manager.SetLastError(last_error);
    return go_on;
  }

private:
  std::optional<std::pair<std::string, printing::PrinterInfo>> opened_;
};

} // namespace

std::unique_ptr<CupsOutput> MakeCupsOutput() {
  return std::make_unique<GlyphCellOutput>();
}

bool IsPrinterInstalled(std::string_view name) {
  return printing::queryPrinter(name).ok();
}

PageMargins HalfCentimetreMargins(const printing::Canvas& canvas) {
  return {centimetres(canvas.dpiX(), 0.5), centimetres(canvas.dpiY(), 0.5)};
}

void PreparePage(printing::Canvas& canvas) {
  canvas.setBrushColor(printing::kWhite);
  canvas.setPenColor(printing::kBlack);
  // At low resolution 0.01 cm rounds to nothing, for example 0.39 of a pixel at 100 dpi, and the
  // lower limit keeps the pen at one pixel.
  canvas.setPenWidth(std::max(1, centimetres(canvas.dpiX(), 0.01)));
  canvas.fillRect({0, 0, canvas.pageWidth(), canvas.pageHeight()});
}

int SelectLineFont(printing::Canvas& canvas, std::string_view name, int size_points) {
  canvas.setFontColor(printing::kBlack);
  canvas.setFont({std::string(name), size_points, printing::kCyrillicCharset});
  // Measured with the font just selected, so it has to come after setFont and before the cell
  // height is fixed.
  const int line_height = canvas.textHeight("W");
  canvas.setFontCellHeight(line_height);
  return line_height;
}

std::vector<std::string_view> SplitPrintLines(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    // The lines are views into the caller's bytes, which must outlive the returned list. An empty
    // line is kept: "a", LF, LF, "b" gives three lines.
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add an
    // empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool PrintGlyphCells(std::string_view printer_name, std::string_view font_text,
                     platform::io::ByteView data, int32_t& last_error,
                     const printing::PrinterInfo* known) {
  // The one answer both tells whether the printer is installed and sets up its page.
  auto printer = known ? platform::Result<printing::PrinterInfo>(*known)
                       : printing::queryPrinter(printer_name);
  if (!printer) {
    last_error = kResultPortUnavailable;
    return false;
  }
  // One flag for each byte value, so drawCells measures a glyph once however often it occurs.
  std::array<bool, 256> seen{};
  for (uint8_t byte : data)
    seen[byte] = true;

  auto job = printing::PrintJob::begin(
      *printer, {std::string(kGlyphCellsJobTitle), 1, printing::Orientation::Portrait});
  if (!job) {
    last_error = kResultPortUnavailable;
    return true;
  }
  const CharSet delims = MakeCharSet(";");
  const std::string font_name = GetWordAt(1, font_text, delims);
  // A size that is no number falls back to 12, and so does a number outside the range: "Mono;0"
  // and "Mono;5000" both print at 12 points.
  const int font_size = UsablePrinterFontSize(
      platform::text::strToIntDef(GetWordAt(2, font_text, delims), kDefaultPrinterFontSize));

  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // drawCells has already aborted the job and set the error when it returns false, so the job must
  // not be ended here.
  if (!drawCells(*job, text, seen, font_name, font_size, last_error)) return false;
  if (!job->end()) {
    last_error = kResultUnknownError;
    return false;
  }
  return true;
}

} // namespace plu

// Output on a print-server (CUPS) printer: the page set-up that every receipt job shares, and the
// port manager's printer interface, which prints a queued command's bytes as a grid of glyph cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/fd_io.h"
#include "platform/printing/canvas.h"
#include "platform/printing/print_job.h"

namespace plu {

class CupsOutput;

// True when the print server has a printer of that name, compared without regard to case (one
// request, none for an empty name); an unreachable server has none.
[[nodiscard]] bool IsPrinterInstalled(std::string_view name);

// The size a font text falls back to when it gives none, or none that is usable.
inline constexpr int kDefaultPrinterFontSize = 12;
// A font size read from a font text: outside 1..1000 points it is the default.
[[nodiscard]] constexpr int UsablePrinterFontSize(int points) {
  return points >= 1 && points <= 1000 ? points : kDefaultPrinterFontSize;
}

struct PageMargins {
  int left = 0;
  int top = 0;
};

// Half a centimetre each way at the canvas's resolution, rounded to the nearest pixel.
[[nodiscard]] PageMargins HalfCentimetreMargins(const platform::printing::Canvas& canvas);

// Solid white brush, black pen of 0.01 cm (at least one pixel), the whole page filled white.
void PreparePage(platform::printing::Canvas& canvas);

// Selects a black Cyrillic font and sets its cell to the height of "W", which it returns.
[[nodiscard]] int SelectLineFont(platform::printing::Canvas& canvas, std::string_view name,
                                 int size_points);

// The lines of a text: it ends at its first NUL, and CR LF, a lone CR or a lone LF each end a
// line; a final line break adds no empty line.
[[nodiscard]] std::vector<std::string_view> SplitPrintLines(std::string_view text);

// The title of the jobs of the printer interface.
inline constexpr std::string_view kGlyphCellsJobTitle = "Чековый принтер: управляющий код";

// Prints Data, bytes read as CP1251, as one job on the printer named PrinterName, in the font of
// FontText ("name;size", words separated by ";"). Every character takes one cell as wide as the
// widest printable character of Data, so columns survive any font. True when the port job may
// go on with its next command; a failure sets LastError (1011 no such printer, 1001 nothing
// printable or the job failed) and leaves it unchanged otherwise. `known`, when given, is the
// server's answer for the printer, which is then not asked again.
[[nodiscard]] bool PrintGlyphCells(std::string_view printer_name, std::string_view font_text,
                                   platform::io::ByteView data, int32_t& last_error,
                                   const platform::printing::PrinterInfo* known = nullptr);

// The port manager's printer interface built on the above, reading the manager's "WinPrinter"
// and "WinPrinterFont" at every command.
[[nodiscard]] std::unique_ptr<CupsOutput> MakeCupsOutput();

} // namespace plu

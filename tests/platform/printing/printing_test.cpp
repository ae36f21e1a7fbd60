// Printer list, print jobs and the canvas against the private print server.
#include "platform/printing/print_job.h"
#include "platform/printing/printer_list.h"

#include "platform/automation/bstr.h"
#include "support/ill_formed_utf8.h"
#include "support/print_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace plu::platform::printing {
namespace {

using test::PrintedJob;
using test::printServer;

constexpr int kNotFound = 0x0406; // IPP client-error-not-found

// Sets an environment variable for one scope and puts the former state back at its end. The
// optional tells a variable that was unset from one that was set to an empty string. The name is
// kept as a bare pointer, so it must outlive the object, as a literal does.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

class Printing : public ::testing::Test {
protected:
  // Called for its effect alone, before the test body talks to CUPS. PrinterNames below works on a
  // hand-made list and so needs no fixture.
  void SetUp() override { printServer(); }

  // Lines drawn the way the receipt printer does: one run per line, each a line height lower.
  static PrintJob drawLines(const std::string& queue, const std::vector<std::string>& lines,
                            const FontSpec& font, JobOptions options = {"Чек"}) {
    // The job comes back still open: the caller finishes it with submitted() or abort(), or lets
    // it drop. A failed begin() is recorded here, but the canvas below still needs a job.
    auto job = PrintJob::begin(queue, options);
    EXPECT_TRUE(job.ok()) << (job.ok() ? "" : job.error().message);
    Canvas& c = job->canvas();
    c.setBrushColor(kWhite);
    c.fillRect({0, 0, c.pageWidth(), c.pageHeight()});
    c.setFont(font);
    const int line_height = c.textHeight("W");
    // Sets the cell to the height just measured, which must leave the font as it was;
    // TextMeasuresInTheCurrentFont checks that.
    c.setFontCellHeight(line_height);
    // Half a centimetre in pixels: 300 / 2.54 * 0.5 is 59.06, rounded to 59.
    const int margin = static_cast<int>(std::lround(c.dpiY() / 2.54 * 0.5));
    int y = margin;
    for (const auto& line : lines) {
      c.drawText({margin, y, margin + c.pageWidth(), y + line_height}, line);
      y += line_height;
    }
    return std::move(job.value());
  }

  // Ends the job and waits until the server has it, so the tests inspect what really came out.
  // Failures are recorded and yield an empty PrintedJob, which lets the calling test go on to its
  // own checks.
  static PrintedJob submitted(PrintJob& job) {
    auto id = job.end();
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
    auto done = printServer().waitForJob(id.ok() ? id.value() : 0);
    EXPECT_TRUE(done.has_value());
    return done.value_or(PrintedJob{});
  }
};

TEST_F(Printing, ListsTheServersQueuesWithTheDefault) {
  auto list = PrinterList::query();
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_TRUE(list->contains("Receipt"));
  EXPECT_TRUE(list->contains("Receipt2"));
  ASSERT_NE(list->defaultPrinter(), nullptr);
  EXPECT_EQ(list->defaultPrinter()->name, "Receipt");
}

TEST(PrinterNames, ComparedWithoutRegardToCase) {
  // The flag marks the default printer, here the second entry, so defaultPrinter() cannot pass by
  // simply taking the first.
  const PrinterList list({{"Receipt", false}, {"Чек Ёлка", true}, {"X", false}});
  struct Case {
    const char* name;
    std::optional<std::size_t> index;
  } const cases[] = {
      {"Receipt", 0},     {"rEcEiPt", 0},
      {"чек ёлка", 1},    {"ЧЕК ЁЛКА", 1},
      {"x", 2},           {"Receipt2", std::nullopt},
      {"", std::nullopt}, {"Х", std::nullopt}, // Cyrillic Kha is not Latin X
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list.indexOf(c.name), c.index);
  }
  EXPECT_EQ(list.defaultPrinter()->name, "Чек Ёлка");
}

TEST_F(Printing, UnreachableServerIsAnError) {
  ScopedEnv env("CUPS_SERVER", "/nonexistent/plu/cups.sock");
  auto list = PrinterList::query();
  ASSERT_FALSE(list.ok());
  // Why the connection failed, not what libcups left behind when it gave up.
  EXPECT_EQ(list.error().code, ENOENT);
  EXPECT_EQ(list.error().message,
            "print server /nonexistent/plu/cups.sock: " + std::string(std::strerror(ENOENT)));
  EXPECT_FALSE(PrintJob::begin("Receipt", {"Чек"}).ok());
}

TEST_F(Printing, QueueFoundWithoutRegardToCaseInItsServersSpelling) {
  // The server itself folds only Latin letters; the others are folded here.
  const std::string queue = "ЧекЁлка_" + printServer().queueForCurrentTest();
  printServer().addQueue(queue);
  // Swaps the prefix by its length in bytes: seven Cyrillic letters of two bytes and an underscore
  // make 15. What follows is the part made up for this test.
  std::string other_case = "чекёлка_" + queue.substr(std::string("ЧекЁлка_").size());
  // Lowers the Latin letters of the rest. The bytes of Cyrillic letters in UTF-8 lie above 0x7F,
  // so the range check leaves them alone.
  for (char& c : other_case)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& name : {queue, other_case}) {
    SCOPED_TRACE(name);
    auto printer = queryPrinter(name);
    ASSERT_TRUE(printer.ok()) << printer.error().message;
    EXPECT_EQ(printer->name, queue);
  }
  // Е and Ё are different letters, not two cases of one, so this name must find nothing.
  auto other_letter = queryPrinter("ЧекЕлка_" + queue.substr(std::string("ЧекЁлка_").size()));
  ASSERT_FALSE(other_letter.ok());
  EXPECT_EQ(other_letter.error().code, kNotFound);
}

TEST_F(Printing, MissingPrinterIsAnError) {
  auto job = PrintJob::begin("NoSuchReceiptPrinter", {"Чек"});
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error().code, kNotFound);
  EXPECT_EQ(job.error().message, "printer not found: NoSuchReceiptPrinter");
  auto setup = queryPrinter("NoSuchReceiptPrinter");
  ASSERT_FALSE(setup.ok());
  EXPECT_EQ(setup.error().code, kNotFound);
}

TEST_F(Printing, PageGeometryFromTheQueueElseDefaults) {
  struct Case {
    const char* queue;
    Orientation orientation;
    // Sizes are the paper in whole pixels. A4 at 300 dpi is 210 / 25.4 * 300 = 2480.3 by 297 /
    // 25.4 * 300 = 3507.9, giving 2480 x 3508, and landscape swaps them. At 203 dpi, 80 mm is
    // 639.4 and 200 mm is 1598.4.
    int dpi, width, height;
  } const cases[] = {
      // A queue that reports nothing: 300 dpi on A4.
      {"Receipt", Orientation::Portrait, 300, 2480, 3508},
      {"Receipt", Orientation::Landscape, 300, 3508, 2480},
      // 203 dpi on 80 x 200 mm paper, as its driver description says.
      {"receipt2", Orientation::Portrait, 203, 639, 1598},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    auto job = PrintJob::begin(c.queue, {"t", 1, c.orientation});
    ASSERT_TRUE(job.ok()) << job.error().message;
    EXPECT_EQ(job->canvas().dpiX(), c.dpi);
    EXPECT_EQ(job->canvas().dpiY(), c.dpi);
    EXPECT_EQ(job->canvas().pageWidth(), c.width);
    EXPECT_EQ(job->canvas().pageHeight(), c.height);
    // Geometry is all that is wanted, so the job is dropped before anything reaches the queue.
    job->abort();
  }
}

TEST_F(Printing, TwoLineJobReachesTheQueueAsPdf) {
  const std::string queue = printServer().queueForCurrentTest();
  auto job = drawLines(queue, {"Line one & more", "Вторая строка"}, {"DejaVu Sans Mono", 10, 204});
  EXPECT_EQ(job.printerName(), queue);
  // Read before submitted() ends the job; the spacing check at the end needs it.
  const int line_height = job.canvas().textHeight("W");
  const PrintedJob done = submitted(job);

  EXPECT_EQ(done.queue, queue);
  EXPECT_EQ(done.title, "Чек");
  EXPECT_EQ(done.state, 9); // completed
  ASSERT_FALSE(done.document.empty());
  EXPECT_EQ(test::pdfInfoField(done.document, "Pages"), "1");
  // The size follows from whole pixels: 2480 * 72 / 300 = 595.2 and 3508 * 72 / 300 = 841.92.
  EXPECT_EQ(test::pdfInfoField(done.document, "Page size"), "595.2 x 841.92 pts (A4)");
  // The trailing space ends the font name there, so a variant such as a bold face would not match.
  EXPECT_NE(test::pdfFonts(done.document).find("DejaVuSansMono "), std::string::npos)
      << test::pdfFonts(done.document);

  const std::string text = test::pdfText(done.document);
  const auto first = text.find("Line one & more");
  const auto second = text.find("Вторая строка");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);

  // Each line one run at its own place: the margin at the left, one line height apart.
  const auto words = test::pdfWords(done.document);
  // Four words from the first line, counting the ampersand, and two from the second, so words[4]
  // begins the second line.
  ASSERT_EQ(words.size(), 6u);
  const double pt_per_px = 72.0 / 300;
  EXPECT_NEAR(words[0].x_min, 59 * pt_per_px, 0.5); // 0.5 cm at 300 dpi
  EXPECT_NEAR(words[4].x_min, words[0].x_min, 0.01);
  EXPECT_NEAR(words[4].y_min - words[0].y_min, line_height * pt_per_px, 0.05);
}

TEST_F(Printing, TextMeasuresInTheCurrentFont) {
  auto job = PrintJob::begin("Receipt", {"t"});
  ASSERT_TRUE(job.ok());
  Canvas& c = job->canvas();
  c.setFont({"DejaVu Sans Mono", 12, 204});
  const int h12 = c.textHeight("W");
  c.setFont({"DejaVu Sans Mono", 10, 204});
  const int h10 = c.textHeight("W");
  EXPECT_GT(h12, 40); // 12 pt at 300 dpi is 50 px before the font's leading
  EXPECT_NEAR(h10, h12 * 10.0 / 12.0, 1.0);
  // Setting the cell to the measured height changes nothing.
  c.setFontCellHeight(h10);
  EXPECT_EQ(c.textHeight("W"), h10);
  c.setFontCellHeight(2 * h10);
  EXPECT_NEAR(c.textHeight("W"), 2 * h10, 1.0);
  // A NUL ends the text; bytes that are not UTF-8 are drawn as replacement characters.
  using namespace std::string_view_literals;
  EXPECT_EQ(c.textWidth("ab\0cd"sv), c.textWidth("ab"));
  EXPECT_EQ(c.textWidth("a\xff"sv), c.textWidth("a\uFFFD"));
  for (const auto& k : test::kIllFormedUtf8) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(c.textWidth(k.bytes), c.textWidth(automation::utf16ToUtf8(k.utf16)));
  }
  job->abort();
}

TEST_F(Printing, LinesOfPlainCharactersDrawWhereTheirShapedLayoutWould) {
  // Each line is drawn twice: as it stands, and with a zero-width space at its end, which has
  // the line shaped by pango as a whole. Both must put every glyph in the same place.
  const std::string zwsp = "\u200B";
  // Between them the lines hold mixed scripts and punctuation, tabs, a private-use character the
  // font is expected to lack, and a run of 159 characters that is too long for the page.
  const std::vector<std::string> lines = {
      "0001 Товар на строке чека    12,00",
      "Магазин «Ромашка» Latin & №5 Ёё",
      "tab\there\tand\tthere",
      "missing \uE000 glyph",
      "Overflow " + std::string(150, 'X'),
  };
  // Plain and shaped versions alternate, so line i is drawn at 2 * i and its shaped twin at 2 * i
  // + 1; the row comparison below relies on that.
  std::vector<std::string> drawn;
  for (const auto& line : lines) {
    drawn.push_back(line);
    drawn.push_back(line + zwsp);
  }
  const std::string queue = printServer().queueForCurrentTest();
  auto job = drawLines(queue, drawn, {"DejaVu Sans Mono", 10, 204});
  Canvas& c = job.canvas();
  const int line_height = c.textHeight("W");
  // The font is monospaced, so one letter's width is the cell of every character.
  const int cell = c.textWidth("W");
  EXPECT_EQ(c.textWidth("a\tb"), 3 * cell); // a tab is one blank cell
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(c.textWidth(line), c.textWidth(line + zwsp));
    EXPECT_EQ(c.textHeight(line), c.textHeight(line + zwsp));
  }
  const PrintedJob done = submitted(job);

  std::vector<std::vector<test::PdfWord>> rows;
  // Below any position on the page, so the first word opens a row and rows.back() is valid from
  // then on.
  double last_y = -1;
  for (auto word : test::pdfWords(done.document)) {
    // A step down of more than one point starts a new row; words on the same line differ by less.
    if (word.y_min > last_y + 1) rows.emplace_back();
    last_y = word.y_min;
    // The marker is taken out so that both versions compare as equal text. A word that was nothing
    // but the marker ends up empty and is left out.
    if (const auto at = word.text.find(zwsp); at != std::string::npos)
      word.text.erase(at, zwsp.size());
    if (!word.text.empty()) rows.back().push_back(word);
  }
  // Has to stop the test on a mismatch, since the loop below indexes rows by the number of lines.
  ASSERT_EQ(rows.size(), drawn.size());
  const double pt_per_px = 72.0 / 300;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const auto& plain = rows[2 * i];
    const auto& shaped = rows[2 * i + 1];
    ASSERT_EQ(plain.size(), shaped.size());
    for (std::size_t w = 0; w < plain.size(); ++w) {
      EXPECT_EQ(plain[w].text, shaped[w].text);
      EXPECT_NEAR(plain[w].x_min, shaped[w].x_min, 0.01);
      EXPECT_NEAR(plain[w].x_max, shaped[w].x_max, 0.01);
      // The shaped twin is drawn directly beneath its plain line, so one line height is the
      // expected offset and not an error.
      EXPECT_NEAR(shaped[w].y_min - plain[w].y_min, line_height * pt_per_px, 0.01);
    }
  }
  // Every character in its own cell: the first line's words start on cell boundaries (as near
  // as the PDF's thousandths of an em give them).
  ASSERT_GE(rows[0].size(), 2u);
  // "0001 " takes five cells, so the second word starts five cells after the first.
  EXPECT_NEAR(rows[0][1].x_min - rows[0][0].x_min, 5 * cell * pt_per_px, 0.05);
}

// However long a line, it is laid out only as far as it can show: its start prints, its width is
// measured without overflowing, and the page holds no more of it than reaches the rectangle.
TEST_F(Printing, LineOfAnyLengthPrintsItsStart) {
  std::string surrogates;
  for (int i = 0; i < 1'000'000; ++i)
    surrogates += "\uFFFD"; // what lone surrogates arrive as
  const std::string wide(140'000, 'W');
  const std::vector<std::string> lines{
      "Start" + wide,
      "Start" + wide + "\u10D0", // a script of its own: shaped by pango
      "Start" + wide + "\uE000", // no font has it
      surrogates,
  };
  const std::string queue = printServer().queueForCurrentTest();
  auto job = drawLines(queue, lines, {"DejaVu Sans Mono", 10, 204});
  Canvas& c = job.canvas();
  for (const std::string& line : lines)
    EXPECT_GT(c.textWidth(line), c.pageWidth());
  const PrintedJob done = submitted(job);
  const auto words = test::pdfWords(done.document);
  ASSERT_EQ(words.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(words[i].text.starts_with("Start")) << words[i].text.substr(0, 20);
    EXPECT_LT(words[i].text.size(), 1000u);
  }
  EXPECT_TRUE(words[3].text.starts_with("\uFFFD\uFFFD"));
  EXPECT_LT(words[3].text.size(), 3000u);
}

TEST_F(Printing, UnknownFontFallsBackToMonospace) {
  const std::string queue = printServer().queueForCurrentTest();
  auto job = drawLines(queue, {"fallback"}, {"No Such Font Family", 10, 204});
  const PrintedJob done = submitted(job);
  // Looks for part of a name, because which monospaced font stands in depends on the machine.
  EXPECT_NE(test::pdfFonts(done.document).find("Mono"), std::string::npos)
      << test::pdfFonts(done.document);
  EXPECT_NE(test::pdfText(done.document).find("fallback"), std::string::npos);
}

TEST_F(Printing, NewPagesCopiesAndOrientation) {
  const std::string queue = printServer().queueForCurrentTest();
  auto job = drawLines(queue, {"first page"}, {"DejaVu Sans Mono", 10, 204},
                       {"Чек", 2, Orientation::Landscape});
  ASSERT_TRUE(job.newPage().ok());
  // Drawn without setting a font again, straight after the page break.
  job.canvas().drawText({10, 10, 2000, 100}, "second page");
  EXPECT_EQ(job.pageCount(), 2);
  const PrintedJob done = submitted(job);
  EXPECT_EQ(done.copies, 2);
  // Copies travel as a job attribute: two pages at two copies still make a document of two pages,
  // not four.
  EXPECT_EQ(test::pdfInfoField(done.document, "Pages"), "2");
  EXPECT_EQ(test::pdfInfoField(done.document, "Page size"), "841.92 x 595.2 pts (A4)");
  const auto words = test::pdfWords(done.document);
  // Two words on each page, so words[2] is the first one on the second page.
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].page, 1);
  EXPECT_EQ(words[2].page, 2);
  EXPECT_EQ(words[2].text, "second");
}

TEST_F(Printing, AbortedJobLeavesNoOutput) {
  const std::string queue = printServer().queueForCurrentTest();
  {
    auto job = drawLines(queue, {"never printed"}, {"DejaVu Sans Mono", 10, 204});
    job.abort();
    // After an abort there is nothing left to submit, so end() must fail rather than send an empty
    // document.
    EXPECT_FALSE(job.end().ok());
  }
  {
    // Dropped without end(): the same as abort.
    auto job = drawLines(queue, {"never printed either"}, {"DejaVu Sans Mono", 10, 204});
  }
  // The queue belongs to this test alone, so a job found here could only come from one of the two
  // above.
  EXPECT_TRUE(printServer().jobs(queue).empty());
}

TEST_F(Printing, TextIsClippedToItsRectangle) {
  const std::string queue = printServer().queueForCurrentTest();
  auto job = PrintJob::begin(queue, {"clip"});
  ASSERT_TRUE(job.ok());
  Canvas& c = job->canvas();
  c.setFont({"DejaVu Sans Mono", 10, 204});
  const int h = c.textHeight("W");
  // A cell one character wide, centred: "W" fits, the rest of "WWWW" is cut on both sides.
  const int w = c.textWidth("W");
  EXPECT_EQ(c.textWidth("WWWW"), 4 * w);
  // Nine letters centred on a cell one letter wide: the middle one fits and four on either side
  // must be cut off.
  c.drawText({300, 300, 300 + w, 300 + h}, "WWWWWWWWW", HAlign::Center);
  const PrintedJob done = submitted(job.value());
  // Rasterise the cell's surroundings at the job's resolution: ink inside the cell only.
  const auto pgm = test::runCommand("pdftoppm -r 300 -gray -aa no -aaVector no -x 200 -y 280 "
                                    "-W 300 -H 100 -singlefile " +
                                    test::shellQuote(done.document));
  ASSERT_EQ(pgm.status, 0);
  // Binary greymap header: format, width and height, highest value. After it comes one byte per
  // pixel, row by row, hence the 300 * 100 in the size check.
  const std::string header = "P5\n300 100\n255\n";
  ASSERT_EQ(pgm.out.compare(0, header.size(), header), 0);
  ASSERT_EQ(pgm.out.size(), header.size() + 300 * 100);
  int inked_inside = 0;
  int inked_outside = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x) {
      // Smoothing is turned off for the rasteriser, so edge pixels do not spread grey into
      // neighbouring columns. The cast matters where char is signed: white, 255, would read as -1
      // and count as dark.
      const bool dark = static_cast<unsigned char>(pgm.out[header.size() + y * 300 + x]) < 128;
      // The cropped picture starts at 200, 280 on the page, so the cell drawn at 300, 300 appears
      // at column 100, row 20.
      const bool inside = x >= 100 && x < 100 + w && y >= 20 && y < 20 + h;
      (inside ? inked_inside : inked_outside) += dark ? 1 : 0;
    }
  }
  // Without this a blank page would pass the test for ink outside the cell.
  EXPECT_GT(inked_inside, 0);
  EXPECT_EQ(inked_outside, 0);
}

} // namespace
} // namespace plu::platform::printing

// Glyph-cell output of port commands on the private print server, and the shared line splitting.
#include "src/transport/CupsOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/printing/print_job.h"
#include "support/page_geometry.h"
#include "support/print_server.h"
#include "support/sent_jobs.h"

namespace plu {
namespace {

namespace printing = platform::printing;
using test::printServer;

// One pixel is 0.24 points, so a cell 50 pixels wide takes 12 points in the PDF.
constexpr double kPtPerPx = 72.0 / 300; // the test queues report no resolution: 300 dpi

platform::io::ByteView bytes(std::string_view s) {
  return platform::io::asBytes(s);
}

using Geometry = test::PageGeometry;
Geometry measure(const std::string& queue, const std::string& font, int size,
                 const std::string& ch) {
  return test::measurePage(queue, font, size, ch);
}

// Each test prints to its own queue. The job recorder needs the queue's name, which is not known
// before SetUp, so it sits in an optional and is built there, after queue_ is set.
class GlyphCells : public ::testing::Test {
protected:
  void SetUp() override {
    queue_ = printServer().queueForCurrentTest();
    sent_.emplace(printServer(), queue_);
  }

  [[nodiscard]] std::vector<test::PrintedJob> jobs() const { return sent_->jobs(); }

  // Prints Data and returns the one job the queue received.
  test::PrintedJob print(std::string_view data, std::string_view font = "DejaVu Sans;12") {
    // The count check below admits one job per test, so tests that print in a loop call
    // PrintGlyphCells themselves and read the newest job with sent_->last().
    int32_t last_error = 0;
    EXPECT_TRUE(PrintGlyphCells(queue_, font, bytes(data), last_error));
    EXPECT_EQ(last_error, 0);
    EXPECT_EQ(jobs().size(), 1u);
    return sent_->last();
  }

  // Left and right ends of the ink of each line, by the line's top in points.
  static std::map<int, std::pair<double, double>> lineExtents(const std::string& pdf) {
    std::map<int, std::pair<double, double>> lines;
    for (const auto& w : test::pdfWords(pdf)) {
      // Tops are rounded to whole points so that words of one line share a key: 39.9 and 40.1 both
      // become 40. The first word of a line sets its ends and later ones widen them. The map's
      // order then gives the lines from top to bottom, and a line without ink has no entry.
      const int key = static_cast<int>(std::lround(w.y_min));
      auto [it, added] = lines.try_emplace(key, w.x_min, w.x_max);
      if (!added) {
        it->second.first = std::min(it->second.first, w.x_min);
        it->second.second = std::max(it->second.second, w.x_max);
      }
    }
    return lines;
  }

  std::string queue_;
  std::optional<test::SentJobs> sent_;
};

// CR LF counts as one break, but LF CR as two, which leaves an empty line between them. A break at
// the end opens no further line, so "a\r\n" is one line. Text stops at the first NUL, and the sv
// suffix keeps the NUL and what follows it inside the test's view.
TEST(PrintLines, SplitAtEveryKindOfBreak) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  } const cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"ab\0cd\r\nef"sv, {"ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(SplitPrintLines(c.text), c.lines);
  }
}

TEST_F(GlyphCells, MissingPrinterPrintsNothingAndStopsTheJob) {
  // An empty name is refused in the same way as an unknown one; it does not fall back to some
  // default printer.
  for (std::string_view name : {"", "NoSuchGlyphPrinter"}) {
    SCOPED_TRACE(std::string(name));
    int32_t last_error = 0;
    EXPECT_FALSE(PrintGlyphCells(name, "DejaVu Sans;12", bytes("abc"), last_error));
    EXPECT_EQ(last_error, 1011);
  }
}

TEST_F(GlyphCells, NothingPrintableAbortsWith1001) {
  int32_t last_error = 0;
  // ESC and BEL would be blank cells beside a letter, but here nothing else is left besides the
  // line break. The call fails with 1001 and the queue receives no job at all, not even an empty
  // page.
  EXPECT_FALSE(PrintGlyphCells(queue_, "DejaVu Sans;12", bytes("\x1b\x07\r\n"), last_error));
  EXPECT_EQ(last_error, 1001);
  EXPECT_TRUE(jobs().empty());
}

TEST_F(GlyphCells, PrinterNameIgnoresCase) {
  std::string upper = queue_;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  int32_t last_error = 0;
  EXPECT_TRUE(PrintGlyphCells(upper, "DejaVu Sans;12", bytes("x"), last_error));
  EXPECT_EQ(last_error, 0);
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(GlyphCells, TextEndsAtNulAndCellsTakeTheWidestCharacter) {
  // 250 is CP1251 "ъ"; it and "2" stand after the NUL yet still widen the cells.
  using namespace std::string_view_literals;
  // The literal is in two pieces because "\02" would be read as a single octal escape instead of a
  // NUL and the digit 2. ESC takes the first cell as a blank, which puts "p" in the second.
  const auto job = print("\x1bp\0"
                         "2\xfa"sv);
  EXPECT_EQ(job.title, kGlyphCellsJobTitle);
  EXPECT_EQ(test::pdfInfoField(job.document, "Pages"), "1");
  const auto words = test::pdfWords(job.document);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back().text.back(), 'p');
  EXPECT_EQ(test::pdfText(job.document).find('2'), std::string::npos);

  // The same three characters as in the data, here in UTF-8 for measuring. The widest one sets the
  // cell for the whole job, including those that are not printed.
  int widest = 0;
  for (const char* ch : {"p", "2", "ъ"}) {
    widest = std::max(widest, measure(queue_, "DejaVu Sans", 12, ch).char_width);
  }
  const Geometry p = measure(queue_, "DejaVu Sans", 12, "p");
  // "p" is centred in the second cell.
  const double centre = (words.back().x_max + words.back().x_min) / 2;
  // The middle of the second cell lies one and a half cells from the margin. With a margin of 50
  // pixels and cells of 40 that is 110 pixels, or 26.4 points.
  EXPECT_NEAR(centre, (p.margin + widest * 1.5) * kPtPerPx, 1.0);
}

TEST_F(GlyphCells, EveryCharacterTakesOneCellOfTheWidestWidth) {
  const auto job = print("iiii\r\nWWWW\ni");
  const Geometry i = measure(queue_, "DejaVu Sans", 12, "i");
  const Geometry w = measure(queue_, "DejaVu Sans", 12, "W");
  const auto lines = lineExtents(job.document);
  ASSERT_EQ(lines.size(), 3u);
  auto it = lines.begin();
  // The map runs from top to bottom, so the iterator yields the "i" line, the "W" line and the
  // lone "i" in the order they were printed.
  const auto [i_left, i_right] = (it++)->second;
  const auto [w_left, w_right] = (it++)->second;
  const auto [lone_left, lone_right] = it->second;
  // Centred in W-wide cells: four "i" span three cells and one "i".
  EXPECT_NEAR(i_right - i_left, (3 * w.char_width + i.char_width) * kPtPerPx, 1.5);
  EXPECT_NEAR(w_left, w.margin * kPtPerPx, 1.5);
  // Both lines begin with an "i" in the first cell, so their left ends agree however many
  // characters follow.
  EXPECT_NEAR(lone_left, i_left, 0.1);
  EXPECT_NEAR((lone_left + lone_right) / 2, (w_left + w.char_width * kPtPerPx / 2), 1.0);
  // One line height apart.
  EXPECT_NEAR(std::next(lines.begin())->first - lines.begin()->first, w.line_height * kPtPerPx,
              1.0);
}

TEST_F(GlyphCells, ControlCharacterIsABlankCell) {
  // The pieces keep the hex escapes apart from the letters: "\x07b" in one literal would be the
  // single character 0x7B, since b is a hex digit.
  const auto job = print("a\x07"
                         "b\x1b"
                         "c\x01");
  const auto words = test::pdfWords(job.document);
  ASSERT_EQ(words.size(), 3u) << test::pdfText(job.document);
  int widest = 0;
  for (const char* ch : {"a", "b", "c"})
    widest = std::max(widest, measure(queue_, "DejaVu Sans", 12, ch).char_width);
  const int margin = measure(queue_, "DejaVu Sans", 12, "a").margin;
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(words[i].text, std::string(1, static_cast<char>('a' + i)));
    // Letters stand in cells 0, 2 and 4 with a blank after each, so letter i has its centre at 2i
    // + 0.5 cells: "c" lies 4.5 cells from the margin.
    EXPECT_NEAR((words[i].x_min + words[i].x_max) / 2, (margin + widest * (2 * i + 0.5)) * kPtPerPx,
                1.0);
  }
}

TEST_F(GlyphCells, LongLineIsCutAtTheLastWholeCell) {
  const Geometry g = measure(queue_, "DejaVu Sans Mono", 12, "W");
  ASSERT_GT(g.char_width, 0);
  const auto job = print(std::string(300, 'W'), "DejaVu Sans Mono");
  // The grid holds page width div cell width cells from the margin on, so its last cells run
  // off the paper; nothing wraps to a second line.
  const auto lines = lineExtents(job.document);
  ASSERT_EQ(lines.size(), 1u);
  const std::string text = test::pdfText(job.document);
  const auto printed = std::count(text.begin(), text.end(), 'W');
  // The cell count ignores the margin, while on_paper takes it off first. For a page 2480 pixels
  // wide, a margin of 50 and cells of 30, these are 82 and 81. Extracted text may or may not
  // include a glyph that crosses the edge, so the test accepts the whole range between them.
  const int cells = g.width / g.char_width;
  const int on_paper = (g.width - g.margin) / g.char_width;
  EXPECT_GE(printed, on_paper);
  EXPECT_LE(printed, cells);
  EXPECT_LT(printed, 300);
}

TEST_F(GlyphCells, LastLineAtTheBottomLimitStartsAnEmptyPage) {
  const Geometry g = measure(queue_, "DejaVu Sans Mono", 12, "W");
  // With a height of 3300 pixels, margins of 50 and lines of 50, 64 lines fit. Then 63 lines give
  // one page, while 64 already give two, the second one empty, and 65 fill its first line.
  const int per_page = (g.height - 2 * g.margin) / g.line_height;
  struct Case {
    int lines;
    const char* pages;
  } const cases[] = {{per_page - 1, "1"}, {per_page, "2"}, {per_page + 1, "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string data;
    // The break that ends each line adds no line of its own, so the data holds exactly c.lines
    // lines.
    for (int n = 0; n < c.lines; ++n)
      data += "x\r\n";
    int32_t last_error = 0;
    ASSERT_TRUE(PrintGlyphCells(queue_, "DejaVu Sans Mono", bytes(data), last_error));
    EXPECT_EQ(test::pdfInfoField(sent_->last().document, "Pages"), c.pages);
  }
}

TEST_F(GlyphCells, FontSizeFromTheSecondWordElseTwelve) {
  struct Case {
    const char* font;
    int size;
  } const cases[] = {
      {"DejaVu Sans Mono;10", 10},
      {"DejaVu Sans Mono", 12},
      {"DejaVu Sans Mono;x", 12},
      {"DejaVu Sans Mono;0", 12},
      {"DejaVu Sans Mono;;8", 8}, // a run of separators is one
      // Outside 1..1000 points: the default.
      {"DejaVu Sans Mono;2147483647", 12},
      {"DejaVu Sans Mono;-5", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    int32_t last_error = 0;
    // Two lines are printed because the distance between their tops is one line height, which
    // shows the size that was really used.
    ASSERT_TRUE(PrintGlyphCells(queue_, c.font, bytes("W\r\nW"), last_error));
    const auto done = sent_->last();
    // The space after the name rules out longer font names such as DejaVuSansMono-Bold.
    EXPECT_NE(test::pdfFonts(done.document).find("DejaVuSansMono "), std::string::npos);
    const auto words = test::pdfWords(done.document);
    ASSERT_EQ(words.size(), 2u);
    const Geometry g = measure(queue_, "DejaVu Sans Mono", c.size, "W");
    EXPECT_NEAR(words[1].y_min - words[0].y_min, g.line_height * kPtPerPx, 0.1);
  }
}

} // namespace
} // namespace plu

// The module printing through plu-host on the private print server: the receipt tables that
// print nothing, the three-part print, the examples' template on two devices, and the demo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "module_host.h"
#include "support/sent_jobs.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using loader::Json;

// Runs scripts on the module and checks three things: each block's answer, the jobs that reached
// the private print server and the drawer bytes in a file. Blocks count from 1, so the answer to
// the line that add() numbered n is out[n - 1]; addPrinter adds three lines, which makes out[2]
// the switching on of a first printer. Printed rows are rebuilt from the PDF's word boxes and
// compared with rows composed here. Widths are counted in characters, by skipping UTF-8
// continuation bytes, because Cyrillic letters take two bytes each.
size_t Characters(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
std::string Spaces(size_t n) {
  return std::string(n, ' ');
}
// `left` at the start and `right` ending at column `width`.
std::string Spread(std::string_view left, std::string_view right, size_t width) {
  // Both texts together must fit into the width, as the subtraction is unsigned. At width 32 the
  // receipt number's 10 characters and the date's 16 leave 6 blanks between them.
  return std::string(left) + Spaces(width - Characters(left) - Characters(right)) +
         std::string(right);
}
std::string Centred(std::string_view text, size_t width) {
  // An odd remainder rounds down: the shop's 17 characters at width 32 leave 15, so 7 blanks go in
  // front. None are added behind, since the rows read back have no trailing blanks.
  return Spaces((width - Characters(text)) / 2) + std::string(text);
}

// The examples' receipt with the examples' data at a row width, as pdftotext lays it out
// (trailing blanks dropped).
std::vector<std::string> ExpectedReceipt(size_t width) {
  // For "91,00" the sum column is 6 blanks and 5 characters; with the 15 characters of the price
  // part that makes 26, so at width 32 the row starts with 6 blanks.
  auto item = [width](std::string_view price, std::string_view sum) {
    // The sum column is 11 wide; the line before it ends right next to it.
    return Spread("", std::string(price) + Spaces(11 - Characters(sum)) + std::string(sum), width);
  };
  // The empty string is the row without words before the closing line; PrintedLines gives the same
  // for a row it skips.
  return {Centred("Магазин «Ромашка»", width),
          Spread("Чек № 1042", "15.06.2025 16:30", width),
          "Кассир: Иванова А. С.",
          std::string(width, '='),
          "Хлеб пшеничный формовой 500 г",
          item("2,000 x 45,50 =", "91,00"),
          "Молоко 3,2% 1 л",
          item("1,000 x 89,90 =", "89,90"),
          "Яблоки Гренни Смит, весовые",
          item("1,256 x 159,00 =", "199,70"),
          std::string(width, '-'),
          Spread("ИТОГ", "=380,60", width),
          Spread("Наличными", "=500,00", width),
          Spread("Сдача", "=119,40", width),
          "",
          Centred("Спасибо за покупку!", width)};
}

// The text rows of a printed PDF, trailing blanks dropped. The font is monospaced, so each word's
// column and row follow from its box; pdftotext's own layout guesses the gaps.
std::vector<std::string> PrintedLines(const std::string& pdf) {
  const std::vector<PdfWord> words = pdfWords(pdf);
  if (words.empty()) return {};
  // The longest word gives the best measure of a cell, because a rounding error in its box is
  // shared among the most characters.
  const PdfWord* longest = &words[0];
  double left = words[0].x_min, top = words[0].y_min;
  for (const PdfWord& w : words) {
    if (Characters(w.text) > Characters(longest->text)) longest = &w;
    left = std::min(left, w.x_min);
    top = std::min(top, w.y_min);
  }
  const double cell = (longest->x_max - longest->x_min) / Characters(longest->text);
  // The row pitch is the smallest step down from the top row; steps up to half a cell count as the
  // same row. With a cell of 6 and offsets 0, 0.2, 12 and 24 it is 12. The second row must
  // therefore hold a word: were it blank, the pitch would come out double.
  double pitch = 0;
  for (const PdfWord& w : words)
    if (const double d = w.y_min - top; d > cell / 2 && (pitch == 0 || d < pitch)) pitch = d;
  std::vector<std::string> rows;
  for (const PdfWord& w : words) {
    // Without a pitch all words stand in one row, and dividing by zero is avoided.
    const auto row = static_cast<size_t>(pitch > 0 ? std::lround((w.y_min - top) / pitch) : 0);
    // Columns count from the leftmost word of the page, so an indent shows only if some other row
    // starts further left.
    const auto column = static_cast<size_t>(std::lround((w.x_min - left) / cell));
    // Rows passed over here stay empty strings, which is how blank lines appear in the result.
    if (rows.size() <= row) rows.resize(row + 1);
    const size_t have = Characters(rows[row]);
    // Pads up to the word's column; words that rounding brings together still get one blank,
    // except at the start of a row. Text is only appended, so the words of a row have to come from
    // left to right.
    rows[row] += Spaces(column > have ? column - have : (have ? 1 : 0)) + w.text;
  }
  return rows;
}

// A file that cannot be opened reads as empty, which ExamplePrintLine then reports as a script
// without a document.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kTemplate = PLU_SOURCE_DIR "/examples/receipt-template.xml";

// The document-data call of the examples' script, as it stands there.
std::string ExamplePrintLine() {
  std::istringstream in(ReadFile(PLU_SOURCE_DIR "/examples/receipt-demo.txt"));
  // The blank that ends the prefix keeps out methods whose longer names begin the same way.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("call ПечатьДокументаПоШаблону ")) return line;
  ADD_FAILURE() << "the examples' script prints no document";
  return {};
}

// Each test gets its own fixture object, so it may change the font, the beep or the drawer file in
// printer_ without touching the next test.
class ModulePrinting : public ::testing::Test {
protected:
  void SetUp() override { printer_.queue = printServer().queueForCurrentTest(); }

  // Must stay declared before printer_, whose initializer asks it for the drawer file's path.
  TempDir dir_;
  PrinterSettings printer_{"Касса", "", dir_.file("drawer.bin"), 32};
};

// A table object of the script: its rows set one by one from value words.
int AddTable(Script& script, int rows, int cols, const std::vector<std::string>& row_values) {
  const int table =
      script.add("call СоздатьПараметры i:" + std::to_string(rows) + " i:" + std::to_string(cols));
  // Each entry holds the value words of a whole row, parted by blanks, one for each column.
  for (size_t r = 0; r < row_values.size(); ++r)
    script.add("invoke $" + std::to_string(table) + " SetRowValues i:" + std::to_string(r) + " " +
               row_values[r]);
  // The number of the block that created the table, not of the last row set: later lines refer to
  // the object by it.
  return table;
}

std::string Ref(int block) {
  return "$" + std::to_string(block);
}

TEST_F(ModulePrinting, ReceiptTablesAreCheckedAndNothingIsPrinted) {
  // Rows 0..17 of the receipt header: integer, integer, number, number, text, number, text,
  // number, integer ×4, text, integer ×3, text, text.
  const std::vector<std::string> header{"i:1", "i:2",  "d:3.5", "i:4",  "s:a", "d:5.5",
                                        "s:b", "cy:6", "i:7",   "i:8",  "i:9", "i:10",
                                        "s:c", "i:11", "i:12",  "i:13", "s:d", "s:e"};
  struct Case {
    const char* what;
    int header_rows;
    int code;
  } const cases[] = {{"well typed", 18, 0}, {"a header of 17 rows", 17, 20028}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SentJobs sent(printServer(), printer_.queue);
    Script script;
    script.addPrinter(printer_, 1);
    // With 17 rows only the last text is missing, so the refusal comes from the row count and not
    // from a wrong type.
    std::vector<std::string> rows(header.begin(), header.begin() + c.header_rows);
    const int v0 = AddTable(script, c.header_rows, 1, rows);
    const int v1 =
        AddTable(script, 1, 11, {"i:1 i:2 s:Товар s:шт d:1.5 d:10 d:15 s:0 d:0 d:15 s:1"});
    const int v2 = AddTable(script, 1, 4, {"i:0 s:Наличные d:15 s:"});
    // The receipt is itself a table: one row whose three cells are the header, the goods and the
    // payments.
    const int receipt = AddTable(script, 1, 3, {Ref(v0) + " " + Ref(v1) + " " + Ref(v2)});
    const int call = script.add("call ПробитьЧек " + Ref(receipt));
    const auto out = RunModule(script.text());
    ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
    ExpectAnswer(out[2], 0, "");
    ExpectAnswer(out[call - 1], c.code, c.code ? "Неопределенная ошибка" : "");
    // This holds for the well typed receipt as well: it is answered with 0, yet neither a job nor
    // a drawer code goes out.
    EXPECT_TRUE(sent.jobs().empty());
    EXPECT_EQ(dir_.read("drawer.bin"), "");
  }
}

TEST_F(ModulePrinting, ThreeTextsPrintOneReceiptThenTheDrawerCode) {
  SentJobs sent(printServer(), printer_.queue);
  Script script;
  script.addPrinter(printer_, 1);
  // The first text has a line break inside, so three texts make four printed rows.
  const int three = AddTable(script, 3, 1, {"s:Первая\\nчасть", "s:Вторая", "s:Третья"});
  const int print = script.add("call Напечатать " + Ref(three));
  const int two = AddTable(script, 2, 1, {"s:Одна", "s:Другая"});
  // A table of two rows is refused; the single job and single drawer code found below show that it
  // sent nothing.
  const int refused = script.add("call Напечатать " + Ref(two));
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  ExpectAnswer(out[print - 1], 0, "");
  ExpectAnswer(out[refused - 1], 4, "Неверный тип параметра");

  const PrintedJob job = sent.last();
  EXPECT_EQ(sent.jobs().size(), 1u);
  EXPECT_EQ(job.title, "Чек");
  EXPECT_EQ(PrintedLines(job.document),
            (std::vector<std::string>{"Первая", "часть", "Вторая", "Третья"}));
  EXPECT_EQ(dir_.read("drawer.bin"), kDrawerCode);
}

TEST_F(ModulePrinting, TemplateLoadedThroughOneDevicePrintsOnEveryDevice) {
  // Queue, width and drawer file all differ from the first device's, so output that went to the
  // wrong device would show.
  PrinterSettings wide{"Широкий", printer_.queue + "_2", dir_.file("drawer2.bin"), 40};
  printServer().addQueue(wide.queue);
  SentJobs sent(printServer(), printer_.queue);
  SentJobs sent_wide(printServer(), wide.queue);

  Script script;
  script.addPrinter(printer_, 1);
  script.addPrinter(wide, 2);
  // Printing before any template is loaded is refused with 6. The second device is the selected
  // one here, as addPrinter selects what it adds.
  const int before = script.add("call ПечатьДокументаПоШаблону json:[1]");
  script.add("set НомерУстройства i:1");
  // The template is loaded while device 1 is selected and is not loaded again for device 2. The
  // second argument goes by reference and brings back an array of a code and the template's
  // description.
  const int load = script.add("call ЗагрузитьШаблон s:" + kTemplate + " ref:empty");
  const int first = script.add(ExamplePrintLine());
  // Has to be asked before the other device is selected, since the text belongs to the device that
  // has just printed.
  const int description = script.add("call ОписаниеОшибки i:6");
  script.add("set НомерУстройства i:2");
  const int second = script.add(ExamplePrintLine());
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));

  ExpectAnswer(out[before - 1], 6, "Шаблон не найден");
  ExpectAnswer(out[load - 1], 0, "");
  const Json& loaded = out[load - 1]["args"][1];
  ASSERT_EQ(loaded["type"].string(), "ARRAY");
  EXPECT_EQ(loaded["value"][0].dump(), R"({"type":"I4","value":0})");
  EXPECT_EQ(TextOf(loaded["value"][1]), "Кассовый чек продажи");
  EXPECT_EQ(TextOf(out[load - 1]["args"][0]), kTemplate);
  ExpectAnswer(out[first - 1], 0, "");
  // After a print the device's text for 6 is the template's description.
  EXPECT_EQ(TextOf(out[description - 1]["result"]), "Кассовый чек продажи");
  ExpectAnswer(out[second - 1], 0, "");

  struct Case {
    const SentJobs& jobs;
    const char* drawer;
    size_t width;
  } const cases[] = {{sent, "drawer.bin", 32}, {sent_wide, "drawer2.bin", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const PrintedJob job = c.jobs.last();
    EXPECT_EQ(c.jobs.jobs().size(), 1u);
    EXPECT_EQ(job.title, "Чек");
    EXPECT_EQ(PrintedLines(job.document), ExpectedReceipt(c.width));
    EXPECT_EQ(dir_.read(c.drawer), kDrawerCode);
  }
}

// The printer gets a character beyond the 16-bit range as one "?", and the row keeps its width.
TEST_F(ModulePrinting, TemplateCountsACharacterOutsideTheCodePageAsOneCell) {
  SentJobs sent(printServer(), printer_.queue);
  std::string print = ExamplePrintLine();
  // The commas are part of the match, so 1042 is found only as a whole value; the replacement
  // brings its own commas and the quotes of a text.
  const size_t number = print.find(",1042,");
  ASSERT_NE(number, std::string::npos);
  print.replace(number, 6, ",\"😀12345678\",");
  Script script;
  script.addPrinter(printer_, 1);
  script.add("call ЗагрузитьШаблон s:" + kTemplate + " ref:empty");
  const int call = script.add(print);
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  ExpectAnswer(out[call - 1], 0, "");
  const std::vector<std::string> lines = PrintedLines(sent.last().document);
  ASSERT_GT(lines.size(), 2u);
  // The row is exactly full: 15 characters, one blank and the date's 16 make 32. A character
  // counted as two cells would leave no room for the blank.
  EXPECT_EQ(lines[1], Spread("Чек № ?12345678", "15.06.2025 16:30", 32));
  // The next line following directly shows that the row above did not wrap.
  EXPECT_EQ(lines[2], "Кассир: Иванова А. С.");
}

TEST_F(ModulePrinting, FailedDrawerJobGivesSixWithItsText) {
  // The folder "missing" is not created, so the file cannot be opened. Switching the printer on
  // still answers 0; the failure appears only when the drawer is opened.
  printer_.drawer_file = dir_.file("missing/drawer.bin");
  Script script;
  script.addPrinter(printer_, 1);
  const int open = script.add("call ОткрытьДенежныйЯщик i:0");
  const int text = script.add("call ОписаниеОшибки i:6");
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  ExpectAnswer(out[2], 0, "");
  const std::string description = out[open - 1]["description"].string();
  EXPECT_EQ(out[open - 1]["code"].integer(), 6);
  EXPECT_TRUE(description.starts_with("Ошибка открытия ящика. ")) << description;
  // The reason after the prefix is not compared word for word, only required to be there.
  EXPECT_GT(description.size(), std::string_view("Ошибка открытия ящика. ").size());
  EXPECT_EQ(TextOf(out[text - 1]["result"]), description);
  EXPECT_EQ(out[open - 1]["args"][0].dump(), R"({"type":"I4","value":0})");
}

TEST_F(ModulePrinting, TabIsOneBlankAndAnUnusableFontSizeIsTwelve) {
  struct Case {
    const char* font;
    int size; // the size the lines are set in
  } const cases[] = {{"DejaVu Sans Mono;12", 12},
                     {"DejaVu Sans Mono;2147483647", 12},
                     {"DejaVu Sans Mono;-5", 12},
                     {"DejaVu Sans Mono;9", 9}};
  // Set by the first case and the measure for all later ones, so a case of size 12 has to come
  // first.
  double pitch_at_12 = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    printer_.font = c.font;
    SentJobs sent(printServer(), printer_.queue);
    Script script;
    script.addPrinter(printer_, 1);
    const int print = script.add("call Печать s:Слово\\tдругое\\r\\nВторая");
    const int end = script.add("call ВыполнитьПечать");
    const auto out = RunModule(script.text());
    ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
    ExpectAnswer(out[print - 1], 0, "");
    ExpectAnswer(out[end - 1], 0, "");
    const PrintedJob job = sent.last();
    EXPECT_EQ(PrintedLines(job.document), (std::vector<std::string>{"Слово другое", "Вторая"}));
    const std::vector<PdfWord> words = pdfWords(job.document);
    ASSERT_EQ(words.size(), 3u);
    // The first line has two words, so words[2] starts the second line and the difference is one
    // line's height.
    const double pitch = words[2].y_min - words[0].y_min;
    if (c.size == 12 && pitch_at_12 == 0) pitch_at_12 = pitch;
    // Line height grows with the font size: size 9 must give three quarters of the height measured
    // at 12.
    EXPECT_NEAR(pitch, pitch_at_12 * c.size / 12, 0.5);
  }
}

// A control character, or one that no font shows, is one blank cell: the rest of its line prints
// where it would without it.
TEST_F(ModulePrinting, OddCharacterIsOneBlankCell) {
  SentJobs sent(printServer(), printer_.queue);
  Script script;
  script.addPrinter(printer_, 1);
  std::vector<int> calls;
  // The control characters go into the script as raw bytes; only blanks are escaped.
  for (const char* line : {"abc\adef", "\x1b@hello\\sworld", "Итого\f", "mno\\s漢字\\spqr"})
    calls.push_back(script.add(std::string("call Печать s:") + line));
  calls.push_back(script.add("call ВыполнитьПечать"));
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  for (int call : calls)
    ExpectAnswer(out[call - 1], 0, "");
  // The escape character leaves a blank at the start of its row, visible because other rows begin
  // at column 0. The form feed's blank is at the end and drops out. Two ideographs and the blanks
  // around them make the four between "mno" and "pqr".
  EXPECT_EQ(PrintedLines(sent.last().document),
            (std::vector<std::string>{"abc def", " @hello world", "Итого", "mno    pqr"}));
}

// A line without a break, however long, prints its start.
TEST_F(ModulePrinting, LineWithoutBreakPrintsItsStart) {
  const std::string line = "Начало" + std::string(140'000, 'W');
  struct Case {
    const char* method;
    const char* more;
  } const cases[] = {{"ПередатьВУстройство", ""}, {"ПередатьВУстройствоРасш", " i:1"}};
  // The second method takes one more argument; both must treat the long line alike.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    SentJobs sent(printServer(), printer_.queue);
    Script script;
    script.addPrinter(printer_, 1);
    const int sent_at = script.add("call " + std::string(c.method) + " s:" + line + c.more);
    const auto out = RunModule(script.text());
    ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
    ExpectAnswer(out[sent_at - 1], 0, "");
    const std::vector<PdfWord> words = pdfWords(sent.last().document);
    // Exactly one word means that the rest of the line is not carried over to further rows.
    ASSERT_EQ(words.size(), 1u);
    EXPECT_TRUE(words[0].text.starts_with("НачалоWWW")) << words[0].text.substr(0, 40);
  }
}

// Codes are decimal: a hexadecimal word makes the whole code not valid, so nothing is sent.
TEST_F(ModulePrinting, HexadecimalDrawerCodeSendsNothing) {
  // The words beside the hexadecimal one are valid decimal codes, so an empty drawer file shows
  // that the valid part is not sent alone. The call itself still answers 0.
  printer_.beep = "27+$70+0";
  Script script;
  script.addPrinter(printer_, 1);
  const int open = script.add("call ОткрытьДенежныйЯщик i:0");
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  ExpectAnswer(out[2], 0, "");
  ExpectAnswer(out[open - 1], 0, "");
  EXPECT_EQ(dir_.read("drawer.bin"), "");
}

// The demo's host part as the main job runs it after building: the examples' script on the
// built module, leaving the receipt's PDF and the drawer bytes in the folder it names.
TEST_F(ModulePrinting, DemoPrintsTheSampleReceiptAndOpensTheDrawer) {
  const std::string module(PLU_MODULE);
  // The demo is given the folder of the module under test, so with --no-build it uses that same
  // build.
  const std::string build = module.substr(0, module.rfind('/'));
  TempDir run_dir;
  // The settings are variables set for this one command, and every path is quoted for the shell.
  // Error output joins the normal output, so a failure message shows both.
  const std::string command = "PLU_BUILD_DIR=" + shellQuote(build) +
                              " PLU_DEMO_DIR=" + shellQuote(run_dir.path()) +
                              " PLU_DEMO_QUEUE=" + shellQuote(printer_.queue) +
                              " PLU_PRINT_DIR=" + shellQuote(printServer().folder()) + " " +
                              shellQuote(PLU_SOURCE_DIR "/scripts/demo") + " --no-build 2>&1";
  // Twice: a second run starts afresh.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // Made anew for each run, so that the count of one job below is per run.
    SentJobs sent(printServer(), printer_.queue);
    const CommandOutput demo = runCommand(command);
    ASSERT_EQ(demo.status, 0) << demo.out;
    const PrintedJob job = sent.last();
    EXPECT_EQ(sent.jobs().size(), 1u);
    EXPECT_EQ(PrintedLines(job.document), ExpectedReceipt(32));
    // The PDF left in the demo's folder must show the same receipt as the job the server received.
    EXPECT_EQ(PrintedLines(run_dir.file("receipt.pdf")), ExpectedReceipt(32));
    EXPECT_NE(demo.out.find("printed PDF:  " + run_dir.file("receipt.pdf")), std::string::npos)
        << demo.out;
    EXPECT_NE(demo.out.find("drawer bytes: " + run_dir.file("drawer.bin") +
                            " (27 112 0 50 50 27 112 0 50 50)"),
              std::string::npos)
        << demo.out;
    // The code is there twice, ten bytes in all. After the second run it must still be ten: twenty
    // would mean that the first run's file was added to.
    EXPECT_EQ(run_dir.read("drawer.bin"), std::string(kDrawerCode) + std::string(kDrawerCode));
  }
}

} // namespace
} // namespace plu::test

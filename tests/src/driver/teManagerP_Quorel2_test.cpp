// The receipt printer device against the private print server, with the drawer code going to a
// real text file through the device's port manager.
#include "src/driver/teManagerP_Quorel2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/printing/print_job.h"
#include "src/base/kvErrors.h"
#include "src/registry/teDevicesList.h"
#include "src/transport/CupsOutput.h"
#include "support/page_geometry.h"
#include "support/print_server.h"
#include "support/sent_jobs.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::PrintedJob;
using test::printServer;

// Sends receipts from a real device to a print queue and reads the resulting PDF back as words
// with positions, so that text, line pitch and page breaks are checked as printed. The drawer code
// normally goes through a port into a file, which lets a test tell a printed page from an opened
// drawer. The fixture takes a device from its own list, sets the parameters and only then switches
// it on, because switching on already needs a printer that exists. Tests may change parameters on
// the running device afterwards; the next call works with the new values.
constexpr double kPtPerPx = 72.0 / 300; // the test queues report no resolution: 300 dpi
using namespace std::string_view_literals;
// These are the bytes 27, 112, 0, 50, 50 that configure() writes as decimal text. The sv suffix
// keeps the full length; a plain C string would end at the zero after two bytes.
constexpr std::string_view kBell = "\x1b\x70\x00\x32\x32"sv;

// A device list of the tests' own: the printer device class, a base model that defines one
// parameter under both names, and the printer texts the device asks for.
class TestPrinterList : public TDevicesList {
public:
  TestPrinterList()
      : TDevicesList([](TDevicesList& list) { return new TManagerP_Quorel2(&list); }) {
    Models->RegisterBaseModel(
        MakeBaseModelDescriptor("Тестовый принтер", "TestPrinter", "Принтер"));
    const TPropInfoStruct defs[] = {
        {"ДлинаСтроки", "MaxReceiptRowLength", "Длина строки", "Integer", 0, "40", "", nullptr},
        {"ШиринаЛенты", "PaperWidth", "Ширина ленты", "Integer", 0, "80", "", nullptr},
    };
    AddPropertyDefs(defs);
  }
  // Code 6 has no text of its own here, so a detailed text for it in the tests must come from the
  // device.
  [[nodiscard]] std::string GetErrorText(int32_t code) const override {
    if (code == 0) return "Операция выполнена успешно";
    return code == 3 ? "Устройство не обнаружено" : "Неопределенная ошибка";
  }
};

// The lines of a PDF: the words of each, by the line's top in points, top to bottom.
std::map<double, std::string> pdfLines(const std::string& pdf) {
  std::map<double, std::string> lines;
  for (const auto& w : test::pdfWords(pdf)) {
    // Rounding to a tenth of a point lets words of one line share a key despite tiny differences.
    // The page offset keeps later pages below earlier ones: a word at 50.04 on page 2 gets the key
    // 10050.0.
    const double top = std::round(w.y_min * 10) / 10 + (w.page - 1) * 10000;
    std::string& line = lines[top];
    line += (line.empty() ? "" : " ") + w.text;
  }
  return lines;
}

class PrinterDevice : public ::testing::Test {
protected:
  void SetUp() override {
    queue_ = printServer().queueForCurrentTest();
    sent_.emplace(printServer(), queue_);
    // The cast holds because the list's factory creates nothing but this device class.
    device_ = static_cast<TManagerP_Quorel2*>(list_.NewDevice());
    configure(*device_, dir_.file("drawer.bin"));
    // Must come after configure(): with an empty or unknown printer name the device stays closed
    // with code 3. The fatal check then keeps the test body from running on a closed device.
    device_->SwitchOn();
    ASSERT_TRUE(device_->GetOpened());
  }

  void configure(TManagerP_Quorel2& device, const std::string& drawer_file) const {
    device.SetParamText("WinPrinter", queue_);
    device.SetParamText("WinPrinterFont", "DejaVu Sans Mono;10");
    // With 5 the drawer code is written to the file in FileName; a later test uses 4 to send it to
    // the printer instead.
    device.SetParamText("InterfaceType", "5");
    device.SetParamText("FileName", drawer_file);
    // With 0 no preset applies, so the drawer code comes from ESCBeep.
    device.SetParamText("ModelPrinter", "0");
    device.SetParamText("ESCBeep", "27+112+0+50+50");
  }

  [[nodiscard]] std::vector<PrintedJob> jobs() const { return sent_->jobs(); }
  [[nodiscard]] PrintedJob lastJob() const { return sent_->last(); }

  [[nodiscard]] std::string drawer() const { return dir_.read("drawer.bin"); }

  // The height is in printer pixels; callers multiply it by kPtPerPx to compare it with PDF
  // positions, which are in points.
  [[nodiscard]] int lineHeight(const std::string& font, int size) const {
    return test::measurePage(queue_, font, size).line_height;
  }

  // Members are destroyed in reverse order, so the list goes before the temporary directory, which
  // still exists while the list is torn down.
  std::string queue_;
  std::optional<test::SentJobs> sent_;
  test::TempDir dir_;
  TestPrinterList list_;
  TManagerP_Quorel2* device_ = nullptr;
};

TEST_F(PrinterDevice, BufferedLinesPrintAsOneReceiptThenTheDrawerOpens) {
  EXPECT_EQ(device_->AddLine("Первая строка & далее"), 0);
  EXPECT_EQ(device_->AddLine(""), 0);
  EXPECT_EQ(device_->AddLine("Третья"), 0);
  EXPECT_EQ(device_->EndPrint(), 0);
  EXPECT_TRUE(device_->PrintBuffer.empty());

  ASSERT_EQ(jobs().size(), 1u);
  const PrintedJob job = lastJob();
  EXPECT_EQ(job.title, "Чек");
  EXPECT_EQ(test::pdfInfoField(job.document, "Pages"), "1");
  const auto lines = pdfLines(job.document);
  // Three entries give two lines here, because pdfLines() knows a line only by its words and the
  // empty entry has none.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.begin()->second, "Первая строка & далее");
  EXPECT_EQ(std::next(lines.begin())->second, "Третья");
  // The empty entry keeps its place: the third line is two line heights below the first.
  const int lh = lineHeight("DejaVu Sans Mono", 10);
  // With a line height of 50 pixels, for example, the distance would be 2 * 50 * 0.24 = 24 points.
  // The tolerance absorbs the rounding of the tops to tenths.
  EXPECT_NEAR(std::next(lines.begin())->first - lines.begin()->first, 2 * lh * kPtPerPx, 0.2);
  EXPECT_EQ(drawer(), kBell);
}

TEST_F(PrinterDevice, SendToDevicePrintsAtOnceAndLeavesTheBuffer) {
  ASSERT_EQ(device_->AddLine("В буфере"), 0);
  EXPECT_EQ(device_->SendToDevice("Сразу\r\nпечать", 7), 0);
  ASSERT_EQ(jobs().size(), 1u);
  const auto lines = pdfLines(lastJob().document);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.begin()->second, "Сразу");
  EXPECT_EQ(drawer(), "");
  // The line added before the direct print is still waiting, and the EndPrint() below prints it as
  // a job of its own, this time followed by the drawer code.
  ASSERT_EQ(device_->PrintBuffer.size(), 1u);

  EXPECT_EQ(device_->EndPrint(), 0);
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(pdfLines(lastJob().document).begin()->second, "В буфере");
  EXPECT_EQ(drawer(), kBell);
}

TEST_F(PrinterDevice, EmptyBufferPrintsABlankPageAndSendsTheCode) {
  ASSERT_EQ(device_->BeginPrint(), 0);
  EXPECT_EQ(device_->EndPrint(), 0);
  const PrintedJob job = lastJob();
  EXPECT_EQ(test::pdfInfoField(job.document, "Pages"), "1");
  // One page without words shows that an empty receipt is still a real job, not a skipped one.
  EXPECT_TRUE(test::pdfWords(job.document).empty());
  EXPECT_EQ(drawer(), kBell);
}

TEST_F(PrinterDevice, ThreePartsBreakAtBackslashNInTheOuterPartsOnly) {
  // This line must not appear in the output: printing the three parts discards whatever was
  // buffered.
  ASSERT_EQ(device_->AddLine("dropped"), 0);
  // Either letter case of the n breaks the outer parts.
  EXPECT_EQ(device_->PrintThreeParts("a\\Nb", "c\\nd\re", "f\\ng"), 0);
  EXPECT_TRUE(device_->PrintBuffer.empty());
  std::vector<std::string> printed;
  for (const auto& [top, text] : pdfLines(lastJob().document))
    printed.push_back(text);
  // The header splits at its backslash and N into "a" and "b", and the footer likewise into "f"
  // and "g". The body keeps backslash and n as plain text, but its real carriage return still
  // breaks, giving "c\nd" and "e".
  EXPECT_EQ(printed, (std::vector<std::string>{"a", "b", "c\\nd", "e", "f", "g"}));
  EXPECT_EQ(drawer(), kBell);
}

// Only CR directly followed by LF counts as a pair. So LF CR is two breaks, and CR CR LF LF is
// three: a lone CR, a pair and a lone LF. A backslash followed by the letter n is ordinary text
// and stays.
TEST(NormalizeLineBreaks, EveryBreakBecomesOneCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"a\r\nb", "a\r\nb"},     {"a\rb", "a\r\nb"},           {"a\nb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"}, {"\r\r\n\n", "\r\n\r\n\r\n"}, {"a\\nb", "a\\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TManagerP_Quorel2::NormalizeLineBreaks(c.in), c.out);
  }
}

// The parameter is a font name, then a semicolon and a size. The size counts only if everything
// after the first semicolon is a positive whole number; "10;", "abc", "0", "-4" or no size at all
// fall back to 12, while the font name is still used.
TEST_F(PrinterDevice, FontSizeSetsTheLinePitch) {
  struct Case {
    const char* font;
    int size;
  } const cases[] = {
      {"DejaVu Sans Mono;10", 10},  {"DejaVu Sans Mono", 12},   {"DejaVu Sans Mono;abc", 12},
      {"DejaVu Sans Mono;10;", 12}, {"DejaVu Sans Mono;0", 12}, {"DejaVu Sans Mono;-4", 12},
  };
  std::map<int, double> pitch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    device_->SetParamText("WinPrinterFont", c.font);
    ASSERT_EQ(device_->SendToDevice("one\ntwo", 0), 0);
    const PrintedJob job = lastJob();
    // The trailing space ends the font name, so a variant with a longer name, such as a bold one,
    // would not match.
    EXPECT_NE(test::pdfFonts(job.document).find("DejaVuSansMono "), std::string::npos);
    const auto lines = pdfLines(job.document);
    ASSERT_EQ(lines.size(), 2u);
    const double step = std::next(lines.begin())->first - lines.begin()->first;
    EXPECT_NEAR(step, lineHeight("DejaVu Sans Mono", c.size) * kPtPerPx, 0.2);
    pitch[c.size] = step;
  }
  // Compares the measured pitches with each other, without the helper's line height. The ratio
  // should be near 0.833, with some room because line heights are whole pixels.
  EXPECT_NEAR(pitch[10] / pitch[12], 10.0 / 12.0, 0.03);
}

TEST_F(PrinterDevice, LongTextBreaksIntoPagesAtTheLineCount) {
  const test::PageGeometry g = test::measurePage(queue_, "DejaVu Sans Mono", 10);
  // The margin is taken off at both top and bottom, and the division drops a partial line. With a
  // height of 3000, a margin of 100 and lines of 50 this gives 2800 / 50 = 56.
  const int per_page = (g.height - 2 * g.margin) / g.line_height;
  struct Case {
    int lines;
    const char* pages;
  } const cases[] = {
      {per_page - 1, "1"},
      {per_page, "2"}, // the last line leaves no room: a blank page follows
      {2 * per_page + 1, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // Every line ends with a break, the last one included. That final break is what opens a new
    // page when the text fills a page exactly.
    std::string text;
    for (int n = 1; n <= c.lines; ++n)
      text += "Строка " + std::to_string(n) + "\r\n";
    ASSERT_EQ(device_->SendToDevice(text, 0), 0);
    const PrintedJob done = lastJob();
    EXPECT_EQ(test::pdfInfoField(done.document, "Pages"), c.pages);
    const auto words = test::pdfWords(done.document);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back().text, std::to_string(c.lines));
    EXPECT_EQ(words.back().page, (c.lines - 1) / per_page + 1);
  }
}

TEST_F(PrinterDevice, MissingPrinterDoesNotSwitchOn) {
  // A second device, because the fixture's own one is already switched on.
  auto* other = static_cast<TManagerP_Quorel2*>(list_.NewDevice());
  configure(*other, dir_.file("other.bin"));
  for (const char* name : {"NoSuchReceiptPrinter", ""}) {
    SCOPED_TRACE(name);
    other->SetParamText("WinPrinter", name);
    other->SwitchOn();
    EXPECT_FALSE(other->GetOpened());
    EXPECT_EQ(other->LastError, 3);
  }
  // The printer's name is found without regard to case.
  std::string upper = queue_;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  other->SetParamText("WinPrinter", upper);
  // The same device opens after its failed attempts, so a failure does not block a later try.
  other->SwitchOn();
  EXPECT_TRUE(other->GetOpened());
}

TEST_F(PrinterDevice, SwitchedOffPrintsNothingAndKeepsTheBuffer) {
  // Buffered while the device is still on, to show that none of the refused calls below, not even
  // cancelling, removes it.
  ASSERT_EQ(device_->AddLine("kept"), 0);
  device_->SwitchOff();
  ASSERT_FALSE(device_->GetOpened());
  EXPECT_EQ(device_->SendToDevice("x", 0), 3);
  EXPECT_EQ(device_->AddLine("x"), 3);
  EXPECT_EQ(device_->BeginPrint(), 3);
  EXPECT_EQ(device_->CancelPrint(), 3);
  EXPECT_EQ(device_->EndPrint(), 3);
  EXPECT_EQ(device_->PrintThreeParts("a", "b", "c"), 3);
  EXPECT_EQ(device_->OpenCashDrawer(0), 3);
  EXPECT_EQ(device_->LastError, 3);
  EXPECT_EQ(device_->PrintBuffer, std::vector<std::string>{"kept"});
  EXPECT_TRUE(jobs().empty());
  // The file does not even exist, so neither switching on nor a refused drawer call writes to the
  // port.
  EXPECT_FALSE(dir_.exists("drawer.bin"));
}

TEST_F(PrinterDevice, JobThatCannotPrintEmptiesTheBufferAndKeepsTheDrawerShut) {
  ASSERT_EQ(device_->AddLine("failed"), 0);
  // The device stays switched on, so the calls get past the check for an open device and fail at
  // the job itself. The code is 3 as well, but here the buffer is emptied, whereas a switched-off
  // device keeps it.
  device_->SetParamText("WinPrinter", "PrinterRemovedMeanwhile");
  EXPECT_EQ(device_->EndPrint(), 3);
  EXPECT_TRUE(device_->PrintBuffer.empty());
  ASSERT_EQ(device_->AddLine("failed too"), 0);
  EXPECT_EQ(device_->PrintThreeParts("a", "b", "c"), 3);
  EXPECT_TRUE(device_->PrintBuffer.empty());
  // The drawer code follows only a job that was printed, so two failed receipts send nothing.
  EXPECT_EQ(drawer(), "");

  std::string text;
  // The device test prints a page too, so it fails for the same reason and hands back the text for
  // code 3.
  EXPECT_FALSE(device_->DeviceTest(text));
  EXPECT_EQ(text, "Устройство не обнаружено");

  // The next receipt carries nothing of the failed ones.
  device_->SetParamText("WinPrinter", queue_);
  ASSERT_EQ(device_->AddLine("next"), 0);
  EXPECT_EQ(device_->EndPrint(), 0);
  std::vector<std::string> printed;
  for (const auto& [top, line] : pdfLines(lastJob().document))
    printed.push_back(line);
  EXPECT_EQ(printed, std::vector<std::string>{"next"});
  EXPECT_EQ(drawer(), kBell);
}

TEST_F(PrinterDevice, DeviceTestPrintsMakerModelAndVersion) {
  std::string text;
  EXPECT_TRUE(device_->DeviceTest(text));
  EXPECT_EQ(text, "Операция выполнена успешно");
  std::vector<std::string> printed;
  for (const auto& [top, line] : pdfLines(lastJob().document))
    printed.push_back(line);
  // Fatal, because the three lines are read by index right after it.
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0], device_->Info.Developer);
  EXPECT_EQ(printed[1], "Тестовый принтер");
  EXPECT_EQ(printed[2], FormatVersion(device_->Info));
  // The test page ends like a receipt, with the drawer code.
  EXPECT_EQ(drawer(), kBell);
}

TEST_F(PrinterDevice, ControlCodeFromThePresetElseTheSettings) {
  // Models 1, 6, 10 and 18 bring their own code and ignore ESCBeep; 0, 19, -1 and an empty model
  // take it from there. ESCBeep holds decimal numbers joined by plus signs, each cut to one byte:
  // 300 becomes 300 - 256 = 44, or 0x2c. One part that is no number, as in "27+x+50", empties the
  // whole code, and so does a missing parameter.
  struct Case {
    const char* model;
    const char* beep; // "ESCBeep"; nullptr leaves it out
    std::string_view sent;
  } const cases[] = {
      {"0", "27+112+0+50+50", kBell},
      {"", "27+112+0+50+50", kBell},
      {"1", "7", "\x1b\x70\x00\x32\x32\x1b\x70\x01\x32\x32"sv},
      {"6", "7", "\x10\x14\x01\x00\x02\x10\x14\x01\x01\x02"sv},
      {"10", "", "\x07\x19"},
      {"18", "", "\x1b\x28\x37\x33"},
      {"19", "7+25", "\x07\x19"},
      {"-1", "27+300", "\x1b\x2c"},
      {"0", "27+x+50", ""},
      {"0", nullptr, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " / " + (c.beep ? c.beep : "absent"));
    auto* device = static_cast<TManagerP_Quorel2*>(list_.NewDevice());
    // Each case writes to a file of its own, so the bytes of one device cannot mix with those of
    // another.
    const std::string file = "drawer" + std::to_string(++n) + ".bin";
    configure(*device, dir_.file(file));
    device->SetParamText("ModelPrinter", c.model);
    if (c.beep) {
      device->SetParamText("ESCBeep", c.beep);
    } else {
      // Taken out after configure() has set it, because a missing parameter is a different case
      // from an empty one.
      device->Params.Delete(device->Params.FindPropItem("ESCBeep")->Index());
    }
    device->SwitchOn();
    ASSERT_TRUE(device->GetOpened());
    EXPECT_EQ(device->GetEscCodes().Beep, EscCode(c.sent.begin(), c.sent.end()));
    // An empty code counts as success too: the call answers 0 and the file reads back empty.
    EXPECT_EQ(device->OpenCashDrawer(0), 0);
    EXPECT_EQ(dir_.read(file), c.sent);
  }
}

TEST_F(PrinterDevice, ModelPrinterThatIsNoNumberFails) {
  device_->SetParamText("ModelPrinter", "Epson");
  // A model text that is no number raises an exception that reaches the caller instead of becoming
  // a result code, unlike the empty text, which works like 0.
  EXPECT_THROW((void)device_->GetEscCodes(), Exception);
  EXPECT_THROW((void)device_->OpenCashDrawer(0), Exception);
}

TEST_F(PrinterDevice, DrawerThatCannotOpenGivesSixWithItsText) {
  // The directory does not exist, so the port cannot create its file.
  device_->SetParamText("FileName", dir_.file("missing/drawer.bin"));
  EXPECT_EQ(device_->OpenCashDrawer(0), 6);
  // The device answers code 6 with its CustomErrorText; for 3 it goes back to the list's text.
  EXPECT_EQ(device_->GetErrorText(6), "Ошибка открытия ящика. Порт недоступен");
  EXPECT_EQ(device_->CustomErrorText, "Ошибка открытия ящика. Порт недоступен");
  EXPECT_EQ(device_->GetErrorText(3), "Устройство не обнаружено");
  // After a receipt the failed code is not reported.
  EXPECT_EQ(device_->EndPrint("чек"), 0);
}

TEST_F(PrinterDevice, DrawerCodeOnTheWindowsPrinterIsAGlyphCellJob) {
  // With 4 the code becomes a job in the queue, so the test reads it from the PDF and not from the
  // drawer file.
  device_->SetParamText("InterfaceType", "4");
  device_->SetParamText("WinPrinterFont", "DejaVu Sans Mono;12");
  EXPECT_EQ(device_->OpenCashDrawer(0), 0);
  ASSERT_EQ(jobs().size(), 1u);
  const PrintedJob job = lastJob();
  EXPECT_EQ(job.title, kGlyphCellsJobTitle);
  // ESC "p", then the code's NUL ends the text.
  const auto words = test::pdfWords(job.document);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back().text.back(), 'p');
  // The two bytes after the NUL are 50, the character 2, so its absence shows that nothing behind
  // the NUL was printed.
  EXPECT_EQ(test::pdfText(job.document).find('2'), std::string::npos);
}

TEST_F(PrinterDevice, ParameterNamesTranslate) {
  // Differs from the default of 40, so reading 48 under the English name below proves that the
  // lookup was translated.
  device_->SetParamText("ДлинаСтроки", "48");
  struct Case {
    const char* asked;
    const char* read;
  } const cases[] = {
      {"MaxReceiptRowLength", "ДлинаСтроки"},
      {"mAXreceiptROWlength", "ДлинаСтроки"},
      {"MaxSlipRowLength", "ДлинаСтрокиПодкладнойПечати"},
      {"SlipRows", "ЧислоСтрокПодкладнойПечати"},
      {"cutcount", "СтрокПромотки"},
      {"WinPrinter", "WinPrinter"}, // the device has it
      {"NoSuchParameter", "NoSuchParameter"},
  };
  // A name the device has is returned as it stands, a known name it lacks becomes the other name
  // of the pair, and an unknown one comes back unchanged. Letter case does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(device_->TranslateParamName(c.asked), c.read);
  }
  EXPECT_EQ(device_->GetInt("maxreceiptrowlength"), 48);

  // A definition of the base model that the device lacks is read under its other name.
  device_->Params.Delete(device_->Params.FindPropItem("ШиринаЛенты")->Index());
  // With the parameter gone from the device, neither name is found there, so each one translates
  // to its counterpart; the lower-case Cyrillic spelling matches as well.
  EXPECT_EQ(device_->TranslateParamName("PaperWidth"), "ШиринаЛенты");
  EXPECT_EQ(device_->TranslateParamName("шириналенты"), "PaperWidth");
}

TEST_F(PrinterDevice, HooksAnswerAsTheDriverDefines) {
  EXPECT_EQ(device_->Info.Description, kPrinterDisplayName);
  EXPECT_EQ(device_->ShowSettings(), -1);
  device_->CustomErrorText = "подробно";
  EXPECT_EQ(device_->GetErrorText(6), "подробно");
  // The custom text belongs to code 6 alone; 5 still gets the list's general text.
  EXPECT_EQ(device_->GetErrorText(5), "Неопределенная ошибка");
  device_->SwitchOff();
  EXPECT_FALSE(device_->GetOpened());
  // Switching off counts as a success, so it leaves no error code behind.
  EXPECT_EQ(device_->LastError, 0);
}

} // namespace
} // namespace plu

// The receipt printer device: print buffer, print jobs, device hooks and control codes.
#include "src/driver/teManagerP_Quorel2.h"

#include <array>

#include "platform/printing/print_job.h"
#include "platform/text/case.h"
#include "platform/text/convert.h"
#include "src/base/ResultCodes.h"
#include "src/base/kvErrors.h"
#include "src/base/kvUtils.h"
#include "src/driver/uSettingsForms.h"
#include "src/registry/teDevicesList.h"
#include "src/transport/CupsOutput.h"
#include "src/transport/uDeviceItemPort.h"
#include "src/transport/uPortManager4.h"

namespace plu {
namespace {

namespace printing = platform::printing;
namespace text = platform::text;

constexpr std::string_view kJobTitle = "Чек";
constexpr std::string_view kCrLf = "\r\n";
// Upper bound on how many characters after the semicolon are read as the size; a shorter tail is
// taken whole.
constexpr std::size_t kMaxFontSizeText = 255;

struct Alias {
  std::string_view from;
  std::string_view to;
};
// Translation runs one way, from the left name to the right one, ignoring case. These pairs are
// tried before the device's own parameters.
constexpr Alias kAliases[] = {
    {"MaxReceiptRowLength", "ДлинаСтроки"},
    {"MaxSlipRowLength", "ДлинаСтрокиПодкладнойПечати"},
    {"SlipRows", "ЧислоСтрокПодкладнойПечати"},
    {"CutCount", "СтрокПромотки"},
};

// Never returns, so code after a failed check may use the job or page without testing it again.
[[noreturn]] void raisePrintingError(const platform::Error& error) {
  throw Exception("Windows: " + error.message);
}

} // namespace

// The first semicolon splits the text: "Arial;10" gives the name "Arial" and size 10. In "Arial;x"
// the size reads as 0, which UsablePrinterFontSize turns into 12.
ParsedFontText ParseFontText(std::string_view font_text) {
  const auto semicolon = font_text.find(';');
  if (semicolon == std::string_view::npos) return {std::string(font_text), kDefaultPrinterFontSize};
  const int size = text::strToIntDef(font_text.substr(semicolon + 1, kMaxFontSizeText), 0);
  return {std::string(font_text.substr(0, semicolon)), UsablePrinterFontSize(size)};
}

// PortDevice has to be built before PortManager, which is given its raw pointer. Members are
// initialised in the order the class declares them, not in the order written here, so keep that
// declaration order.
TManagerP_Quorel2::TManagerP_Quorel2(TDevicesList* list)
    : TDeviceItem(list), PortDevice(std::make_unique<DeviceItemPort>(*this)),
      PortManager(std::make_unique<TPortManager4>(PortDevice.get())) {
  PortManager->SetCupsOutput(MakeCupsOutput());
}

// Defaulted here and not in the header, because the header only forward-declares PortOwner and
// TPortManager4, and unique_ptr needs the complete types to delete them.
TManagerP_Quorel2::~TManagerP_Quorel2() = default;

// Tries the fixed aliases, then the device's own parameters, then the definitions of model 0. A
// name unknown to all three comes back unchanged.
std::string TManagerP_Quorel2::TranslateParamName(std::string_view name) const {
  for (const Alias& alias : kAliases) {
    if (text::equalsNoCase(name, alias.from)) return std::string(alias.to);
  }
  if (Params.FindPropItem(name)) return std::string(name);
  const TDevicesList* list = GetDevicesList();
  const TModelPluItem* base = list && list->Models ? list->Models->GetItem(0) : nullptr;
  if (const TPropItem* def = base ? base->Params.FindPropItem(name) : nullptr) {
    // A name the device lacks is answered by the definition's other name.
    std::string other =
        text::equalsNoCase(name, def->Def().Name) ? def->Def().EnName : def->Def().Name;
    return other.empty() ? std::string(name) : other;
  }
  return std::string(name);
}

void TManagerP_Quorel2::FillInfo() {
  // The base runs first so that the description set next is the one that stays.
  TDeviceItem::FillInfo();
  Info.Description = kPrinterDisplayName;
}

// The host window needs no disabling here: the dialog is modal to the host's thread.
int32_t TManagerP_Quorel2::ShowSettings() {
  return ShowPrinterSettingsDialog(*this);
}

// Prints a real receipt. It goes through EndPrint, so lines waiting in PrintBuffer are normally
// dropped and the bell code is sent after a successful print. The text is filled on success as
// well as on failure.
bool TManagerP_Quorel2::DeviceTest(std::string& text) {
  text.clear();
  const int32_t code = PrintThreeParts(Info.Developer, Info.ModelName, FormatVersion(Info));
  text = GetErrorText(code);
  return code == 0;
}

bool TManagerP_Quorel2::OpenDevice() {
  // Nothing is held open between jobs; PrintOnWindowsPrinter looks the printer up again for each
  // one.
  return IsPrinterInstalled(GetString("WinPrinter"));
}

bool TManagerP_Quorel2::CloseDevice() {
  (void)PortManager->ClosePort(true);
  return true;
}

std::string TManagerP_Quorel2::GetErrorText(int32_t code) const {
  if (code == kResultDeviceError) return CustomErrorText;
  return TDeviceItem::GetErrorText(code);
}

// Prints at once as a job of its own: PrintBuffer is neither printed nor emptied, and no bell code
// follows.
int32_t TManagerP_Quorel2::SendToDevice(std::string_view text, int32_t) {
  if (const int32_t code = CheckReady()) return code;
  return OutputText(text, false, 0);
}

int32_t TManagerP_Quorel2::AddLine(std::string_view text) {
  if (const int32_t code = CheckReady()) return code;
  // Stored without a line break; EndPrint adds CR LF after each entry.
  PrintBuffer.emplace_back(text);
  return 0;
}

int32_t TManagerP_Quorel2::BeginPrint() {
  if (const int32_t code = CheckReady()) return code;
  // Also drops lines that an earlier EndPrint kept because the print server was out of reach.
  PrintBuffer.clear();
  return 0;
}

// Buffered lines reach the printer only in EndPrint, so emptying the buffer is all a cancellation
// takes.
int32_t TManagerP_Quorel2::CancelPrint() {
  return BeginPrint();
}

// With "A" and "B" buffered and no text, the document is "A\r\nB\r\n". A non-empty text is printed
// in place of the buffer, whose lines are then discarded unprinted.
int32_t TManagerP_Quorel2::EndPrint(std::string_view text, bool) {
  if (const int32_t code = CheckReady()) return code;
  std::string document(text);
  if (document.empty()) {
    for (const std::string& entry : PrintBuffer)
      document.append(entry).append(kCrLf);
  }
  const int32_t result = OutputText(document, true, 0);
  // A print server out of reach never saw the receipt: it stays for the next try, as after an
  // exception inside the job. Otherwise it is emptied whatever the outcome, so the next receipt
  // never carries this one in front of it.
  if (server_unreached_) return result;
  PrintBuffer.clear();
  // A receipt that was not printed opens no drawer.
  if (result != 0) return result;
  // The receipt is already out at this point, so a failed bell code does not change the result.
  if (const PrinterControlCodes codes = GetEscCodes(); !codes.Beep.empty()) {
    (void)sendControlCode(codes.Beep);
  }
  return result;
}

int32_t TManagerP_Quorel2::PrintThreeParts(std::string_view part1, std::string_view part2,
                                           std::string_view part3) {
  if (const int32_t code = CheckReady()) return code;
  auto with_breaks = [](std::string_view part) {
    return ReplaceAll(NormalizeLineBreaks(part), "\\n", kCrLf, false);
  };
  // The two separators keep the document from ever being empty, so EndPrint cannot fall back to
  // the buffer even when all parts are empty. The middle part keeps a literal backslash-n, as in
  // the path "C:\new".
  const std::string document = with_breaks(part1) + std::string(kCrLf) +
                               NormalizeLineBreaks(part2) + std::string(kCrLf) + with_breaks(part3);
  return EndPrint(document);
}

int32_t TManagerP_Quorel2::OutputText(std::string_view text, bool, int32_t) {
  return PrintOnWindowsPrinter(text);
}

int32_t TManagerP_Quorel2::PrintOnWindowsPrinter(std::string_view text) {
  SetDeviceError(0);
  // One request answers whether the printer is installed and how its page is set up.
  auto printer = printing::queryPrinter(GetString("WinPrinter"));
  // Both failures answer 3, so this flag is what lets EndPrint tell an unreachable server from a
  // missing printer. It is set anew on each job, which clears an earlier failure.
  server_unreached_ = !printer && printer.error().code != printing::kQueueNotFound;
  if (!printer) return kResultNoDevice;
  auto job = printing::PrintJob::begin(
      *printer, {std::string(kJobTitle), 1, printing::Orientation::Portrait});
  if (!job) raisePrintingError(job.error());

  printing::Canvas& canvas = job->canvas();
  const int width = canvas.pageWidth();
  const int height = canvas.pageHeight();
  const PageMargins margins = HalfCentimetreMargins(canvas);
  PreparePage(canvas);
  const ParsedFontText font = ParseFontText(GetString("WinPrinterFont"));
  const int line_height = SelectLineFont(canvas, font.Name, font.Size);

  // Holds copies of the lines of the latest job, so they stay valid after the caller's text is
  // gone.
  PrintLines.clear();
  for (std::string_view line : SplitPrintLines(text))
    PrintLines.emplace_back(line);
  int y = margins.top;
  for (const std::string& line : PrintLines) {
    canvas.drawText({margins.left, y, margins.left + width, y + line_height}, line);
    y += line_height;
    // Tests whether another line would still fit, with a bottom margin equal to the top one. With
    // height 1000, margin 50 and line height 100, the ninth line starts at 850 and ends at 950; y
    // is then 950, and 1050 > 950 starts a new page.
    if (y + line_height > height - margins.top) {
      y = margins.top;
      // The job aborts itself when it goes out of scope with the exception.
      if (auto page = job->newPage(); !page) raisePrintingError(page.error());
      PreparePage(canvas);
    }
  }
  if (auto id = job->end(); !id) raisePrintingError(id.error());
  return 0;
}

std::string TManagerP_Quorel2::NormalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the LF of a CR LF pair, which would otherwise count as a second break. LF followed
      // by CR does count as two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.append(kCrLf);
    } else if (text[i] == '\n') {
      out.append(kCrLf);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

PrinterControlCodes TManagerP_Quorel2::GetEscCodes() const {
  std::array<std::string, 6> texts;
  // A matching preset supplies all six codes: one it leaves empty stays empty and is not filled
  // from the settings.
  if (const TPrSetting* preset = FindPrinterPreset(GetInt("ModelPrinter"))) {
    texts = {std::string(preset->Init), std::string(preset->Language),
             std::string(preset->Feed), std::string(preset->Cut),
             std::string(preset->Beep), std::string(preset->Speaker)};
  } else {
    // The order must match the preset branch above and the fields of PrinterControlCodes, since
    // the codes are passed on by position.
    static constexpr std::array<std::string_view, 6> kSettings = {
        "ESCInit", "ESCLanguage", "ESCFeed", "ESCCut", "ESCBeep", "ESCSpeaker"};
    for (std::size_t i = 0; i < texts.size(); ++i)
      texts[i] = GetString(kSettings[i]);
  }
  return {DecodeEscString(texts[0]), DecodeEscString(texts[1]), DecodeEscString(texts[2]),
          DecodeEscString(texts[3]), DecodeEscString(texts[4]), DecodeEscString(texts[5])};
}

int32_t TManagerP_Quorel2::OpenCashDrawer(int32_t) {
  if (const int32_t code = CheckReady()) return code;
  const PrinterControlCodes codes = GetEscCodes();
  // A printer with no such code counts as success, and nothing is sent.
  if (codes.Beep.empty()) return 0;
  const int32_t code = sendControlCode(codes.Beep);
  if (code == 0) return 0;
  // The text must be in place before code 6 is returned, because GetErrorText answers that code
  // with it.
  CustomErrorText = "Ошибка открытия ящика. " + TPortManager4::GetJobErrorText(code);
  return kResultDeviceError;
}

// LastError is read only after ExecuteJob, so it reports this job. Any response bytes are
// discarded. Both callers check first that the code is not empty.
int32_t TManagerP_Quorel2::sendControlCode(const EscCode& code) {
  PortManager->AddCommand(kCmdWrite, static_cast<int32_t>(code.size()), code);
  RawBytes response;
  PortManager->ExecuteJob(response);
  return PortManager->LastError();
}

} // namespace plu

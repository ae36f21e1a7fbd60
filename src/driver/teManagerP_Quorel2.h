// The receipt printer device: buffered and single-text printing on a Windows printer in the
// device's font, the three-part print, the device hooks of the registry, and the bell or
// cash-drawer code sent through the device's own port manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/driver/PrinterPresets.h"
#include "src/registry/teDeviceItem.h"

namespace plu {

// A font text "name;size" as the device prints with it and the font dialog is preset with it:
// without ";" all of it is the name at 12 points; a size that is no positive integer is 12.
struct ParsedFontText {
  std::string Name;
  int Size = 12;
};
[[nodiscard]] ParsedFontText ParseFontText(std::string_view text);

class TDevicesList;
class TPortManager4;
class PortOwner;

// The display name that FillInfo gives the device's description.
inline constexpr std::string_view kPrinterDisplayName = "Чековый принтер (печать через Windows)";

// The six control codes of a printer, in the order the settings name them.
struct PrinterControlCodes {
  EscCode Init;
  EscCode Language;
  EscCode Feed;
  EscCode Cut;
  EscCode Beep;
  EscCode Speaker;
};

class TManagerP_Quorel2 : public TDeviceItem {
public:
  explicit TManagerP_Quorel2(TDevicesList* list);
  ~TManagerP_Quorel2() override;

  // Device hooks.
  [[nodiscard]] std::string TranslateParamName(std::string_view name) const override;
  void FillInfo() override;
  [[nodiscard]] int32_t ShowSettings() override;
  [[nodiscard]] bool DeviceTest(std::string& text) override;
  // True when "WinPrinter" names an installed printer.
  [[nodiscard]] bool OpenDevice() override;
  [[nodiscard]] bool CloseDevice() override;
  // Code 6 is the detailed CustomErrorText; the list gives every other text.
  [[nodiscard]] std::string GetErrorText(int32_t code) const override;

  // Printing. Each answers 3 without doing anything while the device is switched off.
  [[nodiscard]] int32_t SendToDevice(std::string_view text, int32_t n);
  [[nodiscard]] int32_t AddLine(std::string_view text);
  [[nodiscard]] int32_t BeginPrint();
  [[nodiscard]] int32_t CancelPrint();
  // Prints Text, or the buffer when Text is empty, then empties the buffer and sends the bell
  // code. A job that did not print still empties the buffer but sends nothing; a print server
  // that could not be reached or an exception inside the job leaves the buffer as it was.
  [[nodiscard]] int32_t EndPrint(std::string_view text = {}, bool flag = false);
  // "\n" (backslash, n or N) breaks lines in the first and third part only.
  [[nodiscard]] int32_t PrintThreeParts(std::string_view part1, std::string_view part2,
                                        std::string_view part3);
  [[nodiscard]] int32_t OutputText(std::string_view text, bool end_of_job, int32_t reserved);
  // One job titled "Чек": 0, or 3 when the printer is not installed or the print server cannot
  // be reached. A failure of the printing platform once the job has begun aborts it and raises
  // Exception.
  [[nodiscard]] int32_t PrintOnWindowsPrinter(std::string_view text);
  // Every CR LF, lone CR and lone LF becomes one CR LF.
  [[nodiscard]] static std::string NormalizeLineBreaks(std::string_view text);

  // Control codes: the preset of "ModelPrinter" when one has that Id, else the six settings.
  [[nodiscard]] PrinterControlCodes GetEscCodes() const;
  // Sends the bell or cash-drawer code: 0, 3 when switched off, 6 when the job failed (the
  // detailed text is then CustomErrorText).
  [[nodiscard]] int32_t OpenCashDrawer(int32_t value);

  // The face through which the port manager reads this device; declared first, it outlives it.
  std::unique_ptr<PortOwner> PortDevice;
  std::unique_ptr<TPortManager4> PortManager;
  std::vector<std::string> PrintBuffer;
  std::vector<std::string> PrintLines;
  std::string CustomErrorText;

private:
  // Queues the code and runs one port job; the port manager's result of that job.
  int32_t sendControlCode(const EscCode& code);

  // The last print job found no print server to ask about the printer.
  bool server_unreached_ = false;
};

} // namespace plu

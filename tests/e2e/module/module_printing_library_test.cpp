// The built module and its printing library: loading the module maps no print server or
// renderer code, and a module whose folder lacks the library answers every print as when the
// print server cannot be reached, and goes on working.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "module_host.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

// The print server's client, the renderer and what they bring along, as their files begin.
constexpr const char* kPrintingStack[] = {"libcups",       "libcairo",    "libpango",
                                          "libfontconfig", "libharfbuzz", "libgnutls",
                                          "libgssapi",     "libkrb5",     "libplu_printing"};

TEST(ModulePrintingLibrary, TheModuleNeitherLinksNorMapsThePrintingStack) {
  const std::string dynamic = ModuleDynamicSection();
  for (const char* library : kPrintingStack)
    EXPECT_EQ(dynamic.find(library), std::string::npos) << library << "\n" << dynamic;
  for (const std::string& line : MappedAfterFirstCall())
    for (const char* library : kPrintingStack)
      EXPECT_EQ(line.find(library), std::string::npos) << line;
}

// Every way a printer is reached: switching it on, a text, a buffered receipt, the drawer code
// through the spooler, then a call that needs no printer.
Script PrintingScript(const PrinterSettings& printer, const std::string& queue) {
  Script script;
  script.addPrinter(printer, 1);
  const int table = script.add("call СоздатьПараметры i:1 i:1");
  script.add("invoke $" + std::to_string(table) + " SetRowValues i:0 s:Строка");
  script.add("call Напечатать $" + std::to_string(table));
  script.add("call Печать s:Чек");
  script.add("call ВыполнитьПечать");
  script.add("call ОткрытьДенежныйЯщик i:0");
  script.add(std::string("call ДобавитьУстройство s:<Устройство\\sНаименование=\"Ящик\"><Параметры>"
                         "<Параметр\\sИдентификатор=\"WinPrinter\"\\sЗначение=\"") +
             queue +
             "\"/><Параметр\\sИдентификатор=\"InterfaceType\"\\sЗначение=\"4\"/></Параметры>"
             "</Устройство>");
  script.add("set НомерУстройства i:2");
  script.add("call Включить i:1");
  script.add("call ОткрытьДенежныйЯщик i:0");
  script.add("get КоличествоУстройств");
  return script;
}

TEST(ModulePrintingLibrary, WithoutTheLibraryEveryPrintAnswersAsWithNoPrintServer) {
  TempDir dir;
  const std::string module = dir.file("p_quorel2w.plu");
  std::filesystem::copy_file(PLU_MODULE, module);
  ASSERT_FALSE(std::filesystem::exists(dir.file("libplu_printing.so")));
  const std::string queue = printServer().queueForCurrentTest();
  const PrinterSettings printer{"Касса", queue, dir.file("drawer.bin"), 32};
  const Script script = PrintingScript(printer, queue);

  // The server is up: only the missing library keeps the module from it.
  const HostRun without = RunHost(script.text(), {"--lang", "ru"}, module);
  HostRun no_server;
  {
    ScopedEnv server("CUPS_SERVER", dir.file("no-server.sock").c_str());
    no_server = RunHost(script.text(), {"--lang", "ru"}, PLU_MODULE);
  }
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(no_server.status, 0) << no_server.err;
  ASSERT_EQ(without.objects.size(), static_cast<size_t>(script.blocks())) << without.out;
  ASSERT_EQ(no_server.objects.size(), without.objects.size()) << no_server.out;
  for (size_t i = 0; i < without.objects.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(without.objects[i].dump(), no_server.objects[i].dump());
  }
  // The first printer's switching on fails as for a printer that is not there.
  EXPECT_NE(without.objects[2]["code"].integer(), 0) << without.objects[2].dump();
  EXPECT_FALSE(std::filesystem::exists(dir.file("drawer.bin")));
  ExpectAnswer(without.objects.back(), 0, "");
  EXPECT_EQ(without.objects.back()["result"].dump(), R"({"type":"I4","value":2})");
}

} // namespace
} // namespace plu::test

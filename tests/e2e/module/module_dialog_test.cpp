// The settings dialog of the built module under window-system settings that cannot work, and
// the module without its forms library: no setting takes the host down, the dialog answers as
// cancelled and the module goes on working.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "module_host.h"
#include "support/fake_display.h"
#include "support/print_server.h"
#include "support/sent_jobs.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kDeviceId = "{5D9A0C11-0000-4000-8000-000000000001}";

// Every way the host opens a dialog, each answering -1, then a call that must succeed.
Script DialogScript() {
  Script script;
  script.add(std::string("call ДобавитьУстройство s:<Устройство\\sКод=\"") + kDeviceId +
             "\"\\sНаименование=\"Касса\"/>");
  script.add("set НомерУстройства i:1");
  const int settings = script.add("call ПолучитьНастройкиXML i:0 empty");
  script.add("call ShowSettingsDlg");
  script.add("call ДобавитьУстройствоРасш s:<Устройство/>");
  script.add(std::string("call ИзменитьУстройствоРасш s:") + kDeviceId + " $" +
             std::to_string(settings) + ".2");
  script.add("call ОтобразитьФормуНастроек");
  script.add("get КоличествоУстройств");
  return script;
}
constexpr int kDialogs = 4;

void ExpectDialogsCancelled(const HostRun& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.objects.size(), 8u) << run.out << run.err;
  ExpectAnswer(run.objects[2], 0, "");
  for (int dialog = 3; dialog < 3 + kDialogs; ++dialog) {
    SCOPED_TRACE(dialog);
    ExpectAnswer(run.objects[dialog], -1, "Неопределенная ошибка");
  }
  ExpectAnswer(run.objects[7], 0, "");
  EXPECT_EQ(run.objects[7]["result"].dump(), R"({"type":"I4","value":1})");
}

TEST(ModuleDialog, WindowSystemsThatCannotWorkAnswerCancelled) {
  TempDir dir;
  dir.write("fb0", "");
  const FakeUnixSocket no_compositor(dir.file("wayland-0"), true);
  // Display numbers nobody uses: a socket with nobody serving it, and a server that accepts
  // and never replies, on the abstract names the X client library tries first.
  const int dead = UnusedDisplayNumber(99);
  const FakeUnixSocket dead_x("@/tmp/.X11-unix/X" + std::to_string(dead), false);
  std::optional<FakeUnixSocket> dead_x_file;
  if (std::filesystem::is_directory("/tmp/.X11-unix"))
    dead_x_file.emplace("/tmp/.X11-unix/X" + std::to_string(dead), false);
  const int silent = UnusedDisplayNumber(dead + 1);
  const FakeUnixSocket silent_x("@/tmp/.X11-unix/X" + std::to_string(silent), true);
  const SilentTcpServer silent_tcp(6000 + silent + 1);
  ASSERT_TRUE(no_compositor.ok() && dead_x.ok() && silent_x.ok());
  ASSERT_NE(silent_tcp.port(), 0);
  const std::string nobody = "127.0.0.1:" + std::to_string(UnusedTcpPort(6077) - 6000);

  struct Case {
    const char* name;
    std::string qpa;
    std::string display;
  } const cases[] = {
      {"a platform that is not installed", "nosuchplatform", ""},
      {"linuxfb without a frame buffer", "linuxfb", ""},
      {"linuxfb on a file that is none", "linuxfb:fb=" + dir.file("fb0"), ""},
      {"eglfs without a GPU", "eglfs", ""},
      {"wayland with a socket and no compositor", "wayland", ""},
      {"nosuch;xcb without an X server", "nosuch;xcb", ""},
      {"an X socket with no server behind it", "", ":" + std::to_string(dead)},
      {"a TCP display with nobody listening", "", nobody},
      {"an X server that accepts and never replies", "", ":" + std::to_string(silent)},
      {"a TCP X server that never replies", "",
       "127.0.0.1:" + std::to_string(silent_tcp.port() - 6000)},
  };
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv qpa("QT_QPA_PLATFORM", c.qpa.empty() ? nullptr : c.qpa.c_str());
    ScopedEnv display("DISPLAY", c.display.empty() ? nullptr : c.display.c_str());
    const auto start = Clock::now();
    const HostRun run = RunHost(DialogScript().text(), {"--lang", "ru"}, PLU_MODULE);
    // Each dialog within the 2 s a server gets and the 5 s a dialog is given.
    EXPECT_LT(Clock::now() - start, kDialogs * 5s + 10s);
    ExpectDialogsCancelled(run);
  }
}

// The module's libraries as the dynamic linker sees them, and the objects mapped once it is
// loaded and has answered a call.
TEST(ModuleDialog, TheModuleNeitherLinksNorMapsQt) {
  const std::string dynamic = ModuleDynamicSection();
  EXPECT_EQ(dynamic.find("Qt"), std::string::npos) << dynamic;
  for (const std::string& line : MappedAfterFirstCall())
    EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
}

TEST(ModuleDialog, WithoutTheFormsLibraryTheModulePrintsAndTheDialogIsCancelled) {
  TempDir dir;
  const std::string module = dir.file("p_quorel2w.plu");
  std::filesystem::copy_file(PLU_MODULE, module);
  std::filesystem::copy_file(
      std::filesystem::path(PLU_MODULE).replace_filename("libplu_printing.so"),
      dir.file("libplu_printing.so"));
  ASSERT_FALSE(std::filesystem::exists(dir.file("libplu_forms.so")));
  PrinterSettings printer{"Касса", printServer().queueForCurrentTest(), dir.file("drawer.bin"), 32};
  SentJobs sent(printServer(), printer.queue);

  Script script;
  script.addPrinter(printer, 1);
  const int dialog = script.add("call ShowSettingsDlg");
  const int table = script.add("call СоздатьПараметры i:3 i:1");
  for (const char* row : {"i:0 s:Первая", "i:1 s:Вторая", "i:2 s:Третья"})
    script.add("invoke $" + std::to_string(table) + " SetRowValues " + row);
  const int text = script.add("call Напечатать $" + std::to_string(table));
  // A window system that works: only the missing library stops the dialog.
  ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
  const HostRun run = RunHost(script.text(), {"--lang", "ru"}, module);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.objects.size(), static_cast<size_t>(script.blocks())) << run.out << run.err;
  ExpectAnswer(run.objects[2], 0, "");
  ExpectAnswer(run.objects[dialog - 1], -1, "Неопределенная ошибка");
  ExpectAnswer(run.objects[text - 1], 0, "");
  ASSERT_EQ(sent.jobs().size(), 1u);
  EXPECT_NE(pdfText(sent.last().document).find("Третья"), std::string::npos);
}

} // namespace
} // namespace plu::test

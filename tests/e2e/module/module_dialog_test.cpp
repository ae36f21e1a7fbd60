// The settings dialog of the built module in a process of its own: under window-system settings
// and servers that cannot work, killed with its window open, and without its forms library, no
// setting takes the host down, the dialog answers as cancelled and the module goes on working;
// on offscreen Qt its pages write, test and cancel through the module.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "module_host.h"
#include "support/fake_display.h"
#include "support/print_server.h"
#include "support/processes.h"
#include "support/sent_jobs.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kDeviceId = "{5D9A0C11-0000-4000-8000-000000000001}";
// The steps a test has the dialog program take in its window.
constexpr const char* kStepsVariable = "PLU_SETTINGS_DIALOG_STEPS";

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

// A setting the dialog cannot work with, the servers it names, and the run of the dialog script
// under it.
struct Setting {
  const char* name;
  std::string qpa;
  std::string display;
};

TEST(ModuleDialog, SettingsThatCannotWorkAnswerCancelled) {
  TempDir dir;
  dir.write("fb0", "");
  dir.write("offscreen.json", "{\"screens\": [ {\"name\": ");
  const FakeUnixSocket no_compositor(dir.file("wayland-0"), true);
  // Display numbers nobody uses: a socket with nobody serving it, and servers that accept and
  // never reply, on the abstract names the X client library tries first, or on TCP.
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
  // X servers that answer the set-up and then go wrong.
  using Mode = FakeXServer::Mode;
  std::vector<std::unique_ptr<FakeXServer>> servers;
  auto server = [&](bool tcp, Mode mode) {
    const int number =
        UnusedDisplayNumber(silent_tcp.port() - 6000 + 1 + 2 * static_cast<int>(servers.size()));
    servers.push_back(std::make_unique<FakeXServer>(number, tcp, mode));
    EXPECT_TRUE(servers.back()->ok()) << number;
    return servers.back()->display();
  };

  const Setting settings[] = {
      {"a platform that is not installed", "nosuchplatform", ""},
      {"linuxfb without a frame buffer", "linuxfb", ""},
      {"linuxfb on a file that is none", "linuxfb:fb=" + dir.file("fb0"), ""},
      {"eglfs without a GPU", "eglfs", ""},
      {"a platform that shows Vulkan surfaces only", "vkkhrdisplay", ""},
      {"wayland with a socket and no compositor", "wayland", ""},
      {"nosuch;xcb without an X server", "nosuch;xcb", ""},
      {"offscreen with a missing configuration file",
       "offscreen:configfile=" + dir.file("none.json"), ""},
      {"offscreen with a malformed configuration file",
       "offscreen:configfile=" + dir.file("offscreen.json"), ""},
      {"an X socket with no server behind it", "", ":" + std::to_string(dead)},
      {"a TCP display with nobody listening", "", nobody},
      {"an X server that accepts and never replies", "", ":" + std::to_string(silent)},
      {"a TCP X server that never replies", "",
       "127.0.0.1:" + std::to_string(silent_tcp.port() - 6000)},
      {"an X server that stalls after its set-up", "", server(false, Mode::StallAfterSetup)},
      {"a TCP X server that stalls after its set-up", "xcb", server(true, Mode::StallAfterSetup)},
      {"an X server that closes after its set-up", "", server(false, Mode::CloseAfterSetup)},
      {"an X server that sends random bytes", "", server(false, Mode::RandomBytes)},
      {"a TCP X server whose set-up is cut short", "", server(true, Mode::ShortSetup)},
  };
  // Side by side: a dialog that never shows its window takes the whole bound.
  std::vector<std::future<std::pair<HostRun, Clock::duration>>> runs;
  for (const Setting& s : settings) {
    const EnvChanges env{
        {"QT_QPA_PLATFORM", s.qpa.empty() ? std::nullopt : std::optional(s.qpa)},
        {"DISPLAY", s.display.empty() ? std::nullopt : std::optional(s.display)},
        {"XDG_RUNTIME_DIR", dir.path()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"XDG_SESSION_TYPE", std::nullopt},
        {kStepsVariable, std::nullopt},
    };
    runs.push_back(std::async(std::launch::async, [env] {
      const auto start = Clock::now();
      HostRun run = RunHost(DialogScript().text(), {"--lang", "ru"}, PLU_MODULE, {}, env);
      return std::pair(std::move(run), Clock::now() - start);
    }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(settings[i].name);
    const auto [run, took] = runs[i].get();
    // Each dialog within the 10 s its window is given to show, and the rest at once.
    EXPECT_LT(took, kDialogs * 15s);
    ExpectDialogsCancelled(run);
  }
}

// Offscreen Qt reading its configuration from /dev/zero takes memory without end: the program's
// bound ends each dialog long before the 10 s its window is given.
TEST(ModuleDialog, ADialogThatAllocatesWithoutEndIsEndedEarly) {
  const EnvChanges env{{"QT_QPA_PLATFORM", "offscreen:configfile=/dev/zero"},
                       {"DISPLAY", std::nullopt},
                       {kStepsVariable, std::nullopt}};
  const auto start = Clock::now();
  const HostRun run = RunHost(DialogScript().text(), {"--lang", "ru"}, PLU_MODULE, {}, env);
  EXPECT_LT(Clock::now() - start, kDialogs * 5s);
  ExpectDialogsCancelled(run);
}

// A printer device with the dialog in its own process on offscreen Qt, driven by steps in its
// window; what the host then reads of the device.
class OffscreenDialog : public ::testing::Test {
protected:
  struct Outcome {
    HostRun run;
    int dialog = 0;     // the dialog's block
    int row_length = 0; // the block reading the row length
    int settings = 0;   // the block reading the settings document
  };

  Outcome Run(const std::string& steps, bool kill_when_stopped = false) {
    Script script;
    script.addPrinter(printer_, 1);
    Outcome out;
    out.dialog = script.add("call ShowSettingsDlg");
    out.row_length = script.add("get ДлинаСтроки");
    out.settings = script.add("call ПолучитьНастройкиXML i:0 empty");
    const EnvChanges env{
        {"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}, {kStepsVariable, steps}};
    auto run = std::async(std::launch::async, [&] {
      return RunHost(script.text(), {"--lang", "ru"}, PLU_MODULE, {}, env);
    });
    if (kill_when_stopped) KillStoppedDialog();
    out.run = run.get();
    EXPECT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_EQ(out.run.objects.size(), static_cast<size_t>(script.blocks())) << out.run.out;
    return out;
  }

  // The dialog program of the plu-host this test started, once it has stopped itself with its
  // window open, killed from outside.
  static void KillStoppedDialog() {
    const auto start = Clock::now();
    while (Clock::now() - start < 60s) {
      for (const auto& host : ChildProcesses()) {
        for (const auto& child : ChildProcesses(host.pid)) {
          if (child.name.starts_with("plu-settings") && child.state == 'T') {
            ::kill(child.pid, SIGKILL);
            return;
          }
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no stopped dialog program";
  }

  static std::string Param(const Outcome& o, const std::string& name) {
    const std::string xml = o.run.objects.at(o.settings - 1)["args"][1]["xml"].string();
    const std::string key = "Идентификатор=\"" + name + "\" Зна4ение=\"";
    const std::size_t at = xml.find(key);
    if (at == std::string::npos) return "?";
    const std::size_t from = at + key.size();
    return xml.substr(from, xml.find('"', from) - from);
  }

  void SetUp() override { printer_.queue = printServer().queueForCurrentTest(); }

  TempDir dir_;
  PrinterSettings printer_{"Касса", "", dir_.file("drawer.bin"), 32};
};

TEST_F(OffscreenDialog, OkWritesThePagesValuesIntoTheDevice) {
  const std::string queue = printer_.queue;
  printer_.queue = "Снятый с учёта принтер";
  const Outcome o = Run("choose:cbWinPrinter=" + queue + ";type:edRowLength=4a2;click:btnOK");
  ExpectAnswer(o.run.objects.at(o.dialog - 1), 0, "");
  EXPECT_EQ(o.run.objects.at(o.row_length - 1)["result"].dump(), R"({"type":"I4","value":42})");
  EXPECT_EQ(Param(o, "WinPrinter"), queue);
  EXPECT_EQ(Param(o, "WinPrinterFont"), printer_.font);
}

TEST_F(OffscreenDialog, DeviceTestPrintsAPageAndLeavesTheValues) {
  SentJobs sent(printServer(), printer_.queue);
  const Outcome o = Run("type:edRowLength=77;click:btnDeviceTest;click:btnCancel");
  ExpectAnswer(o.run.objects.at(o.dialog - 1), -1, "Неопределенная ошибка");
  EXPECT_EQ(o.run.objects.at(o.row_length - 1)["result"].dump(), R"({"type":"I4","value":32})");
  ASSERT_EQ(sent.jobs().size(), 1u);
  EXPECT_EQ(sent.last().title, "Чек");
  const std::string text = pdfText(sent.last().document);
  EXPECT_NE(text.find(PLU_PROJECT_VERSION), std::string::npos) << text;
}

// Cancelled, or killed with its window open, after "По умолчанию".
TEST_F(OffscreenDialog, EndedWithoutOkAfterDefaultsGivesBackTheOpeningValues) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed);
    const Outcome o =
        Run(killed ? "click:btnSetDefault;stop" : "click:btnSetDefault;click:btnCancel", killed);
    ExpectAnswer(o.run.objects.at(o.dialog - 1), -1, "Неопределенная ошибка");
    EXPECT_EQ(o.run.objects.at(o.row_length - 1)["result"].dump(), R"({"type":"I4","value":32})");
    EXPECT_EQ(Param(o, "WinPrinter"), printer_.queue);
    EXPECT_EQ(Param(o, "WinPrinterFont"), printer_.font);
    EXPECT_EQ(Param(o, "ESCBeep"), printer_.beep);
  }
}

TEST_F(OffscreenDialog, KilledWithItsWindowOpenIsCancelled) {
  const Outcome o = Run("stop", true);
  ExpectAnswer(o.run.objects.at(o.dialog - 1), -1, "Неопределенная ошибка");
  ExpectAnswer(o.run.objects.at(o.row_length - 1), 0, "");
  ExpectAnswer(o.run.objects.at(o.settings - 1), 0, "");
}

// The module's libraries as the dynamic linker sees them, and the objects mapped once it is
// loaded and has answered a call.
TEST(ModuleDialog, TheModuleNeitherLinksNorMapsQt) {
  const std::string dynamic = ModuleDynamicSection();
  EXPECT_EQ(dynamic.find("Qt"), std::string::npos) << dynamic;
  for (const std::string& line : MappedAfterFirstCall())
    EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
}

// This process, a host without Qt, once the module has run a dialog that was closed with OK.
// (The X client libraries that the system's cairo links come with the printing library, which
// opens no display.)
TEST(ModuleDialog, AHostWithoutQtMapsNoQtAfterADialog) {
  using platform::automation::Variant;
  const std::string steps =
      "choose:cbWinPrinter=" + printServer().queueForCurrentTest() + ";click:btnOK";
  ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
  ScopedEnv script(kStepsVariable, steps.c_str());
  auto module = loader::PluginModule::load(PLU_MODULE);
  ASSERT_TRUE(module) << module.error().message;
  const Variant device[] = {Variant::fromText("<Устройство Наименование=\"Касса\"/>")};
  const Variant one[] = {Variant::fromI4(1)};
  auto add = loader::makeRequest("ДобавитьУстройство", Variant::fromI4(1), device);
  auto select = loader::makeRequest("НомерУстройства", Variant::fromI4(3), one);
  auto dialog = loader::makeRequest("ShowSettingsDlg", Variant::fromI4(1), {});
  for (TParams* block : {add.get(), select.get(), dialog.get()}) {
    EXPECT_TRUE((*module)->call(block, nullptr));
    EXPECT_EQ(block->ErrorFlag, 0);
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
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

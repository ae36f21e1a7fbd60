// The built module driven through plu-host: scripts run in Russian, settings documents of
// receipt printers, and the checks of what a call block answered.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/call_block.h"
#include "loader/plugin_module.h"
#include "plu_host_run.h"
#include "support/print_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plu::test {

// The host's view of the module: every block's JSON object, in order.
inline std::vector<loader::Json> RunModule(std::string_view script, const std::string& cwd = {}) {
  // No display: the settings dialog answers as cancelled instead of waiting for a user.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
  HostRun run = RunHost(script, {"--lang", "ru"}, PLU_MODULE, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  return std::move(run.objects);
}

// A receipt printer as the host's settings carry it: its queue, row width and a text file that
// receives the drawer code ESC p 0 50 50.
struct PrinterSettings {
  std::string name = "Принтер";
  std::string queue;
  std::string drawer_file;
  int row_width = 32;
  std::string font = "DejaVu Sans Mono;9";
  std::string beep = "27+112+0+50+50";
};

inline constexpr std::string_view kDrawerCode{"\x1bp\x00\x32\x32", 5}; // ESC p 0 50 50

// Settings of the drawer's port in place of the text file, when there are any.
using PortSettings = std::vector<std::pair<std::string, std::string>>;

inline std::string DeviceXml(const PrinterSettings& s, const PortSettings& port = {}) {
  std::string xml = "<Устройство Наименование=\"" + s.name + "\"><Параметры>";
  auto param = [&xml](std::string_view name, const std::string& value) {
    xml += "<Параметр Идентификатор=\"" + std::string(name) + "\" Значение=\"" + value + "\"/>";
  };
  param("WinPrinter", s.queue);
  param("WinPrinterFont", s.font);
  param("ДлинаСтроки", std::to_string(s.row_width));
  param("ESCBeep", s.beep);
  if (port.empty()) {
    param("InterfaceType", "5");
    param("FileName", s.drawer_file);
  }
  for (const auto& [name, value] : port)
    param(name, value);
  return xml + "</Параметры></Устройство>";
}

// A plu-host script that counts its blocks, so that lines can name earlier ones as $N.
class Script {
public:
  // Adds one line that prints one object; gives its number.
  int add(std::string_view line) {
    text_ += line;
    text_ += '\n';
    return ++blocks_;
  }
  // Adds the device, selects it as number `number` and switches it on.
  void addPrinter(const PrinterSettings& s, int number, const PortSettings& port = {}) {
    std::string escaped;
    for (char c : DeviceXml(s, port))
      escaped += c == ' ' ? std::string("\\s") : std::string(1, c);
    add("call ДобавитьУстройство s:" + escaped);
    add("set НомерУстройства i:" + std::to_string(number));
    add("call Включить i:1");
  }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] int blocks() const { return blocks_; }

private:
  std::string text_;
  int blocks_ = 0;
};

// The module's libraries as the dynamic linker sees them.
inline std::string ModuleDynamicSection() {
  const CommandOutput dynamic = runCommand("readelf -d " + shellQuote(PLU_MODULE));
  EXPECT_EQ(dynamic.status, 0);
  EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos) << dynamic.out;
  return dynamic.out;
}

// The lines of /proc/self/maps of a fresh process of this test program once the module is
// loaded into it and has answered its first call. The tests before this one in this process may
// have mapped anything, so the running test is run again alone in a new process, which loads the
// module and hands its lines back through a file.
inline std::vector<std::string> MappedAfterFirstCall() {
  constexpr const char* kMapsFile = "PLU_TEST_MAPS_FILE";
  if (const char* file = std::getenv(kMapsFile); file != nullptr) {
    auto module = loader::PluginModule::load(PLU_MODULE);
    EXPECT_TRUE(module) << module.error().message;
    if (!module) return {};
    const loader::BlockPtr block =
        loader::makeRequest("КоличествоУстройств", platform::automation::Variant::fromI4(2), {});
    EXPECT_TRUE((*module)->call(block.get(), nullptr));
    EXPECT_EQ(block->ErrorFlag, 0);
    std::ifstream maps("/proc/self/maps");
    std::ofstream out(file);
    out << maps.rdbuf();
    return {};
  }
  const TempDir dir;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const CommandOutput fresh = runCommand(
      std::string(kMapsFile) + "=" + shellQuote(dir.file("maps")) + " " + shellQuote(self) + " " +
      shellQuote(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()) +
      " 2>&1");
  EXPECT_EQ(fresh.status, 0) << fresh.out;
  std::vector<std::string> lines;
  std::ifstream maps(dir.file("maps"));
  for (std::string line; std::getline(maps, line);)
    lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << fresh.out;
  return lines;
}

inline void ExpectAnswer(const loader::Json& block, int code, std::string_view description) {
  EXPECT_EQ(block["ok"].boolean(), code == 0) << block.dump();
  EXPECT_EQ(block["flag"].integer(), code == 0 ? 0 : 1) << block.dump();
  EXPECT_EQ(block["code"].integer(), code) << block.dump();
  EXPECT_EQ(block["description"].string(), description) << block.dump();
}

} // namespace plu::test

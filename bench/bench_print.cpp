// A 40-line receipt printed by template until the print server has accepted the job, against
// `lp` submitting a PDF of the same page to the same queue of the private print server.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_module.h"
#include "bench_ratios.h"
#include "loader/json.h"
#include "loader/value_json.h"

extern char** environ;

namespace plu::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQueue = "PluBench";
constexpr const char* kServerScript = PLU_SOURCE_DIR "/scripts/print-server";

struct Output {
  int status = -1;
  std::string text;
};
Output run(const std::string& command) {
  Output out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
    out.text.append(buf, n);
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Runs a program without a shell, its output thrown away; true when it exited with 0.
bool runQuiet(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The examples' receipt with 15 items: three header lines, a rule, two lines an item, a rule,
// three totals, a blank and the footer make 40 lines.
std::string receiptData() {
  const std::string item_names = R"(["Наименование","Количество","Цена","Сумма"])";
  std::string sections = R"(["Шапка")";
  std::string data =
      R"([{"type":"ARRAY","dims":2,"value":[["Магазин","НомерЧека","Дата","Кассир"],)"
      R"(["Магазин «Ромашка»",1042,{"type":"DATE","value":45823.6875},"Иванова А. С."]]})";
  for (int i = 1; i <= 15; ++i) {
    sections += R"(,"Товар")";
    data += R"(,{"type":"ARRAY","dims":2,"value":[)" + item_names + R"(,["Товар номер )" +
            std::to_string(i) + R"(",2,45.5,91.0]]})";
  }
  sections += R"(,"Итог"])";
  data += R"(,{"type":"ARRAY","dims":2,"value":[["Итого","Наличными","Сдача","Подвал"],)"
          R"([1365.0,1500,135.0,"Спасибо за покупку!"]]}])";
  return R"([{"type":"ARRAY","dims":2,"value":[)" + sections + "," + data + "]}]";
}

// The newest job of the queue, from the server's spool folder: its listing stops at 500 jobs.
int newestJob(const fs::path& spool) {
  int newest = 0;
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(spool, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 2 || name[0] != 'c' ||
        name.find_first_not_of("0123456789", 1) != std::string::npos)
      continue;
    const int id = std::atoi(name.c_str() + 1);
    if (id <= newest) continue;
    std::ifstream control(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(control)),
                            std::istreambuf_iterator<char>());
    if (bytes.find(std::string("/printers/") + kQueue) != std::string::npos) newest = id;
  }
  return newest;
}

struct PrintFixture {
  std::string failure; // why the pair cannot run; empty when it can
  loader::PluginModule* module = nullptr;
  int32_t device = 0;
  Variant data;
  std::string pdf; // the page the module printed, for lp
  int lines = 0;
  fs::path folder;

  PrintFixture() {
    folder = fs::temp_directory_path() / ("plu-bench-print-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    failure = prepare();
    if (!failure.empty()) std::fprintf(stderr, "print figures skipped: %s\n", failure.c_str());
  }
  ~PrintFixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string prepare() {
    // A server of the figures' own unless one is named: the tests' server gathers hundreds of
    // queues, and each print looks its queue up among them all.
    const char* named = std::getenv("PLU_PRINT_DIR");
    const std::string dir =
        named ? named
              : (fs::temp_directory_path() / ("plu-bench-print-" + std::to_string(::getuid())))
                    .string();
    const std::string script = "PLU_PRINT_DIR='" + dir + "' '" + std::string(kServerScript) + "'";
    if (const Output started = run(script + " start 2>&1"); started.status != 0)
      return "the private print server did not start: " + started.text;
    const Output env = run(script + " env");
    const std::string key = "CUPS_SERVER=";
    const size_t at = env.text.find(key);
    if (env.status != 0 || at == std::string::npos) return "the print server gave no address";
    std::string socket = env.text.substr(at + key.size());
    socket.erase(socket.find_last_not_of(" \r\n") + 1);
    ::setenv("CUPS_SERVER", socket.c_str(), 1);
    if (run(script + " add-queue " + kQueue + " 2>&1").status != 0) return "cannot add the queue";

    module = Module();
    if (module == nullptr) return "the module did not load";
    const std::string device_xml =
        std::string("<Устройство Наименование=\"Касса для замеров\"><Параметры>") +
        "<Параметр Идентификатор=\"WinPrinter\" Значение=\"" + kQueue + "\"/>" +
        "<Параметр Идентификатор=\"WinPrinterFont\" Значение=\"DejaVu Sans Mono;9\"/>" +
        "<Параметр Идентификатор=\"ДлинаСтроки\" Значение=\"32\"/>" +
        "<Параметр Идентификатор=\"ESCBeep\" Значение=\"27+112+0+50+50\"/>" +
        "<Параметр Идентификатор=\"InterfaceType\" Значение=\"5\"/>" +
        "<Параметр Идентификатор=\"FileName\" Значение=\"" + (folder / "drawer.bin").string() +
        "\"/></Параметры></Устройство>";
    device = AddCurrentDevice(*module, device_xml);
    const Variant on[] = {Variant::fromI4(1)};
    if (device == 0 || !Send(*module, "Включить", kCallMethod, on))
      return "the device did not switch on";
    const Variant load[] = {Variant::fromText(PLU_SOURCE_DIR "/examples/receipt-template.xml"),
                            Variant()};
    if (!Send(*module, "ЗагрузитьШаблон", kCallMethod, load)) return "the template did not load";
    auto json = loader::Json::parse(receiptData());
    if (!json) return "bad receipt data: " + json.error().message;
    auto value = loader::jsonToVariant(json.value());
    if (!value) return "bad receipt data: " + value.error().message;
    data = std::move(value).value();

    const fs::path spool = fs::path(socket).parent_path() / "spool";
    const int before = newestJob(spool);
    if (!print()) return "the receipt did not print";
    const int job = newestJob(spool);
    if (job <= before) return "the server shows no job of the receipt";
    char name[24];
    std::snprintf(name, sizeof name, "d%05d-001", job);
    const fs::path document = spool / name;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(document) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pdf = (folder / "receipt.pdf").string();
    std::error_code copied;
    fs::copy_file(document, pdf, fs::copy_options::overwrite_existing, copied);
    if (copied) return "cannot read the printed page " + document.string();
    // The rows of the page as pdftotext sees them, blank ones within included.
    const Output text = run("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    std::istringstream rows(text.text.substr(0, text.text.find_last_not_of(" \n\f") + 1));
    for (std::string row; std::getline(rows, row);)
      ++lines;
    return {};
  }

  [[nodiscard]] bool print() const {
    const Variant args[] = {data};
    return Send(*module, "ПечатьДокументаПоШаблону", kCallMethod, args);
  }

  // The queue keeps every job's file; the figures leave none behind.
  static void purgeQueue() { (void)runQuiet({"cancel", "-a", "-x", kQueue}); }
};

PrintFixture& fixture() {
  static PrintFixture f;
  return f;
}

bool selectDevice(PrintFixture& f) {
  const Variant number[] = {Variant::fromI4(f.device)};
  return Send(*f.module, "НомерУстройства", kSetProperty, number);
}

void BM_PrintTemplateReceipt(benchmark::State& state) {
  PrintFixture& f = fixture();
  if (!f.failure.empty() || !selectDevice(f)) {
    state.SkipWithError(f.failure.empty() ? "the device went" : f.failure.c_str());
    return;
  }
  for (auto _ : state) {
    if (!f.print()) {
      state.SkipWithError("the receipt did not print");
      break;
    }
  }
  state.counters["lines"] = f.lines;
  PrintFixture::purgeQueue();
}

void BM_LpSubmitPdf(benchmark::State& state) {
  PrintFixture& f = fixture();
  if (!f.failure.empty()) {
    state.SkipWithError(f.failure.c_str());
    return;
  }
  for (auto _ : state) {
    if (!runQuiet({"lp", "-d", kQueue, "-t", "Чек", f.pdf})) {
      state.SkipWithError("lp failed");
      break;
    }
  }
  PrintFixture::purgeQueue();
}

BENCHMARK(BM_LpSubmitPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintTemplateReceipt)->Unit(benchmark::kMillisecond)->UseRealTime();

const RegisterRatio print_ratio{{"BM_PrintTemplateReceipt/real_time", "BM_LpSubmitPdf/real_time",
                                 1.5, "40-line receipt by template / lp of its PDF"}};

} // namespace
} // namespace plu::bench

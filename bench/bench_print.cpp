// Receipts printed through the module until the print server has accepted the job, each against
// `lp` submitting a PDF of the same pages to the same queue of the same server: a 40-line receipt
// by template on a server of three queues and on one of 50, and a 1000-line buffered receipt.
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
#include "loader/plu_host/json.h"
#include "loader/plu_host/value_json.h"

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
    // The other queues' names begin with this one's, but they are never printed on.
    if (bytes.find(std::string("/printers/") + kQueue) != std::string::npos) newest = id;
  }
  return newest;
}

// A private print server of the figures' own with at least `queues` queues, kQueue among them.
struct Server {
  std::string failure; // why it cannot be used; empty when it can
  std::string socket;
  fs::path spool;
  int queues = 0;

  Server(const std::string& dir, int wanted) {
    failure = start(dir, wanted);
    if (!failure.empty()) std::fprintf(stderr, "print figures skipped: %s\n", failure.c_str());
  }

  std::string start(const std::string& dir, int wanted) {
    const std::string script = "PLU_PRINT_DIR='" + dir + "' '" + std::string(kServerScript) + "'";
    if (const Output started = run(script + " start 2>&1"); started.status != 0)
      return "the private print server did not start: " + started.text;
    const Output env = run(script + " env");
    const std::string key = "CUPS_SERVER=";
    const size_t at = env.text.find(key);
    if (env.status != 0 || at == std::string::npos) return "the print server gave no address";
    socket = env.text.substr(at + key.size());
    socket.erase(socket.find_last_not_of(" \r\n") + 1);
    spool = fs::path(socket).parent_path() / "spool";
    use();
    if (run(script + " add-queue " + kQueue + " 2>&1").status != 0) return "cannot add the queue";
    queues = countQueues();
    for (int n = 1; queues < wanted; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "PluBenchExtra%02d", n);
      if (run(script + " add-queue " + name + " 2>&1").status != 0) return "cannot add queues";
      queues = countQueues();
    }
    return {};
  }

  [[nodiscard]] int countQueues() const {
    const Output listed = run("LC_ALL=C lpstat -p 2>/dev/null");
    int n = 0;
    std::istringstream lines(listed.text);
    for (std::string line; std::getline(lines, line);)
      n += line.rfind("printer ", 0) == 0 ? 1 : 0;
    return n;
  }

  void use() const { ::setenv("CUPS_SERVER", socket.c_str(), 1); }

  // The queue keeps every job's file; the figures leave none behind.
  static void purgeQueue() { (void)runQuiet({"cancel", "-a", "-x", kQueue}); }
};

std::string benchDir() {
  // The tests' server gathers hundreds of queues: the figures use one of their own unless named.
  if (const char* named = std::getenv("PLU_PRINT_DIR")) return named;
  return (fs::temp_directory_path() / ("plu-bench-print-" + std::to_string(::getuid()))).string();
}

Server& smallServer() {
  static Server s(benchDir(), 3);
  return s;
}
Server& server50() {
  static Server s(benchDir() + "-50", 50);
  return s;
}

// A receipt of 1000 lines of 32 characters, as the buffered print takes it.
std::string longReceipt() {
  std::string text;
  for (int i = 1; i <= 1000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%04d Товар на строке чека %5d,00\r\n", i, i % 997);
    text += line;
  }
  return text;
}

// The module with one printer device on kQueue, the examples' template loaded, and the PDFs of
// its receipts for lp.
struct PrintFixture {
  std::string failure; // why the figures cannot run; empty when they can
  loader::PluginModule* module = nullptr;
  int32_t device = 0;
  Variant data;
  Variant long_text;
  std::string pdf;      // the 40-line receipt as the module printed it
  std::string long_pdf; // the 1000-line one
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
    const Server& server = smallServer();
    if (!server.failure.empty()) return server.failure;
    server.use();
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
    long_text = Variant::fromText(longReceipt());

    if (auto failed = capture(server, &PrintFixture::print, "receipt.pdf", pdf); !failed.empty())
      return failed;
    if (auto failed = capture(server, &PrintFixture::printLong, "long.pdf", long_pdf);
        !failed.empty())
      return failed;
    // The rows of the page as pdftotext sees them, blank ones within included.
    const Output text = run("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    std::istringstream rows(text.text.substr(0, text.text.find_last_not_of(" \n\f") + 1));
    for (std::string row; std::getline(rows, row);)
      ++lines;
    return {};
  }

  // Prints once and keeps the PDF the server received.
  std::string capture(const Server& server, bool (PrintFixture::*printer)() const, const char* name,
                      std::string& path) const {
    const int before = newestJob(server.spool);
    if (!(this->*printer)()) return std::string("the receipt did not print: ") + name;
    const int job = newestJob(server.spool);
    if (job <= before) return "the server shows no job of the receipt";
    char file[24];
    std::snprintf(file, sizeof file, "d%05d-001", job);
    const fs::path document = server.spool / file;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(document) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    path = (folder / name).string();
    std::error_code copied;
    fs::copy_file(document, path, fs::copy_options::overwrite_existing, copied);
    if (copied) return "cannot read the printed page " + document.string();
    return {};
  }

  [[nodiscard]] bool print() const {
    const Variant args[] = {data};
    return Send(*module, "ПечатьДокументаПоШаблону", kCallMethod, args);
  }
  [[nodiscard]] bool printLong() const {
    const Variant args[] = {long_text};
    return Send(*module, "Печать", kCallMethod, args) &&
           Send(*module, "ВыполнитьПечать", kCallMethod);
  }
};

PrintFixture& fixture() {
  static PrintFixture f;
  return f;
}

// The fixture and the server ready, the device current; the reason when not.
const char* ready(PrintFixture& f, const Server& server) {
  if (!f.failure.empty()) return f.failure.c_str();
  if (!server.failure.empty()) return server.failure.c_str();
  server.use();
  const Variant number[] = {Variant::fromI4(f.device)};
  if (!Send(*f.module, "НомерУстройства", kSetProperty, number)) return "the device went";
  return nullptr;
}

void printing(benchmark::State& state, const Server& server,
              bool (PrintFixture::*printer)() const) {
  PrintFixture& f = fixture();
  if (const char* why = ready(f, server)) {
    state.SkipWithError(why);
    return;
  }
  for (auto _ : state) {
    if (!(f.*printer)()) {
      state.SkipWithError("the receipt did not print");
      break;
    }
  }
  state.counters["queues"] = server.queues;
  Server::purgeQueue();
}

void submitting(benchmark::State& state, const Server& server,
                const std::string PrintFixture::*pdf) {
  PrintFixture& f = fixture();
  if (const char* why = ready(f, server)) {
    state.SkipWithError(why);
    return;
  }
  for (auto _ : state) {
    if (!runQuiet({"lp", "-d", kQueue, "-t", "Чек", f.*pdf})) {
      state.SkipWithError("lp failed");
      break;
    }
  }
  state.counters["queues"] = server.queues;
  Server::purgeQueue();
}

void BM_LpSubmitPdf(benchmark::State& state) {
  submitting(state, smallServer(), &PrintFixture::pdf);
}
void BM_PrintTemplateReceipt(benchmark::State& state) {
  printing(state, smallServer(), &PrintFixture::print);
  state.counters["lines"] = fixture().lines;
}
void BM_LpSubmitPdf50Queues(benchmark::State& state) {
  submitting(state, server50(), &PrintFixture::pdf);
}
void BM_PrintTemplateReceipt50Queues(benchmark::State& state) {
  printing(state, server50(), &PrintFixture::print);
}
void BM_LpSubmitLongPdf(benchmark::State& state) {
  submitting(state, smallServer(), &PrintFixture::long_pdf);
}
void BM_PrintLongReceipt(benchmark::State& state) {
  printing(state, smallServer(), &PrintFixture::printLong);
}

BENCHMARK(BM_LpSubmitPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintTemplateReceipt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LpSubmitPdf50Queues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintTemplateReceipt50Queues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LpSubmitLongPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintLongReceipt)->Unit(benchmark::kMillisecond)->UseRealTime();

const RegisterRatio print_ratio{{"BM_PrintTemplateReceipt/real_time", "BM_LpSubmitPdf/real_time",
                                 0.7, "40-line receipt by template / lp of its PDF"}};
const RegisterRatio queues_ratio{{"BM_PrintTemplateReceipt50Queues/real_time",
                                  "BM_LpSubmitPdf50Queues/real_time", 0.8,
                                  "the same with 50 queues on the server / lp"}};
const RegisterRatio long_ratio{{"BM_PrintLongReceipt/real_time", "BM_LpSubmitLongPdf/real_time",
                                1.5, "1000-line receipt / lp of its PDF"}};

} // namespace
} // namespace plu::bench

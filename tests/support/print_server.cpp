// tests/support/print_server.cpp -- the private print server for tests.
#include "print_server.h"

#include "scoped_env.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

namespace plu::test {
namespace {

namespace fs = std::filesystem;

// Job states are compared with >= against this, so 7, 8 and 9 all end a wait, while a pending job
// in state 3 keeps it going.
constexpr int kFinalJobState = 7; // canceled, aborted and completed follow it

// Blank input gives an empty string, and that early return keeps npos out of the arithmetic. For a
// space followed by "ab" and a newline, b is 1 and e is 2, so two characters are copied.
std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The job attributes the server keeps in its control file, which is an IPP message.
struct IppReader {
  std::string_view data;
  std::size_t at = 8; // version, operation, request id

  // u16 indexes data without a check of its own, so callers must ask here first; a truncated file
  // then ends the parse instead of reading past the buffer.
  bool need(std::size_t n) const { return at + n <= data.size(); }
  unsigned u16() {
    const unsigned v =
        (static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]);
    at += 2;
    return v;
  }
};

// IPP integers are four big-endian bytes: 00 00 01 02 gives 258. A value of any other length gives
// 0.
int be32(std::string_view v) {
  if (v.size() != 4) return 0;
  unsigned r = 0;
  for (char c : v)
    r = (r << 8) | static_cast<unsigned char>(c);
  return static_cast<int>(r);
}

// Independent of the process locale, which tests may switch.
double number(const std::ssub_match& m) {
  double v = 0;
  std::from_chars(&*m.first, &*m.first + m.length(), v);
  return v;
}

// A job's control file, as the server last finished writing it. The server rewrites it by
// renaming the file to ".O" and the new copy to its name, so for an instant only the previous
// copy is there; a reader between the two renames reads that one, and tries again if a whole
// rewrite passed between its two looks.
std::optional<std::string> jobFile(const fs::path& spool, const std::string& name) {
  for (int round = 0; round < 3; ++round) {
    for (const char* suffix : {"", ".O"}) {
      std::ifstream in(spool / (name + suffix), std::ios::binary);
      if (in)
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return std::nullopt;
}

} // namespace

// Only stdout is captured, so a caller that wants the error text adds 2>&1 to the command. If the
// pipe cannot be opened, status keeps its default of -1.
CommandOutput runCommand(const std::string& command) {
  CommandOutput result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  std::size_t n = 0;
  // Reading to end of file before pclose lets the command write all its output; closing earlier
  // could stop it with a broken pipe.
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
    result.out.append(buf, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit code and reports -1, so callers that test for 0 treat
  // it as a failure too.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'. An empty word
// becomes '' and still counts as an argument.
std::string shellQuote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

PrintServer::PrintServer(std::string script, std::string folder)
    : script_(std::move(script)), socket_((fs::path(folder) / "cups.sock").string()),
      folder_(std::move(folder)) {}

CommandOutput PrintServer::command(const std::string& what) const {
  return runCommand("PLU_PRINT_DIR=" + shellQuote(folder_) + " " + shellQuote(script_) + " " +
                    what + " 2>&1");
}

PrintServer& PrintServer::get(const std::string& script) {
  static PrintServer* server = [&] {
    // The script serialises concurrent starts with a lock on the server's folder.
    if (auto started = runCommand(shellQuote(script) + " start 2>&1"); started.status != 0) {
      throw std::runtime_error("print server did not start: " + started.out);
    }
    const auto env = runCommand(shellQuote(script) + " env");
    const std::string line = trimmed(env.out);
    constexpr std::string_view kKey = "CUPS_SERVER=";
    if (env.status != 0 || line.rfind(kKey, 0) != 0) {
      throw std::runtime_error("print server gave no address: " + env.out);
    }
    // The folder is pinned: a test that points PLU_PRINT_DIR elsewhere for a while does not
    // move the shared server.
    auto* s = new PrintServer(script, fs::path(line.substr(kKey.size())).parent_path().string());
    ::setenv("CUPS_SERVER", s->socket_.c_str(), 1);
    return s;
  }();
  return *server;
}

void PrintServer::addQueue(const std::string& name) const {
  if (auto r = command("add-queue " + shellQuote(name)); r.status != 0) {
    throw std::runtime_error("cannot add queue " + name + ": " + r.out);
  }
}

// Suite Receipt with test Prints/0 in process 1234 gives T_Receipt_Prints_0_1234. The name is cut
// before the process id is added, so the id survives whole; two tests in one process whose names
// agree up to the cut would share a queue. Outside a running test the name is just T and the id.
std::string PrintServer::queueForCurrentTest() const {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "T";
  if (info != nullptr) name += std::string("_") + info->test_suite_name() + "_" + info->name();

  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  // One queue per process: another run of the same test (a second build, a repeat) never sees
  // this one's jobs in the queue's history.
  name = name.substr(0, 110) + "_" + std::to_string(::getpid());
  addQueue(name);
  return name;
}

std::optional<PrintedJob> PrintServer::readJob(int id) const {
  char base[16];
  std::snprintf(base, sizeof base, "%05d", id);
  const fs::path spool = fs::path(folder_) / "spool";
  const std::optional<std::string> bytes = jobFile(spool, std::string("c") + base);
  if (!bytes) return std::nullopt;

  PrintedJob job;
  job.id = id;
  IppReader r{*bytes};
  while (r.need(1)) {
    const auto tag = static_cast<unsigned char>(r.data[r.at++]);
    if (tag == 0x03) break;   // end of attributes
    if (tag < 0x10) continue; // group delimiter
    if (!r.need(2)) break;
    const unsigned name_len = r.u16();
    if (!r.need(name_len + 2)) break;
    const std::string_view name = r.data.substr(r.at, name_len);
    r.at += name_len;
    const unsigned value_len = r.u16();
    if (!r.need(value_len)) break;
    const std::string_view value = r.data.substr(r.at, value_len);
    r.at += value_len;
    if (name == "job-name") {
      job.title = value;
    } else if (name == "job-state") {
      job.state = be32(value);
    } else if (name == "copies") {
      job.copies = be32(value);
    } else if (name == "job-printer-uri" || (name == "printer-uri" && job.queue.empty())) {
      job.queue = value.substr(value.rfind('/') + 1);
    }
  }
  const fs::path document = spool / (std::string("d") + base + "-001");
  if (fs::exists(document)) job.document = document.string();
  return job;
}

std::vector<PrintedJob> PrintServer::jobs(std::string_view queue) const {
  std::vector<int> ids;
  for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "spool")) {
    const std::string name = entry.path().filename().string();
    // "c" and digits, or the previous copy beside it: while the server swaps the copies the job
    // may have no other name. A half-written new copy (".N") names no job yet.
    const std::string_view id =
        std::string_view(name).substr(0, name.ends_with(".O") ? name.size() - 2 : name.size());
    if (id.size() > 1 && id[0] == 'c' &&
        std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; }))
      ids.push_back(std::atoi(name.c_str() + 1));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<PrintedJob> out;
  for (int id : ids) {
    if (auto job = readJob(id); job && job->queue == queue) out.push_back(std::move(*job));
  }
  return out;
}

// The job is read at least once. On timeout the last reading is returned, so a result may hold an
// unfinished job and callers that care must look at state.
std::optional<PrintedJob> PrintServer::waitForJob(int id) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::optional<PrintedJob> job;
  do {
    job = readJob(id);
    if (job && job->state >= kFinalJobState) return job;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return job;
}

OwnPrintServer::OwnPrintServer(const std::string& script)
    : dir_(std::make_unique<TempDir>()), server_(script, dir_->path()) {
  (void)run("start");
  address_ = std::make_unique<ScopedEnv>("CUPS_SERVER", server_.socket());
}

OwnPrintServer::~OwnPrintServer() {
  address_.reset();
  (void)signal("CONT"); // a server held still would not stop
  (void)run("stop");
}

bool OwnPrintServer::run(const std::string& what) const {
  const auto done = server_.command(what);
  EXPECT_EQ(done.status, 0) << what << ": " << done.out;
  return done.status == 0;
}

bool OwnPrintServer::admin(const std::string& tool, const std::string& queue) const {
  const auto done = runCommand("CUPS_SERVER=" + shellQuote(server_.socket()) + " " + tool + " " +
                               shellQuote(queue) + " 2>&1");
  EXPECT_EQ(done.status, 0) << tool << ": " << done.out;
  return done.status == 0;
}

bool OwnPrintServer::signal(const std::string& name) const {
  const std::string pid_file = (fs::path(server_.folder()) / "cupsd.pid").string();
  return runCommand("kill -" + name + " \"$(cat " + shellQuote(pid_file) + ")\" 2>/dev/null")
             .status == 0;
}

std::string pdfText(const std::string& pdf) {
  return runCommand("pdftotext -layout " + shellQuote(pdf) + " -").out;
}
std::string pdfFonts(const std::string& pdf) {
  return runCommand("pdffonts " + shellQuote(pdf)).out;
}
std::string pdfInfo(const std::string& pdf) {
  return runCommand("pdfinfo " + shellQuote(pdf)).out;
}

std::string pdfInfoField(const std::string& pdf, std::string_view field) {
  const std::string info = pdfInfo(pdf);
  // The colon makes the match exact: asking for "Page" does not pick up the "Page size:" line. A
  // missing field gives an empty string.
  const std::string key = std::string(field) + ":";
  for (std::size_t at = 0; at < info.size();) {
    std::size_t end = info.find('\n', at);
    if (end == std::string::npos) end = info.size();
    const std::string_view line(info.data() + at, end - at);
    if (line.rfind(key, 0) == 0) return trimmed(line.substr(key.size()));
    at = end + 1;
  }
  return {};
}

} // namespace plu::test

namespace plu::test {

// Page and word tags are walked in file order, so each word gets the number of page tags seen
// before it, and pages without words still count.
std::vector<PdfWord> pdfWords(const std::string& pdf) {
  const std::string html = runCommand("pdftotext -bbox " + shellQuote(pdf) + " -").out;
  static const std::regex kWord(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  int page = 0;
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t next_page = html.find("<page ", at);
    const std::size_t next_word = html.find("<word ", at);
    if (next_word == std::string::npos) break;
    if (next_page != std::string::npos && next_page < next_word) {
      ++page;
      at = next_page + 1;
      continue;
    }
    const std::size_t end = html.find("</word>", next_word);
    if (end == std::string::npos) break;
    std::smatch m;
    // The 7 is the length of the closing tag. The match refers into this string, so it must stay
    // alive until the word is stored.
    const std::string tag = html.substr(next_word, end + 7 - next_word);
    if (std::regex_match(tag, m, kWord)) {
      std::string text = m[5];
      // pdftotext writes XML entities for the markup characters.
      for (auto [entity, c] : {std::pair{"&amp;", "&"},
                               {"&lt;", "<"},
                               {"&gt;", ">"},
                               {"&quot;", "\""},
                               {"&apos;", "'"}}) {
        for (std::size_t p = 0; (p = text.find(entity, p)) != std::string::npos; p += 1) {
          text.replace(p, std::char_traits<char>::length(entity), c);
        }
      }
      words.push_back(
          PdfWord{page, number(m[1]), number(m[2]), number(m[3]), number(m[4]), std::move(text)});
    }
    at = end + 7;
  }
  return words;
}

} // namespace plu::test

// Fontconfig keeps its font caches for the life of the process and never frees them; every
// program that draws a page would otherwise fail its leak check on them.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its unmangled name. Leaks with no libfontconfig.so
  // frame in their stack are still reported.
  return "leak:libfontconfig.so\n";
}

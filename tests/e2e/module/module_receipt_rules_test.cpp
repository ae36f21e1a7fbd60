// The module through plu-host on the private print server: where a template file is found, what
// a failed print leaves behind, the three-part print's breaks and a context of a foreign class.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "module_host.h"
#include "support/sent_jobs.h"
#include "support/temp_dir.h"

namespace plu::test {
namespace {

using loader::Json;

// plu-host fed line by line from a pipe, run in a folder of the test's choosing, so that a test
// can change the world between two calls of one host process.
class LiveHost {
public:
  // Starts the host with both ends of its talk on pipes, the script being read from "-". SIGPIPE
  // is ignored for the whole test process, so that a write to a host that has ended fails in
  // send() instead of killing the tests.
  explicit LiveHost(const std::string& cwd) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of the child; dup2 clears the flag on the
    // copies made as 0 and 1. Were in[1] inherited, the host would hold its own input open, would
    // not see its end, and the destructor would wait without end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The folder changes in the child alone; the test process stays in its own.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> args{PLU_HOST, "--lang", "ru", PLU_MODULE, "-"};
    // These pointers go into the strings of args, so args must stay unchanged until the spawn is
    // over.
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      pid_ = -1;
    }
    // The child's pipe ends are closed here too. With out[1] still open in this process, read()
    // would not report the end of a host that has died.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  // Closing the input comes first: it ends the script, which lets the host finish, and only then
  // can waitpid return. With no child started pid_ is -1 and there is nothing to wait for.
  ~LiveHost() {
    ::close(to_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(from_);
  }
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  // Sends one line that prints one object and gives that object.
  Json send(const std::string& line) {
    const std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      if (n <= 0) return Json();
      done += static_cast<size_t>(n);
    }
    size_t end;
    // One read may bring half a line or several lines, so bytes gather in pending_ until a line
    // break is there. The limit of 120000 ms holds for each wait for data, not for the whole
    // answer.
    while ((end = pending_.find('\n')) == std::string::npos) {
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 120000) <= 0) {
        ADD_FAILURE() << "no answer to " << line;
        return Json();
      }
      char buffer[4096];
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) {
        ADD_FAILURE() << "the host ended before answering " << line;
        return Json();
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
    // The line break is dropped with the object; what follows it stays for the next call. From
    // {"n":1}\n{"n" the first object is taken and {"n" is kept.
    const std::string object = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    auto parsed = Json::parse(object);
    if (!parsed) ADD_FAILURE() << "not JSON: " << object;
    return parsed ? std::move(parsed).value() : Json();
  }

private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
};

// The lines of a script, one by one.
std::vector<std::string> LinesOf(const Script& script) {
  // The break after the last line makes no empty line here, which matters because send() waits for
  // an object after each line it sends.
  std::vector<std::string> lines;
  std::istringstream in(script.text());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The words of the last job, in reading order.
std::vector<std::string> Words(const SentJobs& sent) {
  std::vector<std::string> words;
  for (const PdfWord& w : pdfWords(sent.last().document))
    words.push_back(w.text);
  return words;
}

// A file that cannot be opened reads as an empty string, so callers have to check what they get.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// dir_ is declared before printer_ because the settings of printer_ take a path from it. The queue
// is filled in later, by SetUp, and is the test's own.
class ModuleReceiptRules : public ::testing::Test {
protected:
  void SetUp() override { printer_.queue = printServer().queueForCurrentTest(); }
  // The printer added as device 1 and switched on.
  void AddPrinter(LiveHost& host) {
    Script script;
    script.addPrinter(printer_, 1);
    for (const std::string& line : LinesOf(script))
      ExpectAnswer(host.send(line), 0, "");
  }

  TempDir dir_;
  PrinterSettings printer_{"Касса", "", dir_.file("drawer.bin"), 32};
};

// The template lies only in the folder the host runs in, not in that of the test process, and is
// named without a path.
TEST_F(ModuleReceiptRules, TemplateByABareNameFromTheCurrentFolder) {
  TempDir here;
  here.write("receipt.xml", ReadFile(PLU_SOURCE_DIR "/examples/receipt-template.xml"));
  std::string print_line;
  std::istringstream demo(ReadFile(PLU_SOURCE_DIR "/examples/receipt-demo.txt"));
  // With several matching lines the last one counts.
  for (std::string line; std::getline(demo, line);)
    if (line.starts_with("call ПечатьДокументаПоШаблону ")) print_line = line;
  ASSERT_FALSE(print_line.empty());

  SentJobs sent(printServer(), printer_.queue);
  LiveHost host(here.path());
  AddPrinter(host);
  ExpectAnswer(host.send("call ЗагрузитьШаблон s:receipt.xml ref:empty"), 0, "");
  ExpectAnswer(host.send(print_line), 0, "");
  ASSERT_EQ(sent.jobs().size(), 1u);
  const std::vector<std::string> words = Words(sent);
  EXPECT_NE(std::find(words.begin(), words.end(), "ИТОГ"), words.end());
  EXPECT_EQ(dir_.read("drawer.bin"), kDrawerCode);
}

// Печать only collects text; the job goes out with ВыполнитьПечать. The queue is taken away
// between the two, so the print fails with text already collected.
TEST_F(ModuleReceiptRules, FailedPrintLeavesNothingForTheNextReceipt) {
  SentJobs sent(printServer(), printer_.queue);
  LiveHost host(dir_.path());
  AddPrinter(host);
  ExpectAnswer(host.send("call Печать s:Несостоявшийся"), 0, "");

  const CommandOutput removed = runCommand("CUPS_SERVER=" + shellQuote(printServer().socket()) +
                                           " lpadmin -x " + shellQuote(printer_.queue) + " 2>&1");
  ASSERT_EQ(removed.status, 0) << removed.out;
  const Json failed = host.send("call ВыполнитьПечать");
  EXPECT_EQ(failed["code"].integer(), 3) << failed.dump();
  EXPECT_EQ(dir_.read("drawer.bin"), "") << "a drawer code for a receipt that was not printed";

  // A queue of the same name comes back, so the device added before works again in the same host
  // process without a new set-up.
  printServer().addQueue(printer_.queue);
  ExpectAnswer(host.send("call Печать s:Следующий"), 0, "");
  ExpectAnswer(host.send("call ВыполнитьПечать"), 0, "");
  // One job with one word shows that the text of the failed receipt was dropped and not put before
  // the new one.
  ASSERT_EQ(sent.jobs().size(), 1u);
  EXPECT_EQ(Words(sent), std::vector<std::string>{"Следующий"});
  EXPECT_EQ(dir_.read("drawer.bin"), kDrawerCode);
}

TEST_F(ModuleReceiptRules, BackslashNOfEitherCaseBreaksTheFirstText) {
  SentJobs sent(printServer(), printer_.queue);
  Script script;
  script.addPrinter(printer_, 1);
  // add() gives the number of the object its line makes; "$" and that number name it in later
  // lines. The numbers start at 1, hence out[print - 1] below.
  const int table = script.add("call СоздатьПараметры i:3 i:1");
  // The four backslashes of the C++ literal are two in the script line, which reads s:A\\NB.
  script.add("invoke $" + std::to_string(table) + " SetRowValues i:0 s:A\\\\NB");
  script.add("invoke $" + std::to_string(table) + " SetRowValues i:1 s:C");
  script.add("invoke $" + std::to_string(table) + " SetRowValues i:2 s:D\\\\nE");
  const int print = script.add("call Напечатать $" + std::to_string(table));
  const auto out = RunModule(script.text());
  ASSERT_EQ(out.size(), static_cast<size_t>(script.blocks()));
  ExpectAnswer(out[print - 1], 0, "");
  const std::vector<PdfWord> words = pdfWords(sent.last().document);
  std::vector<std::string> texts;
  // Each word must lie strictly lower than the one before it, so the three rows come out as five
  // printed lines: two from the first, one from the second, two from the third.
  for (size_t i = 0; i < words.size(); ++i) {
    texts.push_back(words[i].text);
    if (i > 0) {
      EXPECT_GT(words[i].y_min, words[i - 1].y_min) << words[i].text << " on a new line";
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST_F(ModuleReceiptRules, PropertyWithATaskOfAForeignClassFails) {
  const auto out = RunModule("task tinternaltask {11111111-2222-3333-4444-555555555555}\n"
                             "get КоличествоУстройств\n"
                             "get ИмяУстройства\n"
                             "notask\n"
                             "get КоличествоУстройств\n");
  // The task and notask lines print no object, so the three objects are those of the get lines.
  ASSERT_EQ(out.size(), 3u);
  // Both properties fail in the same way while the task is set, whatever they would answer. The
  // first of them works again after notask, as the last object shows.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(out[i]["ok"].boolean());
    EXPECT_EQ(out[i]["code"].integer(), 20000);
    EXPECT_EQ(out[i]["description"].string(), "Вызов метода GetBaseDll с очень плохим параметром!");
  }
  ExpectAnswer(out[2], 0, "");
  EXPECT_EQ(out[2]["result"].dump(), R"({"type":"I4","value":0})");
}

} // namespace
} // namespace plu::test

// tests/support/print_server.h -- the private print server for tests: started once, shared by
// every test process, with the jobs each queue received and their documents; and servers of one
// test's own for the tests that stop or break theirs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plu::test {

struct PrintedJob {
  int id = 0;
  std::string queue;
  std::string title;
  int state = 0; // IPP job-state: 3 pending ... 7 canceled, 8 aborted, 9 completed
  int copies = 1;
  std::string document; // path of the PDF the queue received ("" when none was sent)
};

class ScopedEnv;
class TempDir;

// Output of a command run through the shell, with its exit status.
struct CommandOutput {
  int status = -1;
  std::string out;
};
[[nodiscard]] CommandOutput runCommand(const std::string& command);

class PrintServer {
public:
  // Finds the running private server or starts it with `script`, and points CUPS_SERVER at it.
  // Throws std::runtime_error when no server can be had.
  static PrintServer& get(const std::string& script);
  // The server that `script` runs in `folder`, started or not.
  PrintServer(std::string script, std::string folder);

  // The script's command (start, stop, add-queue NAME ...) on this server's folder, whatever
  // PLU_PRINT_DIR says now; its output with the errors.
  [[nodiscard]] CommandOutput command(const std::string& what) const;

  [[nodiscard]] const std::string& socket() const { return socket_; }
  [[nodiscard]] const std::string& folder() const { return folder_; }

  // A queue of the tests' own, like the standing "Receipt", created when missing.
  void addQueue(const std::string& name) const;
  // A queue named for the running test, so that parallel tests never see each other's jobs.
  [[nodiscard]] std::string queueForCurrentTest() const;

  // The jobs a queue holds, oldest first, finished or not.
  [[nodiscard]] std::vector<PrintedJob> jobs(std::string_view queue) const;
  // Waits (up to 10 s) until the job has reached a final state; nullopt when it never appears.
  [[nodiscard]] std::optional<PrintedJob> waitForJob(int id) const;

private:
  [[nodiscard]] std::optional<PrintedJob> readJob(int id) const;

  std::string script_;
  std::string socket_;
  std::string folder_;
};

// The poppler tools on a PDF file (stdout only).
[[nodiscard]] std::string pdfText(const std::string& pdf); // pdftotext -layout
[[nodiscard]] std::string pdfFonts(const std::string& pdf);
[[nodiscard]] std::string pdfInfo(const std::string& pdf);
// One field of pdfinfo's output ("Pages", "Page size", "Title"), trimmed.
[[nodiscard]] std::string pdfInfoField(const std::string& pdf, std::string_view field);

// The words of a PDF with their boxes in points, as pdftotext -bbox finds them, in reading order.
struct PdfWord {
  int page = 0; // from 1
  double x_min = 0;
  double y_min = 0;
  double x_max = 0;
  double y_max = 0;
  std::string text;
};
[[nodiscard]] std::vector<PdfWord> pdfWords(const std::string& pdf);

// Quotes a word for the shell.
[[nodiscard]] std::string shellQuote(std::string_view word);

// A print server in a folder of the test's own, running while the object lives and named by
// CUPS_SERVER meanwhile: a test that stops, holds or kills it leaves the shared one serving.
class OwnPrintServer {
public:
  explicit OwnPrintServer(const std::string& script);
  ~OwnPrintServer();
  OwnPrintServer(const OwnPrintServer&) = delete;
  OwnPrintServer& operator=(const OwnPrintServer&) = delete;

  [[nodiscard]] const PrintServer& server() const { return server_; }
  // The script's command; a failure fails the test.
  [[nodiscard]] bool run(const std::string& what) const;
  // An administrative command of the server's own (cupsreject, cupsaccept ...) on one queue.
  [[nodiscard]] bool admin(const std::string& tool, const std::string& queue) const;
  // Sends the running server a signal ("STOP" holds it still, "CONT" lets it go on).
  [[nodiscard]] bool signal(const std::string& name) const;

private:
  std::unique_ptr<TempDir> dir_;
  PrintServer server_;
  std::unique_ptr<ScopedEnv> address_;
};

#ifdef PLU_SOURCE_DIR
inline constexpr const char* kPrintServerScript = PLU_SOURCE_DIR "/scripts/print-server";
inline PrintServer& printServer() {
  return PrintServer::get(kPrintServerScript);
}
#endif

} // namespace plu::test

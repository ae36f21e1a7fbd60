// The output text file: the bytes each file type writes, marks only in new files, appending, the
// module folder for bare names, and failures.
#include "src/transport/uOutputFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "src/transport/uPortManager4.h"
#include "support/port_device_fake.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::FakePortDevice;
using test::RunJob;

// The length is given because the string holds a NUL, at which the constructor would otherwise
// stop after two bytes.
const std::string kCode("\x1b\x70\x00\x32\xfa", 5); // "27+112+0+50+250"

class OutputFileTest : public ::testing::Test {
protected:
  OutputFileTest() {
    device_.Set("InterfaceType", 5);
    device_.Set("FileName", dir_.file("out.txt"));
  }
  [[nodiscard]] std::string contents() const { return dir_.read("out.txt"); }

  // The manager keeps to the device through a pointer, so device_ must be declared before
  // manager_: it is then built first and destroyed last.
  test::TempDir dir_;
  FakePortDevice device_;
  TPortManager4 manager_{&device_};
};

// The last byte, 0xFA, is "ъ" in CP1251 and shows the conversion: D1 8A in UTF-8, 4A 04 in UTF-16
// with the low byte first, EA in OEM. The type's letter case does not matter, and an empty or
// unknown type writes the ANSI bytes unchanged.
TEST_F(OutputFileTest, NewFileInEachType) {
  struct Case {
    const char* file_type;
    std::string bytes;
  } const cases[] = {
      {"UTF-16", std::string("\xff\xfe\x1b\x00\x70\x00\x00\x00\x32\x00\x4a\x04", 12)},
      {"UTF-8", std::string("\xef\xbb\xbf\x1b\x70\x00\x32\xd1\x8a", 9)},
      {"ANSI", std::string("\x1b\x70\x00\x32\xfa", 5)},
      {"OEM", std::string("\x1b\x70\x00\x32\xea", 5)},
      {"utf-8", std::string("\xef\xbb\xbf\x1b\x70\x00\x32\xd1\x8a", 9)},
      {"", std::string("\x1b\x70\x00\x32\xfa", 5)},
      {"KOI8", std::string("\x1b\x70\x00\x32\xfa", 5)},
  };
  // Each row removes the file first. Otherwise the job would append to the previous row's output
  // and follow its mark instead of the setting.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_type);
    ::unlink(dir_.file("out.txt").c_str());
    device_.Set("FileType", c.file_type);
    EXPECT_EQ(RunJob(manager_, kCode), 0);
    EXPECT_EQ(contents(), c.bytes);
  }
}

TEST_F(OutputFileTest, AppendsWithoutSecondMark) {
  device_.Set("FileType", "UTF-8");
  EXPECT_EQ(RunJob(manager_, kCode), 0);
  // The second job asks for ANSI, but the mark left by the first keeps the file in UTF-8. The 15
  // bytes expected are one mark of 3 and two codes of 6.
  device_.Set("FileType", "ANSI");
  EXPECT_EQ(RunJob(manager_, kCode), 0);
  EXPECT_EQ(contents(),
            std::string("\xef\xbb\xbf\x1b\x70\x00\x32\xd1\x8a\x1b\x70\x00\x32\xd1\x8a", 15));
  EXPECT_EQ(manager_.Encoding(), kEncodingUtf8);
}

// A mark counts only when complete: the file holding just EF BB is treated as having none, so its
// ANSI setting applies and the code is appended as 5 bytes.
TEST_F(OutputFileTest, ExistingFileDecidesItsEncoding) {
  struct Case {
    std::string existing;
    const char* file_type;
    std::string appended;
  } const cases[] = {
      // The mark wins over the setting.
      {std::string("\xff\xfe", 2), "UTF-8",
       std::string("\x1b\x00\x70\x00\x00\x00\x32\x00\x4a\x04", 10)},
      {std::string("\xef\xbb\xbf", 3), "OEM", std::string("\x1b\x70\x00\x32\xd1\x8a", 6)},
      // No mark: the setting decides, and a file with text gets none.
      {"text", "UTF-8", std::string("\x1b\x70\x00\x32\xd1\x8a", 6)},
      {std::string("\xef\xbb", 2), "ANSI", std::string("\x1b\x70\x00\x32\xfa", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_type);
    dir_.write("out.txt", c.existing);
    device_.Set("FileType", c.file_type);
    EXPECT_EQ(RunJob(manager_, kCode), 0);
    EXPECT_EQ(contents(), c.existing + c.appended);
  }
}

TEST_F(OutputFileTest, BareNameLiesInTheModuleFolder) {
  // The folder ends in a slash here, and the bare name is expected directly under it.
  device_.module_dir = dir_.path() + "/";
  device_.Set("FileName", "bare.txt");
  EXPECT_EQ(RunJob(manager_, "x"), 0);
  EXPECT_EQ(dir_.read("bare.txt"), "x");
}

TEST_F(OutputFileTest, MissingFolderFailsTheJob) {
  device_.Set("FileName", dir_.file("missing/out.txt"));
  EXPECT_EQ(RunJob(manager_, kCode), 1011);
  EXPECT_EQ(manager_.LastErrorText(), "Windows: No such file or directory");
  // A job that cannot open its file also empties the queue, so its commands do not run with a
  // later job.
  EXPECT_TRUE(manager_.Commands().IsEmpty());
}

// Both managers live in one process and use the same path. The refusal must therefore hold within
// a process, which a lock owned by the process, such as an fcntl record lock, would not give.
TEST_F(OutputFileTest, FileOpenedByAnotherJobIsRefused) {
  TPortManager4 other(&device_);
  ASSERT_EQ(other.OpenOutputFile(), 0);
  EXPECT_EQ(manager_.OpenOutputFile(), 1011);
  EXPECT_FALSE(manager_.LastErrorText().empty());
  other.CloseFile();
  EXPECT_EQ(manager_.OpenOutputFile(), 0);
}

// What a job answered in a child process whose files may not grow past a size, as on a full disk:
// the write that reaches the limit stops short, the next one fails with "File too large".
struct LimitedJob {
  // Stays -1 when the child sent no answer, a value that no test case expects.
  int32_t code = -1;
  std::string text;
};

// The job runs in a forked child because the size limit holds for a whole process, and a lowered
// hard limit cannot normally be raised again. The child works on its own copy of the manager, so
// the parent's stays unchanged for the next row. The child leaves through _exit, which skips
// destructors and the test framework's own shutdown.
LimitedJob RunJobWithFileLimit(TPortManager4& manager, const std::vector<std::string>& codes,
                               rlim_t limit) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored above since its default action would kill the child at the limit.
    // Ignored, it lets the write fail with EFBIG, whose text the tests expect.
    const rlimit files{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &files) != 0) ::_exit(2);
    for (const std::string& code : codes)
      manager.AddCommand(kCmdWrite, static_cast<int32_t>(code.size()), platform::io::asBytes(code));
    RawBytes response;
    manager.ExecuteJob(response);
    const std::string answer = std::to_string(manager.LastError()) + " " + manager.LastErrorText();
    ::_exit(::write(pipe_fds[1], answer.data(), answer.size()) ==
                    static_cast<ssize_t>(answer.size())
                ? 0
                : 1);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[256];
  // The read loop ends when the pipe has no writer left, so the parent must have closed its own
  // writing end before it.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  LimitedJob job;
  // Only the first space separates the two parts, as the message has spaces too. A job without
  // error answers "0 " and yields an empty text.
  if (const auto space = answer.find(' '); space != std::string::npos) {
    job.code = std::stoi(answer.substr(0, space));
    job.text = answer.substr(space + 1);
  }
  return job;
}

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += s;
  return out;
}

// A code goes into the file whole or not at all; in a new file the mark the job wrote goes with
// its first code, a mark the file had already stays.
TEST_F(OutputFileTest, FullDiskLeavesNoTornCode) {
  const std::string ansi = kCode;
  const std::string oem("\x1b\x70\x00\x32\xea", 5);
  const std::string utf8("\x1b\x70\x00\x32\xd1\x8a", 6);
  const std::string utf16("\x1b\x00\x70\x00\x00\x00\x32\x00\x4a\x04", 10);
  const std::string utf8_mark("\xef\xbb\xbf", 3);
  const std::string utf16_mark("\xff\xfe", 2);
  struct Case {
    const char* what;
    const char* file_type;
    std::string existing;
    int codes; // queued in the job
    // The limit is the file's whole size, including what it held before the job. In 3 + 6 + 5 the
    // mark and the first code fit, but just 5 of the second code's 6 bytes do; the file must end
    // at 9 bytes.
    rlim_t limit;
    int32_t code;
    std::string after;
  } const cases[] = {
      {"ANSI: room for one byte", "ANSI", repeat(ansi, 3), 1, 3 * 5 + 1, 1001, repeat(ansi, 3)},
      {"OEM: room for one byte", "OEM", repeat(oem, 2), 1, 11, 1001, repeat(oem, 2)},
      {"ANSI: room for the code", "ANSI", "", 1, 5, 0, ansi},
      {"ANSI: second code torn", "ANSI", "", 2, 9, 1001, ansi},
      {"UTF-8, new file: room for the mark", "UTF-8", "", 1, 3, 1001, ""},
      {"UTF-8, new file: room for part of the code", "UTF-8", "", 1, 7, 1001, ""},
      {"UTF-8, new file: second code torn", "UTF-8", "", 2, 3 + 6 + 5, 1001, utf8_mark + utf8},
      {"UTF-16, new file: room for part of the code", "UTF-16", "", 1, 2 + 9, 1001, ""},
      {"UTF-16: the file's own mark stays", "ANSI", utf16_mark, 1, 2 + 9, 1001, utf16_mark},
      {"UTF-16: after a whole code", "UTF-16", utf16_mark + utf16, 1, 12 + 1, 1001,
       utf16_mark + utf16},
      {"UTF-16, new file: fits", "UTF-16", "", 1, 12, 0, utf16_mark + utf16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A row with no existing text still creates the file, with length zero. Such a file counts as
    // new and receives a mark.
    dir_.write("out.txt", c.existing);
    device_.Set("FileType", c.file_type);
    const LimitedJob job = RunJobWithFileLimit(manager_, std::vector(c.codes, kCode), c.limit);
    EXPECT_EQ(job.code, c.code);
    EXPECT_EQ(job.text, c.code == 0 ? "" : "Windows: File too large");
    EXPECT_EQ(contents(), c.after);
  }
}

// A mark that does not fit is no mark: the new file stays empty and cannot be opened as a port.
TEST_F(OutputFileTest, MarkThatDoesNotFitLeavesTheFileEmpty) {
  for (const char* file_type : {"UTF-8", "UTF-16"}) {
    SCOPED_TRACE(file_type);
    dir_.write("out.txt", "");
    device_.Set("FileType", file_type);
    // One byte is less than either mark. The failure therefore comes while the file is being
    // opened and gives 1011, not the 1001 of a code that did not fit.
    const LimitedJob job = RunJobWithFileLimit(manager_, {kCode}, 1);
    EXPECT_EQ(job.code, 1011);
    EXPECT_EQ(job.text, "Windows: File too large");
    EXPECT_EQ(contents(), "");
  }
}

} // namespace
} // namespace plu

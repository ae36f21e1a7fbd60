// The output text file: the bytes each file type writes, marks only in new files, appending, the
// module folder for bare names, and failures.
#include "src/transport/uOutputFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "src/transport/uPortManager4.h"
#include "support/port_device_fake.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::FakePortDevice;
using test::RunJob;

// The last byte is "ъ" in CP1251. It is the one byte here whose value depends on the encoding,
// while the NUL shows that the code is not cut like a C string.
const std::string kCode("\x1b\x70\x00\x32\xfa", 5); // "27+112+0+50+250"

class OutputFileTest : public ::testing::Test {
protected:
  OutputFileTest() {
    device_.Set("InterfaceType", 5);
    device_.Set("FileName", dir_.file("out.txt"));
  }
  [[nodiscard]] std::string contents() const { return dir_.read("out.txt"); }

  test::TempDir dir_;
  FakePortDevice device_;
  TPortManager4 manager_{&device_};
};

TEST_F(OutputFileTest, NewFileInEachType) {
  // The letter "ъ" is U+044A: 4A 04 in UTF-16 with the low byte first, D1 8A in UTF-8, FA in ANSI
  // and EA in OEM. The UTF-16 case is thus 2 bytes of mark and 5 characters of 2 bytes. The type
  // name ignores case, and an empty or unknown one writes as ANSI.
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
  // Each case must start without the file, since a file left by the case before would be appended
  // to and its mark would decide the encoding.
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
  // The setting changes between the jobs, but the mark written by the first one decides: 3 bytes
  // of mark and twice 6 bytes of UTF-8 make 15.
  device_.Set("FileType", "ANSI");
  EXPECT_EQ(RunJob(manager_, kCode), 0);
  EXPECT_EQ(contents(),
            std::string("\xef\xbb\xbf\x1b\x70\x00\x32\xd1\x8a\x1b\x70\x00\x32\xd1\x8a", 15));
  // Encoding() tells what the file was written in, not what the setting asked for.
  EXPECT_EQ(manager_.Encoding(), kEncodingUtf8);
}

TEST_F(OutputFileTest, ExistingFileDecidesItsEncoding) {
  // The first two bytes of a UTF-8 mark alone do not count as a mark, so the last case goes by its
  // setting.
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
  // The folder ends in a slash because the bare name is to follow it directly.
  device_.module_dir = dir_.path() + "/";
  device_.Set("FileName", "bare.txt");
  EXPECT_EQ(RunJob(manager_, "x"), 0);
  EXPECT_EQ(dir_.read("bare.txt"), "x");
}

TEST_F(OutputFileTest, MissingFolderFailsTheJob) {
  device_.Set("FileName", dir_.file("missing/out.txt"));
  // A missing parent folder is not created; the open fails with the system's text, and the queued
  // command is dropped with the job.
  EXPECT_EQ(RunJob(manager_, kCode), 1011);
  EXPECT_EQ(manager_.LastErrorText(), "Windows: No such file or directory");
  EXPECT_TRUE(manager_.Commands().IsEmpty());
}

TEST_F(OutputFileTest, FileOpenedByAnotherJobIsRefused) {
  TPortManager4 other(&device_);
  // Calls OpenOutputFile directly instead of running a job, so that the first manager still holds
  // the file when the second one tries.
  ASSERT_EQ(other.OpenOutputFile(), 0);
  EXPECT_EQ(manager_.OpenOutputFile(), 1011);
  EXPECT_FALSE(manager_.LastErrorText().empty());
  other.CloseFile();
  EXPECT_EQ(manager_.OpenOutputFile(), 0);
}

} // namespace
} // namespace plu

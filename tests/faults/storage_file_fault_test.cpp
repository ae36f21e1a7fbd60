// Table storage files saved where the file system fails the save: the folder is gone or the
// disk is full. The save fails with its text and the file saved before stays as it was.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "src/base/kvSafeArray.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::fileCall;
using test::FileCall;
using test::FileMethod;

namespace fs = std::filesystem;
using namespace platform::automation;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t firstCell(ISafeArray* t) {
  Variant v;
  EXPECT_EQ(t->GetValue(0, 0, &v), S_OK);
  return v.lVal;
}

// The storage file of a one-cell table holding `value`, saved at path.
void saveNumber(const std::string& path, int32_t value) {
  auto t = test::tableOf(1, 1, {Variant::fromI4(value)});
  const auto saved = fileCall(t.get(), &ISafeArray::SaveToFile, path);
  ASSERT_TRUE(saved.ok) << saved.error;
}

// The number the storage file at path holds.
int32_t loadNumber(const std::string& path) {
  auto t = CreateSafeArray();
  const auto loaded = fileCall(t.get(), &ISafeArray::LoadFromFile, path);
  EXPECT_TRUE(loaded.ok) << loaded.error;
  return loaded.ok ? firstCell(t.get()) : -1;
}

// A byte table of random bytes, which no compression makes smaller.
ComPtr<ISafeArray> randomBytes(const test::TempDir& dir, std::size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  dir.write("random.bin", bytes);
  auto t = CreateSafeArray();
  EXPECT_TRUE(fileCall(t.get(), &ISafeArray::LoadFromFileAsStream, dir.file("random.bin")).ok);
  return t;
}

bool onlyFile(const std::string& folder, const std::string& name) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    count += entry.path().filename() == name ? 1 : 100; // a left-over temporary file counts
  return count == 1;
}

TEST(StorageFileFault, FolderThatDisappearsFailsTheSaveAndKeepsThePreviousFile) {
  struct Case {
    const char* what;
    void (*gone)(const std::string& folder);
    const char* reason;
  } const cases[] = {
      {"removed", [](const std::string&) {}, "No such file or directory"},
      {"replaced by a file", [](const std::string& folder) { std::ofstream{folder}; },
       "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string folder = dir.file("shop");
    const std::string file = folder + "/table.sa";
    fs::create_directory(folder);
    saveNumber(file, 1);
    const std::string previous = readFile(file);

    fs::rename(folder, dir.file("shop.moved")); // the earlier file leaves with its folder
    c.gone(folder);
    auto t = test::tableOf(1, 1, {Variant::fromI4(2)});
    const auto saved = fileCall(t.get(), &ISafeArray::SaveToFile, file);
    EXPECT_EQ(saved.hr, E_UNEXPECTED);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, "Cannot create file \"" + file + "\". " + c.reason);
    // Loading from the missing folder is a missing file: no failure, and the table keeps 2.
    const auto loaded = fileCall(t.get(), &ISafeArray::LoadFromFile, file);
    EXPECT_EQ(loaded.hr, S_OK);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(firstCell(t.get()), 2);
    EXPECT_EQ(readFile(dir.file("shop.moved/table.sa")), previous);
    EXPECT_TRUE(onlyFile(dir.file("shop.moved"), "table.sa"));

    // Back in place, the folder takes the next save.
    fs::remove(folder);
    fs::rename(dir.file("shop.moved"), folder);
    ASSERT_TRUE(fileCall(t.get(), &ISafeArray::SaveToFile, file).ok);
    EXPECT_EQ(loadNumber(file), 2);
  }
}

// A tmpfs of its own at a folder, mounted in a mount namespace of this test process only, so
// that nothing outlives the test; where the machine allows no mount, the reason.
class SmallFileSystem {
public:
  SmallFileSystem(const std::string& at, const char* options) : at_(at) {
    if (::unshare(CLONE_NEWNS) != 0) {
      why_not_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
      why_not_ = std::string("no tmpfs mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& whyNot() const { return why_not_; }

private:
  std::string at_;
  bool mounted_ = false;
  std::string why_not_;
};

// Writes until the file system has no room left.
void fill(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // What a page would not hold.
  while (::write(fd, block.data(), 1) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

TEST(StorageFileFault, FullFileSystemFailsTheSaveAndKeepsThePreviousFile) {
  test::TempDir dir;
  const std::string disk = dir.file("disk");
  fs::create_directory(disk);
  SmallFileSystem small(disk, "size=256k,mode=0700");
  if (!small.mounted()) GTEST_SKIP() << "a small file system is needed: " << small.whyNot();

  const auto big = randomBytes(dir, 100 * 1024);
  struct Case {
    const char* what;
    FileMethod save;
  } const cases[] = {
      {"storage file", &ISafeArray::SaveToFile},
      {"byte stream", &ISafeArray::SaveToFileAsStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = disk + "/table.sa";
    saveNumber(file, 1);
    const std::string previous = readFile(file);
    fill(disk + "/filler");

    const auto saved = fileCall(big.get(), c.save, file);
    EXPECT_EQ(saved.hr, E_UNEXPECTED);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, "Cannot write file \"" + file + "\". No space left on device");
    EXPECT_EQ(readFile(file), previous);
    EXPECT_EQ(loadNumber(file), 1);
    fs::remove(disk + "/filler");
    EXPECT_TRUE(onlyFile(disk, "table.sa"));

    // With room again the same save goes through whole.
    const auto again = fileCall(big.get(), c.save, file);
    EXPECT_TRUE(again.ok) << again.error;
    EXPECT_GE(fs::file_size(file), 100u * 1024);
    fs::remove(file);
  }
}

} // namespace
} // namespace plu

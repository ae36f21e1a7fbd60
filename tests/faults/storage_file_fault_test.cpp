// Table storage files saved where the file system fails the save: the folder is gone or the
// disk is full. The save fails with its text and the file saved before stays as it was.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "src/base/kvSafeArray.h"
#include "support/processes.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::fileCall;
using test::FileCall;
using test::FileMethod;
using test::words;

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

// Resident memory of this process now, in KB.
long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;)
    if (long kb = 0; key == "VmRSS:" && status >> kb) return kb;
  return 0;
}

// What a call run in a child process of its own gave back, and how far the child's resident
// memory grew past what it started with at its peak: the peak of the test process would count
// every test run in it before.
struct ChildRun {
  std::string text;
  long peak_growth_kb = 0;
};
ChildRun inChild(const std::function<std::string()>& call) {
  const std::string report = test::TextFromChild([&] {
    const long start_kb = residentKb();
    const std::string text = call();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::to_string(usage.ru_maxrss - start_kb) + "\n" + text;
  });
  const size_t line = report.find('\n');
  if (line == std::string::npos) return {"the child reported nothing", 0};
  return {report.substr(line + 1), std::stol(report.substr(0, line))};
}

// Runs the call in a child process for which the folder takes no new file: its current folder,
// made read-only, and a user other than its owner when the test runs as root. The call's error
// text comes back ("" when it succeeded).
std::string withoutNewFiles(const std::string& folder, const std::function<std::string()>& call) {
  const bool root = ::geteuid() == 0;
  EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
  const ChildRun run = inChild([&] {
    if (::chdir(folder.c_str()) != 0 || (root && !test::BecomeUser(65534)))
      return std::string("could not enter the folder");
    return call();
  });
  EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
  return run.text;
}

TEST(StorageFileFault, InPlaceSaveWithoutRoomKeepsThePreviousFileByteForByte) {
  test::TempDir dir;
  const std::string disk = dir.file("disk");
  fs::create_directory(disk);
  SmallFileSystem small(disk, "size=256k,mode=0755");
  if (!small.mounted()) GTEST_SKIP() << "a small file system is needed: " << small.whyNot();

  const auto big = randomBytes(dir, 100 * 1024);
  const std::string file = disk + "/table.sa";
  saveNumber(file, 1);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  const std::string previous = readFile(file);
  fill(disk + "/filler");

  // The folder takes no temporary file, so the save can only rewrite the file where it is.
  const std::string full = withoutNewFiles(
      disk, [&] { return fileCall(big.get(), &ISafeArray::SaveToFile, "table.sa").error; });
  EXPECT_EQ(full, "Cannot write file \"table.sa\". No space left on device");
  EXPECT_EQ(readFile(file), previous);
  EXPECT_EQ(loadNumber(file), 1);
  EXPECT_TRUE(fs::exists(disk + "/filler"));
  fs::remove(disk + "/filler");
  EXPECT_TRUE(onlyFile(disk, "table.sa"));

  // With room again it is rewritten whole, and what it held before is gone.
  const std::string roomy = withoutNewFiles(disk, [&] {
    const auto saved = fileCall(big.get(), &ISafeArray::SaveToFile, "table.sa");
    return saved.ok ? std::string() : saved.error + " (not saved)";
  });
  EXPECT_EQ(roomy, "");
  auto back = CreateSafeArray();
  ASSERT_TRUE(fileCall(back.get(), &ISafeArray::LoadFromFile, file).ok);
  int32_t rows = 0, cols = 0;
  ASSERT_EQ(back->GetBounds(&rows, &cols), S_OK);
  EXPECT_EQ(cols, 100 * 1024);
  EXPECT_EQ(fs::file_size(file), readFile(file).size());
  EXPECT_TRUE(onlyFile(disk, "table.sa"));
}

// A pid that no process has any more.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// What a save killed before its rename leaves: a child's save stopped in the middle of its
// write by a file size limit. The name of the temporary file it left.
std::string killedSaveLeftover(const std::string& folder, const std::string& name,
                               ISafeArray* big) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit small{64 * 1024, 64 * 1024}, no_core{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)fileCall(big, &ISafeArray::SaveToFile, folder + "/" + name);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("." + name + ".tmp-"))
      return entry.path().filename().string();
  ADD_FAILURE() << "the killed save left nothing";
  return {};
}

// A save killed in the middle of its write leaves a copy no more open than the file it was to
// replace: the copy has that file's owner, group and mode before its first byte.
TEST(StorageFileFault, KilledSavesCopyIsNoMoreOpenThanTheFileItReplaces) {
  test::TempDir dir;
  const auto big = randomBytes(dir, 256 * 1024);
  struct Case {
    const char* what;
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } const cases[] = {
      {"the owner's alone", 0600, ::geteuid(), ::getegid()},
      {"another user's, read by its group", 0640, 65534, 65534},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.uid != ::geteuid() && ::geteuid() != 0) {
      std::cout << c.what << ": giving a file to another user needs root; not tried\n";
      continue;
    }
    const std::string shop = dir.file("shop");
    fs::create_directory(shop);
    const std::string file = shop + "/table.sa";
    saveNumber(file, 1);
    ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const std::string left = killedSaveLeftover(shop, "table.sa", big.get());
    ASSERT_FALSE(left.empty());
    struct stat info {};
    ASSERT_EQ(::lstat((shop + "/" + left).c_str(), &info), 0);
    EXPECT_GT(info.st_size, 0) << "the save was killed before its first byte";
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_uid, c.uid);
    EXPECT_EQ(info.st_gid, c.gid);
    EXPECT_EQ(loadNumber(file), 1);
    fs::remove_all(shop);
  }
}

// A save clears what an earlier save of the same file on this system left when its process
// ended before the rename, and nothing else: not another file's, not another program's, not
// another machine's on a shared folder, not a save still under way.
TEST(StorageFileFault, SaveClearsOnlyItsOwnEndedSavesTemporaryFiles) {
  test::TempDir dir;
  const std::string shop = dir.file("shop");
  fs::create_directory(shop);
  const std::string file = shop + "/table.sa";
  saveNumber(file, 1);
  const auto big = randomBytes(dir, 256 * 1024);
  const std::string left = killedSaveLeftover(shop, "table.sa", big.get());
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(loadNumber(file), 1);
  // ".table.sa.tmp-" RUN "-" PID "-" N: the run tag is what a save on this system carries.
  const std::string mark = ".table.sa.tmp-";
  const size_t pid_at = left.rfind('-', left.rfind('-') - 1);
  const std::string run = left.substr(mark.size(), pid_at - mark.size());
  ASSERT_FALSE(run.empty());
  std::string other_run = run;
  other_run[0] = other_run[0] == 'a' ? 'b' : 'a';
  const std::string ended = std::to_string(endedProcess());
  const std::string parent = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool stays;
  } const cases[] = {
      {left, false},
      {mark + run + "-" + ended + "-7", false},
      {mark + run + "-" + parent + "-1", true},            // a save under way
      {".other.sa.tmp-" + run + "-" + ended + "-1", true}, // another file's
      {mark + other_run + "-" + ended + "-1", true},       // another machine's
      {mark + ended + "-1", true},                         // no run tag
      {".notes.txt.tmp-4000000-1", true},                  // another program's
      {mark + run + "-" + ended + "-1-2", true},
  };
  for (const auto& c : cases)
    if (c.name != left) std::ofstream(shop + "/" + c.name) << "half a file";

  saveNumber(file, 2);
  EXPECT_EQ(loadNumber(file), 2);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(shop + "/" + c.name), c.stays) << c.name;
    if (c.stays) fs::remove(shop + "/" + c.name);
  }
  EXPECT_TRUE(onlyFile(shop, "table.sa"));
}

// A text whose byte count has no room in its record (2^31 bytes) fails the save with the
// unsupported-type text before anything is written, so the file saved before stays.
TEST(StorageFileFault, TextTooLongForItsRecordFailsTheSaveAndKeepsThePreviousFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "2 GiB under the sanitizer's allocator is not tried";
#endif
  constexpr size_t kBytes = size_t{1} << 31;
  uint64_t available_kb = 0;
  {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;)
      if (key == "MemAvailable:" && meminfo >> available_kb) break;
  }
  if (available_kb * 1024 < kBytes + (kBytes / 2))
    GTEST_SKIP() << "3 GiB of free memory is needed, " << available_kb / 1024 << " MiB is there";

  test::TempDir dir;
  const std::string file = dir.file("table.sa");
  saveNumber(file, 1);
  const std::string previous = readFile(file);
  // Zero pages to copy from cost nothing; only the string's own block is memory.
  void* zeros =
      ::mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  const SAFEARRAYBOUND bounds[2] = {{1, 0}, {1, 0}};
  SafeArrayPtr array(safeArrayCreate(VT_VARIANT, bounds));
  auto* cell = static_cast<VARIANT*>(array.get()->pvData);
  cell->strVal = ansiAlloc(std::string_view(static_cast<const char*>(zeros), kBytes));
  cell->vt = VT_STRING;
  ::munmap(zeros, kBytes);
  std::memset(cell->strVal, 'x', 64);
  auto t = CreateSafeArray();
  ASSERT_EQ(t->SetPSAType(array.release(), VT_VARIANT), S_OK);

  const auto saved = fileCall(t.get(), &ISafeArray::SaveToFile, file);
  EXPECT_EQ(saved.hr, E_UNEXPECTED);
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "Неподдерживаемый тип данных.\r\nТип данных=256\r\nПредставление: (" +
                             std::string(64, 'x') + "...)");
  EXPECT_EQ(readFile(file), previous);
  EXPECT_EQ(loadNumber(file), 1);
  EXPECT_TRUE(onlyFile(dir.path(), "table.sa"));
}

// A table whose tables together pass what a load takes (the cells of all of them, their count,
// or the unpacked size) fails the save, so the file saved before stays: a table held many
// times is written many times, and its load would refuse the file.
TEST(StorageFileFault, TablesPastWhatALoadTakesFailTheSaveAndKeepThePreviousFile) {
  uint64_t available_kb = 0;
  {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;)
      if (key == "MemAvailable:" && meminfo >> available_kb) break;
  }
  struct Case {
    const char* what;
    int32_t inner_rows, inner_cols; // a table of this shape, its first cell `text` long
    size_t text;
    int32_t times; // held in this many cells of the saved table
    uint64_t needs_mb;
    std::string error;
  } const cases[] = {
      {"cells", 4096, 4096, 0, 2, 0,
       "Неподдерживаемый тип данных.\r\nТип данных=8204\r\nПредставление: (Неопределено)"},
      {"tables", 1, 1, 0, static_cast<int32_t>(kMaxArraysPerLoad), 0,
       "Неподдерживаемый тип данных.\r\nТип данных=8204\r\nПредставление: (Неопределено)"},
      {"unpacked size", 1, 1, size_t{1} << 19, 1100, 1536, "Ошибка при упаковке"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
    if (c.needs_mb > 0) {
      std::cout << c.what << ": " << c.needs_mb << " MB under the sanitizer is not tried\n";
      continue;
    }
#endif
    if (available_kb / 1024 < c.needs_mb) {
      std::cout << c.what << ": " << c.needs_mb << " MB of free memory is needed, "
                << available_kb / 1024 << " MB is there; not tried\n";
      continue;
    }
    test::TempDir dir;
    const std::string file = dir.file("table.sa");
    saveNumber(file, 1);
    const std::string previous = readFile(file);
    auto inner = CreateSafeArray();
    ASSERT_EQ(inner->SetBounds(c.inner_rows, c.inner_cols), S_OK);
    if (c.text > 0) {
      ASSERT_EQ(inner->SetValue(0, 0, Variant::fromText(std::string(c.text, 'x'))), S_OK);
    }
    auto outer = CreateSafeArray();
    ASSERT_EQ(outer->SetBounds(1, c.times), S_OK);
    for (int32_t col = 0; col < c.times; ++col)
      ASSERT_EQ(outer->SetValue(0, col, Variant::fromDispatch(inner.get())), S_OK);

    const auto saved = fileCall(outer.get(), &ISafeArray::SaveToFile, file);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, c.error);
    EXPECT_TRUE(readFile(file) == previous) << "the file saved before changed";
    EXPECT_TRUE(onlyFile(dir.path(), "table.sa"));
  }
}

// A storage file whose payload is each run's bytes repeated its count of times, in order, made
// a piece at a time; its header states `stated` unpacked bytes (the payload's own size when 0).
std::string storageFileOf(const std::vector<std::pair<std::vector<uint8_t>, size_t>>& runs,
                          uint32_t stated = 0) {
  std::string file(31, '\0');
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::vector<uint8_t> out(1u << 20);
  auto pack = [&](const std::vector<uint8_t>& in, int flush) {
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      (void)deflate(&z, flush);
      file.append(out.begin(), out.end() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (const auto& [bytes, count] : runs)
    for (size_t i = 0; i < count; ++i)
      pack(bytes, Z_NO_FLUSH);
  pack({}, Z_FINISH);
  const uint64_t unpacked = z.total_in;
  deflateEnd(&z);
  file[0] = 9;
  file.replace(1, 9, "SaFeArRaY");
  file[10] = 1;
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      file[at + i] = static_cast<char>(v >> (8 * i));
  };
  // The header's CRC starts at 0 and is not inverted: zlib's routine with both ends inverted.
  put(19,
      ~static_cast<uint32_t>(crc32(0xFFFFFFFFu, reinterpret_cast<const Bytef*>(file.data()) + 31,
                                   static_cast<uInt>(file.size() - 31))));
  put(23, static_cast<uint32_t>(file.size()));
  put(27, stated ? stated : static_cast<uint32_t>(unpacked));
  return file;
}

// A storage file that declares 512 MB and whose payload inflates to 600 MB of zeros: refused
// with the decompression text, having cost no more than what it declared.
TEST(StorageFileFault, PayloadThatInflatesPastItsStatedSizeIsRefusedWithinThatSize) {
  const std::string file = storageFileOf({{std::vector<uint8_t>(1u << 20, 0), 600}}, 512u << 20);
  ASSERT_LT(file.size(), 1u << 20);
  test::TempDir dir;
  dir.write("bomb.sa", file);

  const auto run = inChild([&] {
    auto t = test::tableOf(1, 1, {Variant::fromI4(7)});
    const auto loaded = fileCall(t.get(), &ISafeArray::LoadFromFile, dir.file("bomb.sa"));
    return loaded.error + (firstCell(t.get()) == 7 ? "" : " (the table changed)");
  });
  EXPECT_EQ(run.text, "Ошибка распаковки данных");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "peak " << run.peak_growth_kb / 1024
               << " MB not judged: the sanitizer's allocator copies on growth and keeps what "
                  "was freed";
#else
  EXPECT_LT(run.peak_growth_kb, 600 * 1024) << "peak growth of resident memory in KB";
#endif
}

// A file of 2^23 one-cell tables in one table (2^24 cells, within the cap on cells, 600 KB on
// disk) is refused by the cap on the tables one load makes, having cost a few hundred MB.
TEST(StorageFileFault, FileOfManySmallTablesIsRefusedWithinAFewHundredMegabytes) {
  constexpr uint32_t kTables = 1u << 23;
  constexpr uint32_t kPerPiece = 4096;
  std::vector<uint8_t> piece; // one-cell tables holding Empty, 28 bytes each
  for (uint32_t i = 0; i < kPerPiece; ++i)
    for (uint8_t b : words({0x200C, 2, 0, 0, 0, 0, 0}))
      piece.push_back(b);
  test::TempDir dir;
  dir.write("many.sa", storageFileOf({{words({0x200C, 2, 0, 0, 0, kTables - 1}), 1},
                                      {piece, kTables / kPerPiece}}));
  ASSERT_LT(fs::file_size(dir.file("many.sa")), 1u << 20);

  const auto run = inChild([&] {
    auto t = test::tableOf(1, 1, {Variant::fromI4(7)});
    const auto loaded = fileCall(t.get(), &ISafeArray::LoadFromFile, dir.file("many.sa"));
    return loaded.error + (firstCell(t.get()) == 7 ? "" : " (the table changed)");
  });
  // The table past the cap is refused as soon as its head is read.
  const int64_t at = 24 + (kMaxArraysPerLoad - 1) * 28 + 24;
  EXPECT_EQ(run.text, "Ошибка чтения потока. Pos=" + std::to_string(at) +
                          " Size=" + std::to_string(24 + int64_t{kTables} * 28) + " Count=4");
#if defined(__SANITIZE_ADDRESS__)
  std::cout << "peak " << run.peak_growth_kb / 1024
            << " MB not judged: the sanitizer's allocator keeps what was freed\n";
#else
  EXPECT_LT(run.peak_growth_kb, 768 * 1024) << "peak growth of resident memory in KB";
#endif
}

} // namespace
} // namespace plu

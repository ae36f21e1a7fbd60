// Storage-file format and the file access of the table object.
#include "src/base/kvSafeArrayFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "src/base/kvErrors.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvVarStream.h"

namespace plu {
namespace {

namespace fs = std::filesystem;

// Deflate expands at most this much; no honest payload unpacks to more per compressed byte.
constexpr uint64_t kMaxDeflateRatio = 1032;

void putLE32(uint8_t* at, uint32_t x) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(x >> (8 * i));
}
uint32_t getLE32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

class UniqueFd {
public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now and tells whether the close succeeded.
  [[nodiscard]] bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

[[noreturn]] void raiseFileError(const char* pattern, const std::string& path, int err) {
  throw Exception(FormatText(pattern, {path, std::string(std::strerror(err))}));
}
constexpr char kCannotCreate[] = "Cannot create file \"%s\". %s";
constexpr char kCannotOpen[] = "Cannot open file \"%s\". %s";
constexpr char kCannotWrite[] = "Cannot write file \"%s\". %s";

// All bytes or an error number.
int writeAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return 0;
}

// Whether the kernel would let this process follow the link: in a sticky folder open to every
// user, only a link of the folder's owner or of the process itself. Followed by hand, a link
// there would hand another user's planted name a file of ours.
bool mayFollow(const fs::path& link, const struct stat& link_info) {
  const fs::path folder = link.parent_path();
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
  if ((info.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link_info.st_uid == info.st_uid || link_info.st_uid == ::geteuid();
}

// The final target of a chain of symbolic links (the path itself when it is none).
fs::path linkTarget(const std::string& path) {
  fs::path p = path;
  std::error_code ec;
  struct stat info {};
  for (int hops = 0; hops < 40 && ::lstat(p.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hops) {
    if (!mayFollow(p, info)) raiseFileError(kCannotCreate, path, EACCES);
    fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

// Where no new file can be made beside the old one: the whole new size is reserved first, so
// that a disk without room fails the save before an old byte is overwritten.
void writeInPlace(const std::string& path, std::span<const uint8_t> bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
  if (fd.get() < 0) raiseFileError(kCannotCreate, path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) raiseFileError(kCannotCreate, path, errno);
  if (!S_ISREG(info.st_mode)) raiseFileError(kCannotCreate, path, EINVAL);
  if (!bytes.empty()) {
    if (const int err = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()))) {
      // A reservation that got part of the way must not leave the file longer.
      (void)::ftruncate(fd.get(), info.st_size);
      raiseFileError(kCannotWrite, path, err);
    }
  }
  if (int err = writeAll(fd.get(), bytes)) raiseFileError(kCannotWrite, path, err);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
    raiseFileError(kCannotWrite, path, errno);
  if (!fd.close()) raiseFileError(kCannotWrite, path, errno);
}

constexpr std::string_view kTempMark = ".tmp-";

// This system's run and the space its process numbers are counted in: the boot id and the pid
// namespace. A temporary name that carries them was made here, where a number no process has
// any more is surely a save that ended. Empty where they cannot be read.
const std::string& runTag() {
  static const std::string tag = [] {
    std::string boot;
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, f)) boot = line;
      std::fclose(f);
    }
    std::erase_if(boot, [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); });
    struct stat ns {};
    if (boot.size() != 32 || ::stat("/proc/self/ns/pid", &ns) != 0) return std::string();
    return boot + "." + std::to_string(ns.st_ino);
  }();
  return tag;
}

// The part of a save's temporary name before its process number and counter.
std::string tempPrefix(const std::string& file_name) {
  return "." + file_name + std::string(kTempMark) + (runTag().empty() ? "0" : runTag()) + "-";
}

// The name a save writes first, beside the file it replaces.
fs::path tempName(const fs::path& target) {
  static std::atomic<uint32_t> counter{0};
  return target.parent_path() / (tempPrefix(target.filename().string()) +
                                 std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// Temporary files of earlier saves of the same file on this system whose process has ended
// before the rename. Anything else that looks alike is another program's, another machine's
// on a shared folder, or a save still under way, and stays.
void removeLeftTempFiles(const fs::path& target) {
  if (runTag().empty()) return;
  const std::string prefix = tempPrefix(target.filename().string());
  std::error_code ec;
  const fs::path folder = target.parent_path();
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash > 10 || dash == std::string_view::npos || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string_view::npos ||
        rest.find('-', dash + 1) != std::string_view::npos)
      continue;
    const long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    std::error_code type_ec;
    if (pid <= 0 || pid == ::getpid() ||
        it->symlink_status(type_ec).type() != fs::file_type::regular || type_ec)
      continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Inflates the payload into the stream a piece at a time, never past the stated size: data that
// would run longer fails as soon as it does, having cost at most the stated size.
void inflateInto(TMyMemoryStream& stream, std::span<const uint8_t> payload, uint32_t stated) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw Exception("Ошибка распаковки данных");
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  z.next_in = const_cast<Bytef*>(payload.data());
  z.avail_in = static_cast<uInt>(payload.size());
  constexpr uint32_t kPiece = 256 * 1024;
  std::vector<uint8_t> piece(kPiece);
  uint32_t produced = 0;
  while (true) {
    // One byte past the stated size tells a payload that runs longer.
    const uint32_t room = std::min<uint32_t>(kPiece, stated - produced + 1);
    z.next_out = piece.data();
    z.avail_out = room;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const uint32_t got = room - z.avail_out;
    if (got > stated - produced) throw Exception("Ошибка распаковки данных");
    if (got > 0) {
      const int64_t need = int64_t{produced} + got;
      if (need > stream.Capacity())
        stream.SetCapacity(static_cast<int32_t>(
            std::min<int64_t>(stated, std::max<int64_t>(need, int64_t{stream.Capacity()} * 2))));
      stream.Write(piece.data(), static_cast<int32_t>(got));
      produced += got;
    }
    if (rc == Z_STREAM_END) return;
    if (rc != Z_OK || (got == 0 && z.avail_in == 0)) throw Exception("Ошибка распаковки данных");
  }
}

} // namespace

double StorageSaveTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const double unix_seconds = duration<double>(now.time_since_epoch()).count();
  return (unix_seconds + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

std::vector<uint8_t> PackSafeArrayStorage(const VARIANT& data) {
  TMyMemoryStream stream;
  WriteVariant(stream, data);
  const auto serialized = stream.Bytes();
  // A file its own load would refuse is no save.
  if (serialized.size() > kMaxUnpackedSize) throw Exception("Ошибка при упаковке");
  uLongf packed_size = compressBound(static_cast<uLong>(serialized.size()));
  std::vector<uint8_t> file(kStorageHeaderSize + packed_size);
  if (compress2(file.data() + kStorageHeaderSize, &packed_size, serialized.data(),
                static_cast<uLong>(serialized.size()), 9) != Z_OK ||
      kStorageHeaderSize + packed_size > UINT32_MAX)
    throw Exception("Ошибка при упаковке");
  file.resize(kStorageHeaderSize + packed_size);
  const std::span<const uint8_t> payload(file.data() + kStorageHeaderSize, packed_size);
  file[0] = 9;
  std::memcpy(&file[1], kStorageSignature, 9);
  file[10] = kStorageVersion;
  const double saved = StorageSaveTime();
  std::memcpy(&file[11], &saved, 8);
  putLE32(&file[19], CalcCrc32(0, payload));
  putLE32(&file[23], static_cast<uint32_t>(file.size()));
  putLE32(&file[27], static_cast<uint32_t>(serialized.size()));
  return file;
}

Variant UnpackSafeArrayStorage(std::span<const uint8_t> file) {
  if (file.size() >= kMaxStorageFileSize || file.size() < kStorageHeaderSize ||
      file.size() != getLE32(&file[23]))
    throw Exception("Хранилище повреждено - неверный размер файла");
  if (file[0] != 9 || std::memcmp(&file[1], kStorageSignature, 9) != 0)
    throw Exception("Файл не является хранилищем ISafeArray");
  if (file[10] > kStorageVersion) throw Exception("Неверная версия хранилища");
  const auto payload = file.subspan(kStorageHeaderSize);
  if (CalcCrc32(0, payload) != getLE32(&file[19]))
    throw Exception("Хранилище повреждено - неверная контрольная сумма данных");
  // The stated size is believed only as far as the payload could produce it.
  const uint32_t unpacked = getLE32(&file[27]);
  const uint64_t cap = std::min<uint64_t>(payload.size() * kMaxDeflateRatio, kMaxUnpackedSize);
  if (unpacked > cap) throw Exception("Ошибка распаковки данных");
  TMyMemoryStream stream;
  inflateInto(stream, payload, unpacked);
  stream.Seek(0);
  return ReadStoredVariant(stream);
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, uint64_t limit,
                                                  std::string_view too_large_message) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    raiseFileError(kCannotOpen, path, errno);
  }
  // Only regular files: a device or a pipe has no size to check and may never end.
  if (!S_ISREG(info.st_mode))
    raiseFileError(kCannotOpen, path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  if (static_cast<uint64_t>(info.st_size) >= limit) {
    if (!too_large_message.empty()) throw Exception(std::string(too_large_message));
    raiseFileError(kCannotOpen, path, EFBIG);
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) raiseFileError(kCannotOpen, path, errno);
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) >= limit)
    raiseFileError(kCannotOpen, path, EINVAL);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseFileError(kCannotOpen, path, errno);
    }
    if (n == 0) break; // shrank meanwhile
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  const fs::path target = linkTarget(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  // Only a regular file is saved to: a pipe without a reader would hold the call for good, and
  // a device or a socket is no storage.
  if (existed && !S_ISREG(old.st_mode))
    raiseFileError(kCannotCreate, path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  removeLeftTempFiles(target);
  const fs::path temp = tempName(target);
  // The copy of an existing file is the owner's alone until it has taken that file's owner,
  // group and mode, before its first byte: a save killed midway leaves nothing open to others.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666));
  if (fd.get() < 0) {
    // A folder that takes no new file, or a name with no room for the temporary one's mark.
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG) {
      writeInPlace(path, bytes);
      return;
    }
    raiseFileError(kCannotCreate, path, errno);
  }
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    raiseFileError(kCannotWrite, path, err);
  };
  const mode_t mode = old.st_mode & 07777;
  if (existed) {
    // The owner and group go first, since a change of owner clears the set-id bits. Where the
    // process may not give the file away, the group alone may still be the old one's; what it
    // may not set stays its own.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 && (errno == EPERM || errno == EINVAL))
      (void)::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
    if (::fchmod(fd.get(), mode) != 0) fail(errno);
  }
  if (int err = writeAll(fd.get(), bytes)) fail(err);
  // A write by a process without the right to keep them clears the set-id bits.
  if (existed && (mode & (S_ISUID | S_ISGID)) && ::fchmod(fd.get(), mode) != 0) fail(errno);
  if (::fsync(fd.get()) != 0) fail(errno);
  if (!fd.close()) fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    raiseFileError(kCannotCreate, path, err);
  }
}

} // namespace plu

// Storage-file format and the file access of the table object.
#include "src/base/kvSafeArrayFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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

// The final target of a chain of symbolic links (the path itself when it is none).
fs::path linkTarget(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

void writeInPlace(const std::string& path, std::span<const uint8_t> bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) raiseFileError(kCannotCreate, path, errno);
  if (int err = writeAll(fd.get(), bytes)) raiseFileError(kCannotWrite, path, err);
  if (!fd.close()) raiseFileError(kCannotWrite, path, errno);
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
  std::vector<uint8_t> out(std::max<uint32_t>(unpacked, 1));
  uLongf produced = unpacked;
  if (uncompress(out.data(), &produced, payload.data(), static_cast<uLong>(payload.size())) != Z_OK)
    throw Exception("Ошибка распаковки данных");
  TMyMemoryStream stream;
  stream.Write(out.data(), static_cast<int32_t>(produced));
  stream.Seek(0);
  return ReadVariant(stream);
}

std::string ModuleRelativePath(const std::string& name) {
  return name.find('/') == std::string::npos ? ThisModuleDir() + name : name;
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
  // Anything but a regular file (a device, a pipe) is written as it is, never replaced.
  if (existed && !S_ISREG(old.st_mode)) {
    writeInPlace(path, bytes);
    return;
  }
  static std::atomic<uint32_t> counter{0};
  const fs::path temp =
      target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                              std::to_string(::getpid()) + "-" + std::to_string(++counter));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      writeInPlace(path, bytes);
      return;
    }
    raiseFileError(kCannotCreate, path, errno);
  }
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    raiseFileError(kCannotWrite, path, err);
  };
  if (int err = writeAll(fd.get(), bytes)) fail(err);
  if (existed && ::fchmod(fd.get(), old.st_mode & 07777) != 0) fail(errno);
  if (::fsync(fd.get()) != 0) fail(errno);
  if (!fd.close()) fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    raiseFileError(kCannotCreate, path, err);
  }
}

} // namespace plu

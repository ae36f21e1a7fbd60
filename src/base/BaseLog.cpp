// The shared log file name of the process's framework modules.
#include "src/base/BaseLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/automation/unknown.h"
#include "platform/io/unique_fd.h"
#include "platform/text/utf.h"
#include "src/base/BaseSecurity.h"
#include "src/base/kvGlobal.h"

namespace plu {

// What the published class hands out: a copy of the host's name, never its address, so that a
// reader can take no more than the bounded text. Another module's host object answers it, so it
// is one type across modules, not one of this file alone.
struct ILogNameSource : IUnknown {
  // Copies at most size - 1 bytes and an ending zero; returns the bytes copied.
  virtual uint32_t CopyName(char* buffer, uint32_t size) = 0;

protected:
  ~ILogNameSource() = default;
};

namespace {

namespace automation = platform::automation;
namespace fs = std::filesystem;
namespace io = platform::io;

constexpr const char* kMarkerPrefix = "_com.verolan.baselog.host_";
constexpr const char* kDataClass = "_com.verolan.baselog.dataclass";
constexpr const char* kMakerFolder = "DUDazoridiz";
constexpr const char* kLogsFolder = "LOGs";
constexpr int32_t kNoSession = 9999;

// The registry wants class identifiers; these two are ours alone.
constexpr CLSID kMarkerClsid{
    0x3E0C5A10, 0x6B2D, 0x4C8E, {0x9A, 0x41, 0x27, 0xD6, 0x0B, 0x5F, 0x83, 0x11}};
constexpr CLSID kDataClsid{
    0x3E0C5A11, 0x6B2D, 0x4C8E, {0x9A, 0x41, 0x27, 0xD6, 0x0B, 0x5F, 0x83, 0x12}};
constexpr IID IID_ILogNameSource{
    0x3E0C5A12, 0x6B2D, 0x4C8E, {0x9A, 0x41, 0x27, 0xD6, 0x0B, 0x5F, 0x83, 0x13}};

class LogNameSource final : public ILogNameSource {
public:
  explicit LogNameSource(std::string name) : name_(std::move(name)) { refcount_.addRef(); }
  virtual ~LogNameSource() = default;
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = (iid == IID_IUnknown || iid == IID_ILogNameSource) ? this : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t CopyName(char* buffer, uint32_t size) override {
    if (!buffer || size == 0) return 0;
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(name_.size(), size - 1));
    std::memcpy(buffer, name_.data(), n);
    buffer[n] = '\0';
    return n;
  }
  PLU_IMPLEMENT_REFCOUNT(LogNameSource);

private:
  std::string name_;
};

// At most kLogNameCapacity bytes, never ending inside a character.
std::string bounded(std::string name) {
  if (name.size() <= kLogNameCapacity) return name;
  return std::string(platform::text::utf8Prefix(name, kLogNameCapacity));
}

std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

// A folder this process can write to, created when missing.
bool usableFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) fs::create_directories(path, ec);
  return fs::is_directory(path, ec) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string perUserDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.local/share";
  return {};
}

// One place the log folder may lie under, in the order they are tried.
struct FolderLevel {
  std::string root;     // with a trailing slash
  bool shared;          // the common folder, open to all users
  bool may_make = true; // false: this process may not write the root, only take what stands there
};

// The common folder (where this process may not write it, for a shared log folder made there
// already), the per-user folder, the temporary folder.
std::vector<FolderLevel> folderLevels(uint16_t folder) {
  std::vector<FolderLevel> levels;
  if (folder == CSIDL_COMMON_APPDATA) {
    const char* root = std::getenv("PLU_COMMON_APPDATA");
    std::string common = root && root[0] == '/' ? root : "/var/lib";
    std::error_code ec;
    if (usableFolder(common))
      levels.push_back({withSlash(common), true});
    else if (fs::is_directory(common, ec))
      levels.push_back({withSlash(common), true, false});
  }
  if (std::string user = perUserDataFolder(); usableFolder(user))
    levels.push_back({withSlash(user), false});
  std::error_code ec;
  std::string temp = fs::temp_directory_path(ec).string();
  levels.push_back({withSlash(ec || temp.empty() ? "/tmp" : temp), false});
  return levels;
}

// The folder `name` inside `parent`, made when missing (when `make`), opened without following a
// link. Only a folder of this process's user is had; in the shared folder also one of the
// administrator's. Anything else may be another user's trap: a link would move the folder, and
// its mode, to wherever it points, and a folder of another user is that user's to read and
// replace.
io::UniqueFd openOwnFolder(int parent, const char* name, mode_t make_mode, bool shared, bool make) {
  if (make && ::mkdirat(parent, name, make_mode) != 0 && errno != EEXIST) return {};
  io::UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (st.st_uid != ::geteuid() && !(shared && st.st_uid == 0)) return {};
  return folder;
}

// The administrator's log folder is had only as a sticky one open to all: this user could not
// write there otherwise, nor change its mode.
bool usableShared(int folder) {
  struct stat st {};
  constexpr mode_t kOpen = S_ISVTX | S_IRWXO;
  return ::fstat(folder, &st) == 0 && (st.st_uid == ::geteuid() || (st.st_mode & kOpen) == kOpen);
}

// The maker's folder and its log folder under the level's root, with their rights; false when
// they cannot be had as folders of this user.
bool makeLogFolder(const FolderLevel& level) {
  io::UniqueFd root(::open(level.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return false;
  const mode_t make_mode = level.shared ? 0777 : 0700;
  io::UniqueFd maker =
      openOwnFolder(root.get(), kMakerFolder, make_mode, level.shared, level.may_make);
  if (!maker) return false;
  io::UniqueFd logs =
      openOwnFolder(maker.get(), kLogsFolder, make_mode, level.shared, level.may_make);
  if (!logs) return false;
  // Without the rights the name is still composed and published.
  auto grant = [](void (*rights)(int), int folder) {
    try {
      rights(folder);
    } catch (const EOSError&) {
    }
  };
  if (level.shared) {
    grant(GrantEveryoneFullAccess, logs.get());
    if (!usableShared(logs.get())) return false;
  } else {
    // A folder under the user's home or in a temporary folder is the user's own, never open to
    // others; so is the maker's folder above it.
    grant(GrantOwnerOnlyAccess, maker.get());
    grant(GrantOwnerOnlyAccess, logs.get());
  }
  return true;
}

std::string executableBase() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (exe.parent_path() / exe.stem()).string();
}

std::string nameSuffix() {
  return "_" + GetComputerName() + "_" + std::to_string(GetSessionId()) + ".log";
}

// The host's published name, when a host is loaded.
bool fetchPublishedName(std::string& name) {
  void* p = nullptr;
  if (Failed(automation::createInstance(kDataClass, IID_ILogNameSource, &p)) || !p) return false;
  auto source = automation::ComPtr<ILogNameSource>::adopt(static_cast<ILogNameSource*>(p));
  char buffer[kLogNameCapacity + 1];
  uint32_t n = source->CopyName(buffer, sizeof buffer);
  name.assign(buffer, n);
  return true;
}

BaseLog& moduleLog() {
  static BaseLog log;
  return log;
}

} // namespace

void BaseLog::Init() {
  if (!name_.empty() || host_) return;
  const std::string marker = LogHostMarkerName(static_cast<uint32_t>(getpid()));
  CLSID existing{};
  host_ = automation::clsidFromProgId(marker, &existing) != S_OK;
  if (host_) {
    automation::registerClass(marker, kMarkerClsid, [] { return static_cast<IUnknown*>(nullptr); });
    // Without a log folder of its own the host publishes no name rather than one in a place
    // another user controls.
    const std::string folder = GetLogFolder();
    if (!folder.empty()) name_ = bounded(folder + ThisModuleLongFileName(true) + nameSuffix());
    automation::registerClass(kDataClass, kDataClsid,
                              [name = name_]() -> IUnknown* { return new LogNameSource(name); });
    return;
  }
  if (!fetchPublishedName(name_)) name_ = bounded(executableBase() + nameSuffix());
}

void BaseLog::Done() {
  if (!host_) return;
  automation::unregisterClass(kDataClass);
  automation::unregisterClass(LogHostMarkerName(static_cast<uint32_t>(getpid())));
  host_ = false;
}

void InitBaseLog() {
  moduleLog().Init();
}

void DoneBaseLog() {
  moduleLog().Done();
}

const std::string& GetLogFileName() {
  return moduleLog().LogFileName();
}

std::string LogHostMarkerName(uint32_t pid) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06X", pid);
  return kMarkerPrefix + std::string(digits);
}

std::string GetLogFolder() {
  for (const FolderLevel& level : folderLevels(CSIDL_COMMON_APPDATA))
    if (makeLogFolder(level)) return level.root + kMakerFolder + "/" + kLogsFolder + "/";
  return {};
}

std::string GetSpecialFolderPath(uint16_t folder) {
  for (const FolderLevel& level : folderLevels(folder))
    if (level.may_make) return level.root;
  return {};
}

int32_t GetSessionId() {
  std::ifstream in("/proc/self/sessionid");
  long long id = -1;
  // The kernel reports 4294967295 for a process outside any login session.
  if (!(in >> id) || id < 0 || id > 0x7FFFFFFF) return kNoSession;
  return static_cast<int32_t>(id);
}

std::string GetComputerName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

} // namespace plu

// The shared log file name of the process's framework modules.
#include "src/base/BaseLog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/automation/class_registry.h"
#include "platform/automation/unknown.h"
#include "platform/text/utf.h"
#include "src/base/BaseSecurity.h"
#include "src/base/kvGlobal.h"

namespace plu {
namespace {

namespace automation = platform::automation;
namespace fs = std::filesystem;

constexpr const char* kMarkerPrefix = "_com.verolan.baselog.host_";
constexpr const char* kDataClass = "_com.verolan.baselog.dataclass";
constexpr const char* kLogSubfolder = "DUDazoridiz/LOGs/";
constexpr int32_t kNoSession = 9999;

// The registry wants class identifiers; these two are ours alone.
constexpr CLSID kMarkerClsid{
    0x3E0C5A10, 0x6B2D, 0x4C8E, {0x9A, 0x41, 0x27, 0xD6, 0x0B, 0x5F, 0x83, 0x11}};
constexpr CLSID kDataClsid{
    0x3E0C5A11, 0x6B2D, 0x4C8E, {0x9A, 0x41, 0x27, 0xD6, 0x0B, 0x5F, 0x83, 0x12}};
constexpr IID IID_ILogNameSource{
    0x3E0C5A12, 0x6B2D, 0x4C8E, {0x9A, 0x41, 0x27, 0xD6, 0x0B, 0x5F, 0x83, 0x13}};

// What the published class hands out: a copy of the host's name, never its address, so that a
// reader can take no more than the bounded text.
struct ILogNameSource : IUnknown {
  // Copies at most size - 1 bytes and an ending zero; returns the bytes copied.
  virtual uint32_t CopyName(char* buffer, uint32_t size) = 0;

protected:
  ~ILogNameSource() = default;
};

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

// The folder's path with a trailing slash; shared tells whether it is the common one asked for
// rather than a fallback.
std::string specialFolder(uint16_t folder, bool& shared) {
  shared = false;
  if (folder == CSIDL_COMMON_APPDATA) {
    const char* root = std::getenv("PLU_COMMON_APPDATA");
    std::string common = root && root[0] == '/' ? root : "/var/lib";
    if (usableFolder(common)) {
      shared = true;
      return withSlash(common);
    }
  }
  std::string user = perUserDataFolder();
  if (usableFolder(user)) return withSlash(user);
  std::error_code ec;
  std::string temp = fs::temp_directory_path(ec).string();
  return withSlash(ec || temp.empty() ? "/tmp" : temp);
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
    name_ = bounded(GetLogFolder() + ThisModuleLongFileName(true) + nameSuffix());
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
  bool shared = false;
  const std::string root = specialFolder(CSIDL_COMMON_APPDATA, shared);
  std::string path = root + kLogSubfolder;
  std::error_code ec;
  fs::create_directories(path, ec);
  // Without the rights the name is still composed and published.
  auto grant = [](void (*rights)(const std::string&), const std::string& folder) {
    try {
      rights(folder);
    } catch (const EOSError&) {
    }
  };
  if (shared) {
    grant(GrantEveryoneFullAccess, path);
  } else {
    // A folder under the user's home or in a temporary folder is the user's own, never open to
    // others; so is the maker's folder above it.
    grant(GrantOwnerOnlyAccess, fs::path(path).parent_path().parent_path().string());
    grant(GrantOwnerOnlyAccess, path);
  }
  return path;
}

std::string GetSpecialFolderPath(uint16_t folder) {
  bool shared = false;
  return specialFolder(folder, shared);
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

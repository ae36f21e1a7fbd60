// The shared log file name: host and later modules of one process, the fallback without a
// published name, and the rights of the shared folder.
#include "src/base/BaseLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/automation/class_registry.h"
#include "src/base/BaseSecurity.h"
#include "src/base/kvGlobal.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace plu {
namespace {

using test::ScopedEnv;

// One module's log part for one scope.
struct ScopedLog {
  BaseLog log;
  // Init and Done are bound to the scope, so the order of declarations decides which module starts
  // first, and the later one is taken down before the host.
  ScopedLog() { log.Init(); }
  ~ScopedLog() { log.Done(); }
};

// Ends in computer name and session number, for example "_PC_2.log" for computer PC in session 2.
std::string suffix() {
  return "_" + GetComputerName() + "_" + std::to_string(GetSessionId()) + ".log";
}

// The mask drops the file type but keeps the sticky bit, which tells 01777 from 0777. A failed
// stat is reported and gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(BaseLog, MarkerNameCarriesTheProcessInHex) {
  // 1234 is 4D2 in hex and is padded to six digits. The second number needs seven, which shows
  // that six is a minimum and nothing is cut off.
  EXPECT_EQ(LogHostMarkerName(1234), "_com.verolan.baselog.host_0004D2");
  EXPECT_EQ(LogHostMarkerName(0xABCDEF1), "_com.verolan.baselog.host_ABCDEF1");
}

TEST(BaseLog, LaterModulesTakeTheHostsName) {
  test::TempDir common;
  // Must be set before Init, which derives the folder from it. It covers the whole test, so the
  // last module works in the temporary folder too.
  ScopedEnv env("PLU_COMMON_APPDATA", common.path());
  std::string first_name;
  {
    ScopedLog host;
    ASSERT_TRUE(host.log.IsHost());
    const std::string folder = common.path() + "/DUDazoridiz/LOGs/";
    first_name = host.log.LogFileName();
    EXPECT_EQ(first_name, folder + "test_src_base" + suffix());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Everyone may write here, but the sticky bit lets users remove only their own files.
    EXPECT_EQ(modeOf(folder), 01777u);

    // Starts while the host is still up, so it takes over the published name and does not claim
    // the role itself.
    ScopedLog second;
    EXPECT_FALSE(second.log.IsHost());
    EXPECT_EQ(second.log.LogFileName(), first_name);
  }
  // With the host gone the next module becomes the host again.
  ScopedLog next;
  EXPECT_TRUE(next.log.IsHost());
}

TEST(BaseLog, MarkerWithoutPublishedNameUsesTheExecutablePath) {
  const std::string marker = LogHostMarkerName(static_cast<uint32_t>(getpid()));
  // Plays a host that has registered its marker but published no name. The marker must carry this
  // process's own id, or the module would not find it and would become the host.
  platform::automation::registerClass(marker, GUID{0x1234, 1, 2, {3}}, [] { return nullptr; });
  ScopedLog module;
  // The name was settled in Init, so the marker can go before the checks and does not remain for
  // other tests.
  platform::automation::unregisterClass(marker);
  EXPECT_FALSE(module.log.IsHost());
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(module.log.LogFileName(), exe + suffix());
}

TEST(BaseLog, NameIsBoundedTo260Characters) {
  test::TempDir common;
  std::string deep = common.path();
  // Sizes count bytes. At 300 or more the folder alone exceeds the limit, so the name has to be
  // cut; Cyrillic letters take two bytes each, so a cut can fall inside one.
  while (deep.size() < 300)
    deep += "/папка-с-длинным-именем";
  std::filesystem::create_directories(deep);
  ScopedEnv env("PLU_COMMON_APPDATA", deep);
  ScopedLog host;
  ASSERT_TRUE(host.log.IsHost());
  const std::string& name = host.log.LogFileName();
  EXPECT_LE(name.size(), kLogNameCapacity);
  // Giving up a partial UTF-8 character costs at most three bytes, so the name may end up to three
  // short of the capacity but no more.
  EXPECT_GT(name.size(), kLogNameCapacity - 4);
  EXPECT_TRUE((std::string(deep) + "/DUDazoridiz/LOGs/test_src_base").starts_with(name) ||
              name.starts_with(deep));
  // The cut never splits a character.
  EXPECT_NE(static_cast<unsigned char>(name.back()) & 0xC0, 0xC0);
}

TEST(BaseLog, SpecialFolders) {
  test::TempDir dir;
  // A plain file stands where a folder is wanted. Creating a folder there fails even for root,
  // which a test based on permissions could not ensure.
  dir.write("file", "x");
  ScopedEnv xdg("XDG_DATA_HOME", dir.path() + "/data");
  {
    ScopedEnv common("PLU_COMMON_APPDATA", dir.path());
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA), dir.path() + "/");
  }
  {
    // A common folder that cannot be had falls back to the per-user one, created when missing.
    ScopedEnv common("PLU_COMMON_APPDATA", dir.file("file"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA), dir.path() + "/data/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/data"));
  }
  // The common folder setting is out of scope here; the per-user path does not depend on it.
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), dir.path() + "/data/");
}

TEST(BaseLog, OnlyTheCommonLogFolderIsShared) {
  test::TempDir dir;
  dir.write("file", "x");
  // In each row the first usable place wins: common, then per-user, then temporary. Only the
  // common folder is opened to everyone; the other two stay private to the user.
  struct Case {
    const char* what;
    std::string common;
    std::string user;
    std::string root; // where the folder is made
    mode_t mode;
  } const cases[] = {
      {"common folder", dir.path() + "/common", dir.path() + "/data", dir.path() + "/common",
       01777},
      {"per-user fallback", dir.file("file"), dir.path() + "/data", dir.path() + "/data", 0700},
      {"temporary fallback", dir.file("file"), dir.file("file"), dir.path() + "/tmp", 0700},
  };
  // The temporary folder is made beforehand, while the common and per-user ones must be created by
  // the call.
  std::filesystem::create_directory(dir.path() + "/tmp");
  ScopedEnv tmp("TMPDIR", dir.path() + "/tmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv common("PLU_COMMON_APPDATA", c.common);
    ScopedEnv xdg("XDG_DATA_HOME", c.user);
    const std::string folder = c.root + "/DUDazoridiz/LOGs/";
    EXPECT_EQ(GetLogFolder(), folder);
    EXPECT_EQ(modeOf(folder), c.mode);
    // In the private cases the parent folder must be closed as well, not just the innermost one.
    if (c.mode == 0700) {
      EXPECT_EQ(modeOf(c.root + "/DUDazoridiz"), 0700u);
    }
  }
}

// What stands where the log folder would be made, at one of the places it may lie.
enum class Planted {
  MakerLink,         // the maker's folder is a link to a folder of the user's
  DanglingMakerLink, // ... to a folder not made yet
  LogsLink,          // the maker's folder is real, its log folder a link
  ForeignMaker,      // the maker's folder belongs to another user
  ForeignLogs,       // the log folder belongs to another user
};

struct PlantCase {
  const char* what;
  const char* level; // "common", "data", "home" or "tmp": where it is planted
  Planted planted;
  const char* used; // the place whose log folder is used instead; "" for none
};

constexpr uid_t kOtherUser = 4242;

// Plants the case in a scratch folder whose places stand for the common, per-user and temporary
// folders, and checks that what was planted is passed over: the folder it points to or that
// belongs to another keeps its mode and gets nothing made inside it.
void RunPlantCase(const PlantCase& c) {
  SCOPED_TRACE(c.what);
  test::TempDir dir;
  dir.write("file", "x");
  for (const char* place : {"common", "data", "home/.local/share", "tmp", "victim"})
    std::filesystem::create_directories(dir.file(place));
  ASSERT_EQ(::chmod(dir.file("victim").c_str(), 0755), 0);
  const std::string level = std::string(c.level) == "home" ? "home/.local/share" : c.level;
  const std::string root = dir.file(level);
  std::string watched = dir.file("victim"); // what must stay as it was
  switch (c.planted) {
  case Planted::MakerLink:
    dir.link(level + "/DUDazoridiz", dir.file("victim"));
    break;
  case Planted::DanglingMakerLink:
    dir.link(level + "/DUDazoridiz", dir.file("victim/absent"));
    break;
  case Planted::LogsLink:
    std::filesystem::create_directory(root + "/DUDazoridiz");
    dir.link(level + "/DUDazoridiz/LOGs", dir.file("victim"));
    break;
  case Planted::ForeignMaker:
  case Planted::ForeignLogs:
    watched = root + "/DUDazoridiz";
    if (c.planted == Planted::ForeignLogs) {
      std::filesystem::create_directory(watched);
      watched += "/LOGs";
    }
    std::filesystem::create_directory(watched);
    ASSERT_EQ(::chmod(watched.c_str(), 0755), 0);
    ASSERT_EQ(::chown(watched.c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);
    break;
  }
  // Every place above the planted one cannot be had, so the planted one is the first tried.
  const std::string order[] = {"common", "data", "tmp"};
  const std::string planted_at = std::string(c.level) == "home" ? "data" : c.level;
  auto place = [&](const std::string& name, const std::string& path) {
    for (const std::string& o : order) {
      if (o == planted_at) return path;
      if (o == name) return dir.file("file");
    }
    return path;
  };
  ScopedEnv common("PLU_COMMON_APPDATA", place("common", dir.file("common")));
  ScopedEnv xdg("XDG_DATA_HOME",
                std::string(c.level) == "home" ? nullptr : place("data", dir.file("data")).c_str());
  ScopedEnv home("HOME", dir.file("home"));
  ScopedEnv tmp("TMPDIR", dir.file("tmp"));

  const std::string used = *c.used ? dir.file(std::string(c.used) + "/DUDazoridiz/LOGs/") : "";
  EXPECT_EQ(GetLogFolder(), used);
  {
    ScopedLog host;
    ASSERT_TRUE(host.log.IsHost());
    if (used.empty())
      EXPECT_EQ(host.log.LogFileName(), "");
    else
      EXPECT_EQ(host.log.LogFileName(), used + "test_src_base" + suffix());
  }
  struct stat st {};
  if (c.planted == Planted::DanglingMakerLink) {
    EXPECT_NE(::lstat(dir.file("victim/absent").c_str(), &st), 0) << "made through the link";
    return;
  }
  EXPECT_EQ(modeOf(watched), 0755u);
  EXPECT_TRUE(std::filesystem::is_empty(watched)) << "made inside " << watched;
}

TEST(BaseLog, LinksWhereTheLogFolderWouldBeAreNotFollowed) {
  const PlantCase cases[] = {
      {"temporary: maker's folder a link", "tmp", Planted::MakerLink, ""},
      {"temporary: dangling link", "tmp", Planted::DanglingMakerLink, ""},
      {"temporary: log folder a link", "tmp", Planted::LogsLink, ""},
      {"per-user: maker's folder a link", "data", Planted::MakerLink, "tmp"},
      {"per-user: log folder a link", "data", Planted::LogsLink, "tmp"},
      {"home: maker's folder a link", "home", Planted::MakerLink, "tmp"},
      {"common: maker's folder a link", "common", Planted::MakerLink, "data"},
      {"common: dangling link", "common", Planted::DanglingMakerLink, "data"},
      {"common: log folder a link", "common", Planted::LogsLink, "data"},
  };
  for (const auto& c : cases)
    RunPlantCase(c);
}

TEST(BaseLog, FoldersOfAnotherUserAreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const PlantCase cases[] = {
      {"temporary: maker's folder", "tmp", Planted::ForeignMaker, ""},
      {"temporary: log folder", "tmp", Planted::ForeignLogs, ""},
      {"per-user: maker's folder", "data", Planted::ForeignMaker, "tmp"},
      {"per-user: log folder", "data", Planted::ForeignLogs, "tmp"},
      {"common: maker's folder", "common", Planted::ForeignMaker, "data"},
      {"common: log folder", "common", Planted::ForeignLogs, "data"},
  };
  for (const auto& c : cases)
    RunPlantCase(c);
}

// GetLogFolder in a child process run as `user`.
std::string LogFolderOf(uid_t user) {
  return test::TextFromChild([user] {
    return test::BecomeUser(user) ? GetLogFolder() : std::string("could not become the user");
  });
}

// A common folder only the administrator may write, as /var/lib is: a process of another user
// takes the shared log folder made there, and only that.
TEST(BaseLog, AnyUserTakesTheAdministratorsSharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of the administrator's needs root";
  enum class Logs { Missing, Folder, Link };
  struct Case {
    const char* what;
    bool maker; // the maker's folder stands
    Logs logs;
    mode_t mode; // of the log folder, or of what the link points to
    bool taken;
  } const cases[] = {
      {"sticky and open to all", true, Logs::Folder, 01777, true},
      {"open to all, not sticky", true, Logs::Folder, 0777, false},
      {"sticky, closed to others", true, Logs::Folder, 01775, false},
      {"a link to a shared folder", true, Logs::Link, 01777, false},
      {"no log folder", true, Logs::Missing, 0, false},
      {"no maker's folder", false, Logs::Missing, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string common = dir.file("common");
    const std::string logs = common + "/DUDazoridiz/LOGs";
    std::filesystem::create_directories(c.maker ? common + "/DUDazoridiz" : common);
    ASSERT_EQ(::chmod(common.c_str(), 0755), 0);
    if (c.maker) {
      ASSERT_EQ(::chmod((common + "/DUDazoridiz").c_str(), 0755), 0);
    }
    const std::string shared = c.logs == Logs::Link ? dir.file("shared") : logs;
    if (c.logs != Logs::Missing) {
      std::filesystem::create_directory(shared);
      ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
    }
    if (c.logs == Logs::Link) dir.link("common/DUDazoridiz/LOGs", shared);
    std::filesystem::create_directory(dir.file("data"));
    ASSERT_EQ(::chown(dir.file("data").c_str(), kOtherUser, kOtherUser), 0);
    ScopedEnv env("PLU_COMMON_APPDATA", common);
    ScopedEnv xdg("XDG_DATA_HOME", dir.file("data"));

    EXPECT_EQ(LogFolderOf(kOtherUser), c.taken ? logs + "/" : dir.file("data/DUDazoridiz/LOGs/"));
    // Nothing is made in the common folder, and nothing there changes its mode.
    if (c.logs == Logs::Missing) {
      EXPECT_FALSE(std::filesystem::exists(logs));
    } else {
      EXPECT_EQ(modeOf(shared), c.mode);
    }
    EXPECT_EQ(std::filesystem::exists(common + "/DUDazoridiz"), c.maker);
  }
}

TEST(BaseLog, SessionIdFromTheKernel) {
  std::ifstream in("/proc/self/sessionid");
  // Stays at -1 if the file cannot be opened. A process without a session reads 4294967295, which
  // does not fit in 31 bits, so both cases expect 9999.
  long long id = -1;
  in >> id;
  int32_t expected = (id < 0 || id > 0x7FFFFFFF) ? 9999 : static_cast<int32_t>(id);
  EXPECT_EQ(GetSessionId(), expected);
}

TEST(BaseSecurity, SharedFolderMode) {
  test::TempDir dir;
  const std::string folder = dir.file("logs");
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  GrantEveryoneFullAccess(folder);
  EXPECT_EQ(modeOf(folder), 01777u);

  // Already shared: left as it is (no change of its status time).
  struct stat before {};
  ASSERT_EQ(stat(folder.c_str(), &before), 0);
  // Even a chmod to the same mode renews the status time. The pause makes such a change visible in
  // the nanoseconds.
  usleep(20000);
  GrantEveryoneFullAccess(folder);
  struct stat after {};
  ASSERT_EQ(stat(folder.c_str(), &after), 0);
  EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
  EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);

  // A folder that is not there is raised as a system error and not passed over.
  EXPECT_THROW(GrantEveryoneFullAccess(dir.file("missing")), EOSError);
}

} // namespace
} // namespace plu

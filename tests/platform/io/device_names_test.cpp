// Device names "COMn"/"LPTn" as paths, with and without a PLU_DEVICES folder.
#include "platform/io/device_names.h"

#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace plu::platform::io {
namespace {

using test::ScopedEnv;

TEST(DeviceNames, DevFolderWithoutLinks) {
  // The /dev paths below hold only with no device folder set, so the test must not inherit one
  // from its environment.
  ScopedEnv env(kDevicesVariable, nullptr);
  struct Case {
    const char* name;
    const char* path;
  } const cases[] = {
      {"COM1", "/dev/ttyS0"},   {"COM3", "/dev/ttyS2"}, {"com12", "/dev/ttyS11"},
      {"LPT1", "/dev/lp0"},     {"lpt3", "/dev/lp2"},   {"\\\\.\\COM10", "/dev/ttyS9"},
      {"COM007", "/dev/ttyS6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = resolveDeviceName(c.name);
    ASSERT_TRUE(path.ok()) << path.error().message;
    EXPECT_EQ(*path, c.path);
  }
}

// Set, the folder is where ports are, whether it exists or not: a missing one is a port that
// cannot be opened, never the system's port of that number.
TEST(DeviceNames, LinkFolderFromEnvironment) {
  test::TempDir dir;
  // A plain file, used below as if it were the folder.
  dir.write("file", "x");
  // Inside a folder the name is lowercased and keeps its own number: COM2 is com2, not com1. A
  // trailing slash is not doubled, and a relative folder gives a relative path.
  struct Case {
    const char* what;
    std::string folder;
    const char* name;
    std::string path;
  } const cases[] = {
      {"folder", dir.path(), "COM2", dir.file("com2")},
      {"folder", dir.path(), "lpt1", dir.file("lpt1")},
      {"trailing slash", dir.path() + "/", "LPT3", dir.file("lpt3")},
      {"missing folder", dir.file("absent"), "COM1", dir.file("absent/com1")},
      {"missing folder", dir.file("absent"), "LPT1", dir.file("absent/lpt1")},
      {"a file", dir.file("file"), "COM1", dir.file("file/com1")},
      {"relative", "devices", "COM4", "devices/com4"},
      {"empty: as if not set", "", "COM1", "/dev/ttyS0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.name);
    // Set anew for each case, so the variable has to be read on every call; a value remembered
    // from the first case would fail the next ones.
    ScopedEnv env(kDevicesVariable, c.folder);
    auto path = resolveDeviceName(c.name);
    ASSERT_TRUE(path.ok()) << path.error().message;
    EXPECT_EQ(*path, c.path);
    // For a device name both functions must agree.
    auto same = resolveDevicePath(c.name);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, c.path);
  }
}

TEST(DeviceNames, OnlyDigitsFollowThePrefix) {
  ScopedEnv env(kDevicesVariable, nullptr);
  // Ports start at 1, so LPT0 is none. Eight digits are refused too, so digits alone are not
  // enough. The name with slashes would otherwise lead out of the device folder.
  for (const char* bad : {"LPT", "LPT0", "LPT1x", "LPT 1", "LPT1/../../etc/passwd", "LPT-1", "COM",
                          "COM1.", "COMa", "LPT12345678", "PRN", ""}) {
    SCOPED_TRACE(bad);
    auto path = resolveDeviceName(bad);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().code, EINVAL);
  }
}

TEST(DeviceNames, PathsPassThroughDeviceNamesResolve) {
  ScopedEnv env(kDevicesVariable, nullptr);
  struct Case {
    const char* given;
    const char* path;
  } const cases[] = {
      {"/dev/usb/lp0", "/dev/usb/lp0"},
      {"printer.out", "printer.out"},
      {"./LPT1x", "./LPT1x"},
      {"LPT2", "/dev/lp1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto path = resolveDevicePath(c.given);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, c.path);
  }
  // Text that starts like a device name but is not one is an error, not a file name; "./LPT1x"
  // above passes because it starts with "./". The empty string gives ENOENT here, where
  // resolveDeviceName gives EINVAL.
  EXPECT_EQ(resolveDevicePath("LPT1;rm").error().code, EINVAL);
  EXPECT_EQ(resolveDevicePath("").error().code, ENOENT);
}

} // namespace
} // namespace plu::platform::io

// platform/io/device_names.cpp -- DOS device names resolved through PLU_DEVICES or /dev.
#include "platform/io/device_names.h"

#include <cerrno>
#include <cstdlib>

namespace plu::platform::io {

namespace {

// Turns a DOS device name into a Linux path by matching its prefix against a small table and
// checking the number after it. The number is used as written for a link in the folder from the
// environment, or less one for a /dev name when no usable folder is set. Nothing here opens the
// device or checks that the resulting path exists.
struct Family {
  std::string_view prefix;   // as the system writes it
  std::string_view link;     // link name in the PLU_DEVICES folder
  std::string_view dev_stem; // /dev name, numbered from 0
};

constexpr Family kFamilies[] = {
    {"COM", "com", "/dev/ttyS"},
    {"LPT", "lpt", "/dev/lp"},
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only text is upper-cased, so the prefixes in kFamilies must be written in capitals.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

const Family* familyOf(std::string_view name) {
  for (const auto& f : kFamilies)
    if (startsWithNoCase(name, f.prefix)) return &f;
  return nullptr;
}

// Set, the folder is the only place ports are: one that is missing (a typo, a folder not made
// yet) must not send a drawer code to whatever the system's port of that number is.
std::string devicesFolder() {
  const char* folder = std::getenv(kDevicesVariable);
  return folder ? folder : std::string();
}

std::string_view stripDevicePrefix(std::string_view name) {
  // "\\.\COM10" is how the system names ports above 9; the bare name means the same.
  constexpr std::string_view kWin32Device = "\\\\.\\";
  if (name.starts_with(kWin32Device)) name.remove_prefix(kWin32Device.size());
  return name;
}

} // namespace

Result<std::string> resolveDeviceName(std::string_view name) {
  name = stripDevicePrefix(name);
  const Family* family = familyOf(name);
  if (family == nullptr) return Error::fromErrno(EINVAL);
  const std::string_view digits = name.substr(family->prefix.size());
  // Six digits at most keep the sum below from overflowing; leading zeros pass, so COM01 means
  // COM1.
  if (digits.empty() || digits.size() > 6) return Error::fromErrno(EINVAL);
  unsigned long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error::fromErrno(EINVAL);
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  // Numbering starts at 1; a zero would also wrap around in the subtraction below.
  if (number == 0) return Error::fromErrno(EINVAL);

  if (const std::string folder = devicesFolder(); !folder.empty()) {
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + std::string(family->link) + std::to_string(number);
  }
  // COM3 gives /dev/ttyS2, whereas the folder branch gives com3.
  return std::string(family->dev_stem) + std::to_string(number - 1);
}

Result<std::string> resolveDevicePath(std::string_view name_or_path) {
  const bool is_path = name_or_path.find('/') != std::string_view::npos;
  // The prefix alone decides: a bare file name such as "computer" goes to resolveDeviceName and
  // fails with EINVAL, while "./computer" is kept as a path.
  if (!is_path && familyOf(stripDevicePrefix(name_or_path)) != nullptr)
    return resolveDeviceName(name_or_path);
  if (name_or_path.empty()) return Error::fromErrno(ENOENT);
  return std::string(name_or_path);
}

} // namespace plu::platform::io

// tests/support/temp_dir.cpp -- private folders under TMPDIR.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plu::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp, so TMPDIR=/var/t gives the template
  // /var/t/plu-test-XXXXXX.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/plu-test-XXXXXX";
  // mkdtemp replaces the six X's inside pattern's own buffer, so path_ can be set only after this
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports filesystem errors without throwing from a destructor; symbolic
  // links are removed, not followed.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this check reports that too.
  if (!out) ADD_FAILURE() << "cannot write " << file(name);
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  // A stream that did not open yields no characters, hence the empty result.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(std::string_view name) const {
  std::error_code ignored;
  // symlink_status examines the link itself, so a dangling link still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(file(name), ignored));
}

std::string TempDir::makeFifo(std::string_view name) const {
  const std::string p = file(name);
  if (::mkfifo(p.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
  return p;
}

std::string TempDir::link(std::string_view name, std::string_view target) const {
  const std::string p = file(name);
  // The target is stored as given, without file(): link("a", "b") resolves to b beside a.
  if (::symlink(std::string(target).c_str(), p.c_str()) != 0)
    ADD_FAILURE() << "symlink: " << std::strerror(errno);
  return p;
}

} // namespace plu::test

// tests/support/temp_dir.h -- a private folder for one test, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace plu::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + name; the file need not exist.
  [[nodiscard]] std::string file(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes) const;
  [[nodiscard]] std::string read(std::string_view name) const; // the bytes, empty when missing
  [[nodiscard]] bool exists(std::string_view name) const;
  // Makes a FIFO (named pipe) and gives its path.
  [[nodiscard]] std::string makeFifo(std::string_view name) const;
  // Makes a symbolic link name -> target and gives its path.
  std::string link(std::string_view name, std::string_view target) const;

private:
  std::string path_;
};

} // namespace plu::test

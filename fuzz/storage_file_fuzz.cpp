// Fuzz target: the table's storage file, as bytes and through a table object's file methods.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/automation/bstr.h"
#include "platform/automation/error_info.h"
#include "src/base/kvGlobal.h"
#include "src/base/kvSafeArray.h"
#include "src/base/kvSafeArrayFile.h"

namespace plu::fuzz {
namespace {

void putLE32(std::vector<uint8_t>& file, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i)
    file[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A file in the current folder that is gone again when the input is done.
class ScratchFile {
public:
  explicit ScratchFile(std::string name) : path_("./" + std::move(name)) {}
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

private:
  std::string path_;
};

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool load(ISafeArray& table, const std::string& path) {
  platform::automation::Bstr name(std::string_view{path});
  VARIANT_BOOL ok = VARIANT_FALSE;
  (void)table.LoadFromFile(name.get(), &ok);
  platform::automation::clearErrorInfo();
  return ok == VARIANT_TRUE;
}

// Header fields made to fit the payload, so the reader gets past its checks.
void fixHeader(std::vector<uint8_t>& file, uint32_t unpacked) {
  putLE32(file, 23, static_cast<uint32_t>(file.size()));
  putLE32(file, 27, unpacked);
  putLE32(file, 19, CalcCrc32(0, std::span<const uint8_t>(file).subspan(kStorageHeaderSize)));
}

// Loads the file through a table object; what loaded must save and load back the same shape.
void loadAndSaveBack(const std::vector<uint8_t>& file) {
  const ScratchFile stored("plu-fuzz-table.dat");
  if (!writeFile(stored.path(), file)) std::abort();
  auto table = CreateSafeArray();
  if (!load(*table, stored.path())) return;

  int32_t rows = 0, cols = 0, type = 0;
  (void)table->GetBounds(&rows, &cols);
  (void)table->GetVarType(&type);
  const ScratchFile again("plu-fuzz-again.dat");
  platform::automation::Bstr again_name(std::string_view{again.path()});
  VARIANT_BOOL saved = VARIANT_FALSE;
  (void)table->SaveToFile(again_name.get(), &saved);
  platform::automation::clearErrorInfo();
  if (saved != VARIANT_TRUE) return;
  auto copy = CreateSafeArray();
  if (!load(*copy, again.path())) std::abort();
  int32_t rows2 = 0, cols2 = 0, type2 = 0;
  (void)copy->GetBounds(&rows2, &cols2);
  (void)copy->GetVarType(&type2);
  if (rows != rows2 || cols != cols2 || type != type2) std::abort();
}

} // namespace
} // namespace plu::fuzz

// Each input three ways: the file as it is; with its size and checksum made right, so the packed
// payload gets unpacked; and with the bytes after the header packed as the payload, so the
// serialized table behind it gets read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  using namespace plu::fuzz;
  Contained([&] { (void)UnpackSafeArrayStorage({data, size}); });
  if (size < kStorageHeaderSize) return 0;

  std::vector<uint8_t> file(data, data + size);
  uint32_t stated = 0;
  for (int i = 0; i < 4; ++i)
    stated |= uint32_t{data[27 + i]} << (8 * i);
  fixHeader(file, stated);
  loadAndSaveBack(file);

  const std::span<const uint8_t> payload(data + kStorageHeaderSize, size - kStorageHeaderSize);
  uLongf packed = compressBound(static_cast<uLong>(payload.size()));
  std::vector<uint8_t> wrapped(kStorageHeaderSize + packed);
  std::copy(data, data + kStorageHeaderSize, wrapped.begin());
  if (compress2(wrapped.data() + kStorageHeaderSize, &packed, payload.data(),
                static_cast<uLong>(payload.size()), 1) != Z_OK)
    std::abort();
  wrapped.resize(kStorageHeaderSize + packed);
  fixHeader(wrapped, static_cast<uint32_t>(payload.size()));
  loadAndSaveBack(wrapped);
  return 0;
}

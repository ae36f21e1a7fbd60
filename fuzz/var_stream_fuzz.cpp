// Fuzz target: the binary form of a variant, read and written back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "src/base/kvVarStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  if (size > (1u << 20)) return 0;
  TMyMemoryStream in;
  in.Write(data, static_cast<int32_t>(size));
  in.Seek(0);
  Variant value;
  bool read = false;
  fuzz::Contained([&] {
    value = ReadVariant(in);
    read = true;
  });
  if (!read) return 0;

  // Whatever was read writes out in a form that reads back to the same bytes.
  std::vector<uint8_t> first, second;
  bool written = false;
  fuzz::Contained([&] {
    TMyMemoryStream out;
    WriteVariant(out, value);
    first.assign(out.Bytes().begin(), out.Bytes().end());
    written = true;
  });
  if (!written) return 0;
  TMyMemoryStream back;
  back.Write(first.data(), static_cast<int32_t>(first.size()));
  back.Seek(0);
  const Variant reread = ReadVariant(back);
  TMyMemoryStream out;
  WriteVariant(out, reread);
  second.assign(out.Bytes().begin(), out.Bytes().end());
  if (first != second) std::abort();
  return 0;
}

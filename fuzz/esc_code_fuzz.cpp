// Fuzz target: the code-text form of a printer control code ("27+64").
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "src/driver/PrinterPresets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  const std::string_view text = fuzz::AsText({data, size});
  const EscCode code = DecodeEscString(text);
  // One byte per word, and words need a separator between them.
  if (code.size() > (text.size() + 1) / 2) std::abort();
  return 0;
}

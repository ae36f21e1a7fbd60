// Fuzz target: the loader's JSON reader, on json: values of scripts. What it reads writes out
// as text that reads back to the same text; what becomes a variant shows as JSON again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "loader/plu_host/json.h"
#include "loader/plu_host/value_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu::loader;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t length = Json::valueLength(text);
  if (length > text.size()) std::abort();
  auto json = Json::parse(text);
  if (!json) return 0;
  const std::string dumped = json.value().dump();
  auto again = Json::parse(dumped);
  if (!again || again.value().dump() != dumped) std::abort();
  auto value = jsonToVariant(json.value());
  if (value && !Json::parse(variantToJson(value.value()).dump())) std::abort();
  return 0;
}

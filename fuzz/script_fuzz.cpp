// Fuzz target: plu-host script lines as a person types them, split into words and each word read
// as a value. Whatever reads as a value shows in the output form as JSON that reads back.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string_view>

#include "loader/plu_host/script.h"
#include "loader/plu_host/value_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu::loader;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const ReferenceLookup lookup = [](std::string_view word) -> plu::platform::Result<Variant> {
    if (word == "$1") return Variant::fromText("first");
    return plu::platform::Error{2, "no such object"};
  };
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto words = splitWords(line);
    if (!words) continue;
    for (const std::string& word : words.value()) {
      // A file: word reads whatever file it names; that is its job, not the parser's.
      if (word.find("file:") != std::string::npos) continue;
      std::deque<Variant> targets;
      auto value = parseValue(word, targets, lookup);
      if (!value) continue;
      if (!Json::parse(variantToJson(value.value()).dump())) std::abort();
    }
  }
  return 0;
}

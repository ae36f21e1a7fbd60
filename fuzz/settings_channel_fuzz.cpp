// Fuzz target: the dialog program's messages as the module reads and answers them.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "src/base/kvSettingsChannel.h"

namespace {

// Splits the input bytes into messages, serves them in turn against a stub device that keeps no
// state, and splits each reply again to check it. The loop ends when no whole message is left or
// one is not served. A broken rule calls abort, which the fuzzer reports as a crash.
class Device final : public plu::ISettingsDevice {
public:
  plu::SettingsDescription Description() const override { return {"m", "v", "k", "d", "", "c"}; }
  std::string GetString(std::string_view name) const override { return std::string(name); }
  // The value comes back as the error text, so the input picks the outcome: empty succeeds, "x"
  // fails with error "x".
  bool SetParamText(std::string_view, std::string_view value, std::string& error) override {
    error = std::string(value);
    return value.empty();
  }
  void SetDefaults() override {}
  void RestoreOpeningValues() override {}
  void BeginTest() override {}
  bool RunTest(std::string& text) override {
    text = "t";
    return true;
  }
  void EndTest(bool& ok, std::string& text) override { ok = text.empty(); }
  std::vector<std::string> PrinterNames() const override { return {"a", "b"}; }
  bool SameName(std::string_view a, std::string_view b) const override { return a == b; }
  plu::SettingsFont ParseFont(std::string_view text) const override {
    return {std::string(text), 12};
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plu;
  Device device;
  SettingsFrames frames;
  frames.append(fuzz::AsText({data, size}));
  while (std::optional<std::string> body = frames.next()) {
    // A body of exactly kSettingsMessageMax bytes still passes.
    if (body->empty() || body->size() > kSettingsMessageMax) std::abort();
    SettingsMessageReader request(*body);
    std::string reply;
    if (!ServeSettingsRequest(device, request, reply)) break;
    // A reply is a whole message within the bound, of the request's kind.
    SettingsFrames check;
    // The reply goes into its own frames object, so input bytes still waiting in the other can't
    // complete a cut-off reply.
    check.append(reply);
    const std::optional<std::string> answer = check.next();
    if (!answer || SettingsMessageReader(*answer).op() != request.op()) std::abort();
  }
  return 0;
}

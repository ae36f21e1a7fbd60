// tests/support/scripted_printer_status.h -- a printer status source that answers from a script:
// each query takes the next step, the last step repeats. Put in place of the lp driver's query.
#pragma once

#include "platform/io/printer_port.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace plu::test {

class ScriptedPrinterStatus final : public platform::io::PrinterStatusSource {
public:
  // A step is a status byte (kPrinterPaperEmpty ...), or nullopt for a failed query (EIO).
  using Step = std::optional<std::uint8_t>;

  explicit ScriptedPrinterStatus(std::vector<Step> steps = {std::uint8_t{0}})
      : steps_(std::move(steps)) {}

  void script(std::vector<Step> steps) {
    std::lock_guard guard(lock_);
    steps_ = std::move(steps);
    next_ = 0;
  }
  [[nodiscard]] int queries() const {
    std::lock_guard guard(lock_);
    return queries_;
  }

  platform::Result<std::uint8_t> query(int) override {
    std::lock_guard guard(lock_);
    ++queries_;
    if (steps_.empty()) return std::uint8_t{0};
    const Step step = steps_[next_ < steps_.size() ? next_ : steps_.size() - 1];
    if (next_ < steps_.size()) ++next_;
    if (!step) return platform::Error::fromErrno(EIO);
    return *step;
  }

private:
  mutable std::mutex lock_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int queries_ = 0;
};

} // namespace plu::test

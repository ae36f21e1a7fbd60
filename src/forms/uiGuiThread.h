// The host's GUI thread, which the dialogs of a host with Qt's widgets run on whatever thread
// the host calls from.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace plu::forms {

// How long a dialog handed to the GUI thread may wait for it to be taken up.
inline constexpr std::chrono::seconds kHandOffBound{5};

// Whether the process has a QApplication (with widgets, not only a core application).
[[nodiscard]] bool HostHasWidgets();

// Runs Dialog on the host's GUI thread while the calling thread waits, and gives its answer. -1
// without running it when the host has no QApplication, or when the GUI thread does not take it
// up within kHandOffBound.
[[nodiscard]] int32_t RunOnGuiThread(const std::function<int32_t()>& dialog);

} // namespace plu::forms

// The one GUI thread the dialogs run on, whatever thread the host calls from: the thread of the
// host's QApplication when it has one, else a thread of the forms' own with an application made
// there once a window system is known to work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace plu::forms {

// How long a dialog handed to the GUI thread may wait for it to be taken up.
inline constexpr std::chrono::seconds kHandOffBound{5};

// Runs Dialog on the GUI thread while the calling thread waits, and gives its answer. -1 without
// running it when no window system can work, when the host's application has no widgets, or
// when the GUI thread does not take it up within kHandOffBound.
[[nodiscard]] int32_t RunOnGuiThread(const std::function<int32_t()>& dialog);

// Cancels the dialogs still open on the forms' own GUI thread and ends it; the host's
// application is left alone.
void ShutDownGuiThread();

} // namespace plu::forms

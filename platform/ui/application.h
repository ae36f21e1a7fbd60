// platform/ui/application.h -- the one QApplication the module's dialogs run in, made when the
// host has none, and the check that a window system can be had at all.
#pragma once

#include "platform/result.h"

namespace plu::platform::ui {

// True when the environment names a window system that Qt can reach: QT_QPA_PLATFORM set to a
// platform other than xcb or wayland, or a local X server whose socket exists, or a remote X
// display (which cannot be checked without connecting).
[[nodiscard]] bool windowSystemAvailable();

// The running QApplication, or a new one owned by this layer. Fails, without touching Qt, when
// no window system can be had or the host runs a non-GUI Qt application object; Qt would abort
// the process in the first case and crash on the first widget in the second.
[[nodiscard]] Result<void> ensureApplication();

// Destroys the QApplication this layer made, if any; the module calls it at shut-down.
void releaseApplication();

} // namespace plu::platform::ui

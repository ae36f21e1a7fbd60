// The settings dialog in a process of its own, for a host without Qt: the module starts the
// dialog program and serves its device's requests on the calling thread until it answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "src/base/kvSettingsForms.h"

namespace plu {

// How long the dialog program may take to show its window; an open window has no bound.
inline constexpr std::chrono::seconds kDialogShownBound{10};

// The answer of the dialog program at Program over Device: -1 when it cannot start, ends
// without an answer, sends a message that does not read, or does not show its window within
// ShownBound (it is then killed). The time the module spends serving its requests is not
// counted against it. Without OK the device is left as the dialog found it, however it ended.
[[nodiscard]] int32_t RunSettingsDialogProcess(ISettingsDevice& device, const std::string& program,
                                               std::chrono::milliseconds shown_bound);

} // namespace plu

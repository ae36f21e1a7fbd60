// Whether a window system can be had, checked before an application is made: Qt ends the
// process when the platform it is told to use cannot start.
#pragma once

#include <optional>
#include <string>

namespace plu::forms {

// The first platform of QT_QPA_PLATFORM (a ";" list, tried in order; Qt's default when unset)
// whose plugin loads with all its libraries and whose server answers; nullopt when none does.
[[nodiscard]] std::optional<std::string> ChooseWindowSystem();

} // namespace plu::forms

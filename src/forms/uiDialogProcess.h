// The dialog program: the printer device's settings dialog in a process of its own, reaching the
// device over the socket pair the module started it with.
#pragma once

namespace plu::forms {

// Runs the dialog, tells the module when its window is shown and what it answered, and ends the
// process. A module that goes away, or a message that does not read, ends it without an answer.
int RunDialogProgram(int argc, char** argv);

} // namespace plu::forms

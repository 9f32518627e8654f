// How a run ends: a failure that a service raises (DosError, brought in with it), the user's
// stop, and the end itself. None of these is ever caught by the program's logic; the system
// services turn a failure into the error report, and only main catches the end.
#pragma once

#include <string>

#include "services/dos/dos_error.h"

// Ctrl-C typed while a line is being edited: "*Break*" has already been shown.
struct UserStop {};

// The program is over: the terminal is to be restored and main returns 0.
// `farewell` is shown on the user's own screen once the terminal is back (the report
// line, so that it stays readable after a full-screen session has gone).
struct ProgramEnd {
  std::string farewell;
};

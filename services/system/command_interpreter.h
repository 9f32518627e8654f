// The command interpreter named by the environment entry "COMSPEC=": started directly, no
// shell in between, and waited for. The console's hand-over around it is the caller's.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The value of the first entry of `environment` that begins exactly with "COMSPEC=" (upper
// case), if there is one.
std::optional<std::string> comspecOf(const std::vector<std::string>& environment);

// Starts `program` with the two arguments "/C" and `commandLine` (its bytes from 128 up as
// UTF-8), in the current directory and with `environment`, and waits for it to end; its exit
// code is not examined. It runs as a well-behaved child: in a process group of its own, given
// the terminal's foreground while it runs (when the program has it), with the signals as the
// program found them at start (those ignored then stay ignored, all others are as by default)
// and the signal mask it started with. Stopped by job control, it stops the program too, which
// continues it when continued itself; a signal that ends the program meanwhile ends it first
// (RunningChild). Raises DosError kOutOfMemory ("Out of memory") when memory is too short to
// start it, kIllegalFunctionCall ("Illegal function call") when it cannot be started for any
// other reason (missing, not executable); either carries the errno of the refusal and
// `program`. Raises TerminalNotTakenBack when the terminal's foreground cannot be taken back.
// The terminal could not be made the program's foreground again after the interpreter: the
// program would take itself for a background job. `error`: the host's errno.
struct TerminalNotTakenBack {
  int error;
};

void runInterpreter(const std::string& program, const std::string& commandLine,
                    const std::vector<std::string>& environment);

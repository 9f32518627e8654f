// What the process was handed when it started, made safe and noted before anything else runs:
// the standard descriptors 0 to 2, the signals it was started to ignore and its signal mask
// (which the programs it starts get back), and whether enough descriptors are free for a run.
// Only the facts and the preparation: main calls it, the services act on what it noted.
#pragma once

#include <signal.h>

#include <optional>
#include <string>

// Opens each of descriptors 0, 1 and 2 that is closed, so that no descriptor the program opens
// later takes a standard stream's number (where a write meant for standard output would land
// in it, and the report would be lost): on the controlling terminal, which is where the
// program shows everything anyway, so that the report and the line after the run are seen; on
// /dev/null when there is none. Then notes the signals ignored and the signal mask. For the
// first lines of main, before anything opens a file or changes a signal.
void prepareProcess();

// True when `signal` was ignored when the process started (under nohup, or trap '' HUP INT),
// as prepareProcess noted it; false for every signal before it ran. Async-signal-safe.
bool ignoredAtStart(int signal);

// The signal mask the process started with (empty before prepareProcess ran).
const sigset_t& signalMaskAtStart();

// The descriptors a run needs at the same time besides standard input, output and error: the
// terminal's four (itself for writing and again for reading, and the wake-up pipe) and the most
// the services hold together, a rename's four (the listing, the old name's directory, and the
// new name's directory while it is resolved, with a look-up through it). Reading the
// terminal's description takes one more when the terminal is taken over, before the services
// hold any.
constexpr int kDescriptorsForARun = 8;

// One line for standard error (without its new line) when fewer than kDescriptorsForARun
// descriptors can be opened now, as under a low `ulimit -n`; nothing when there are enough.
std::optional<std::string> descriptorShortage();

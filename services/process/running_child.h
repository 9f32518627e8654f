// The one child process the program may be waiting for (the command interpreter), made known to
// the handlers of the signals that end the program: ended that way, the program first ends the
// child with its whole process group and waits for it, so that nothing the child started writes
// on (into the user's shell, into planes.pck) once the program is gone.
#pragma once

#include <sys/types.h>

// Registers `pid`, a child that leads a process group of its own and has not been waited for,
// while this lives (the wait for it). `terminalFd` is the terminal whose foreground was handed
// to that group, -1 when none was; the program takes it back when it ends the child. Only one
// may exist at a time.
class RunningChild {
 public:
  RunningChild(pid_t pid, int terminalFd);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
};

// Ends the registered child, if there is one: SIGTERM to its process group (and SIGCONT, in case
// it is stopped), then, once the child has ended or after a second at most, SIGKILL to whatever
// of the group is left; the child is waited for, and the terminal's foreground taken back.
// Async-signal-safe.
void endRunningChild();

// Makes the program's own process group the foreground of the terminal `terminalFd` again (from
// the background, where SIGTTOU would otherwise stop it), asked again where a signal cut it
// short: 0, or the errno of the refusal. Async-signal-safe.
int takeTerminalForeground(int terminalFd);

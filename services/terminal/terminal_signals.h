// The signals a full-screen session must answer, and the emergency restore of the terminal that
// their handlers share with the exit path. The handlers call nothing but async-signal-safe functions.
#pragma once

#include <termios.h>

#include <string>

// The signal handlers of a full-screen session, installed for its life. A window change only
// wakes the key wait (through a pipe); a stop from outside or a crash ends the command
// interpreter if one runs (RunningChild), puts the terminal back and then ends the program by
// the same signal; a job control stop (SIGTSTP, SIGTTIN, SIGTTOU) puts
// the terminal back and stops the program; SIGCONT, whether a job control stop or an
// uncatchable SIGSTOP came before it, takes the terminal over again and wakes the key wait for a
// full repaint; a broken pipe or a file past its size limit is ignored (the write fails
// instead). The handlers are async-signal-safe.
class TerminalSignals {
 public:
  // Installs the handlers (before the terminal is taken over),
  // remembering those they replace; a stop signal (job control ones included) that the program
  // was started to ignore stays ignored. `ttyFd` and `modes` are the terminal and the modes it
  // had when it was found; the emergency restore puts them back. Only one may exist at a time.
  // Throws std::system_error when the wake-up pipe cannot be made.
  TerminalSignals(int ttyFd, const termios& modes);
  // Puts the replaced handlers back; a signal held back by hold() is delivered to them.
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // The bytes that put the screen back (attributes off, cursor shown, keypad local, the user's
  // own screen); the emergency restore writes them after the modes. Set once the terminal's
  // capabilities are known.
  void setScreenRestore(std::string bytes);
  // What takes the terminal over again whenever the program continues (SIGCONT), after a job
  // control stop or after a stop it could not catch (SIGSTOP): the program's `modes` (raw, no
  // echo), then `bytes` (the program's own screen, the cursor hidden, the keypad on); then the
  // key wait is woken for a full repaint. Nothing is done while the terminal is lent; while the
  // program is not in the terminal's foreground the terminal is left alone and only the key
  // wait is woken (the program takes the terminal when it is brought back, which continues it
  // again). Set once the modes and the terminal's capabilities are known.
  void setTakeOver(std::string bytes, const termios& modes);
  // Takes the terminal over as a continue does (the program's modes, then the take-over
  // bytes), for the key wait, whose program may have come back to the foreground without a
  // continue. Nothing while the terminal is lent or the program is not in the foreground; the
  // job control signals wait meanwhile.
  void takeOver();
  // While the terminal is lent to another program (true), a job control stop only stops: it
  // neither puts the terminal back nor takes it over afterwards.
  void setLent(bool lent);
  // Readable whenever the window changed size, or the program continued, since the last
  // drain().
  int wakeFd() const { return wakeRead_; }
  // Empties the wake-up pipe; true when the program continued since the last drain() (the
  // terminal then shows nothing of the program's screen and, if the program is in the
  // foreground, has its cursor hidden).
  bool drain() const;
  // Holds the signals back (job control stops, continues and window changes included) while
  // the terminal is restored in order, so that one arriving meanwhile cannot leave it half
  // restored or take it over again; afterwards the emergency restore does nothing.
  void hold();

 private:
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  bool held_ = false;
};

// Puts the terminal back as it was found, unless that was done already: the modes, then the
// screen restore bytes. Async-signal-safe; for the signal handlers and the exit path.
void restoreTerminalInEmergency();

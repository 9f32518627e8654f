// The controlling terminal for the length of a run: taken over in steps, each undone when a
// later one fails; lent to another program and taken back; given back exactly as it was found
// on every way out. It knows whether the program is in the terminal's foreground. It draws
// nothing and reads no keys: it sends the bytes it is given, and hands out its descriptors.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "services/terminal/terminal_output.h"
#include "services/terminal/terminal_signals.h"
#include "services/terminal/terminfo.h"

// There is no terminal to take over (no controlling terminal, or one the program cannot drive).
// The message is one line for standard error.
struct NoTerminal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TerminalSession {
 public:
  // Takes over the controlling terminal (/dev/tty, so that standard input and output may be
  // redirected on their own): its description read, the signal handlers that give it back
  // installed, the program's modes (raw: Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys like any
  // other; no echo; Enter arriving as 13 as on the PC; a line feed that only moves down), then
  // the program's own screen, the cursor hidden and the keypad sending its codes, each only
  // where the description can end it again (rmcup, cnorm or cvvis, rmkx). Throws
  // NoTerminal when there is no controlling terminal, or one the program cannot drive (a type
  // the terminfo database does not know, or one that cannot place its cursor:
  // WriterCapabilities::placesCursor), or when it cannot be taken over (no
  // descriptor left), its message saying which; what was done by then is undone. Only one may
  // exist at a time.
  TerminalSession();
  // Gives the terminal back (giveBack), unless that was done, and the signal handlers as they
  // were.
  ~TerminalSession();
  // Gives the terminal back: the cursor to the window's bottom row, the screen restore, the
  // cursor shown, the modes as found, each tried again where a signal cut it short. Empty once
  // that is done; otherwise what could not be put back, in words (the terminal may then be
  // left raw, or on the program's screen). Only the first call does anything.
  std::string giveBack();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  const TerminalDescription& description() const { return *description_; }
  // The terminal again, non-blocking, for reading keys (its own open file description, so that
  // the reads never block while the writes still wait for a slow terminal).
  int readFd() const { return reader_.fd; }
  // The signals' wake-up pipe: readable after a window change or a continue.
  int wakeFd() const { return signals_->wakeFd(); }
  // Empties the wake-up pipe; true when the program continued since the last time.
  bool drainWakes() const { return signals_->drain(); }

  // True when `fd` leads to this same terminal (standard input or output not redirected).
  bool leadsHere(int fd) const;
  // True while the program's process group is the terminal's foreground one (or the terminal
  // cannot say): only then are the terminal's keys and screen the program's.
  bool inForeground() const;
  // Stops the program's process group as a read from the background would (SIGTTIN), so that
  // the shell's fg continues it. True when it was stopped and has continued; false when it
  // could not stop (SIGTTIN ignored, or a process group that no shell watches).
  bool stopInTheBackground() const;

  // Sends `output` to the terminal, all of it, waiting where it asks: 0, or the errno of the
  // write that failed.
  int send(const TerminalOutput& output) const;
  // The window's size in rows and columns, as the terminal says it; nothing when it does not.
  std::optional<std::pair<int, int>> measuredWindow() const;
  // The window's size for drawing: as measured, or the description's, or the PC screen's.
  std::pair<int, int> windowSize() const;
  // `toBottomRow`: the bytes that take the cursor to the window's bottom row, sent first on
  // every way out (so that a terminal without a screen of the program's own keeps the screen's
  // text above the cursor); none until it is set.
  void setWayOut(TerminalOutput toBottomRow);
  // Drops the keys typed and not yet read.
  void discardTypedKeys() const;
  // The line's output rate in bits per second, as the terminal's modes say; 0 when unknown.
  long lineRate() const;
  // The bytes the driver still holds for the line; 0 where it reports none (a pty).
  long outputQueued() const;

  // Lends the terminal to another program: the user's ordinary modes and screen, the cursor
  // shown. A stop meanwhile neither gives it back nor takes it over. 0, or the errno of what
  // failed.
  int lend();
  // Takes it back from the other program: the program's modes and screen again, the cursor
  // hidden. The other program may have left any modes, and the keypad in numeric mode. 0, or
  // the errno of what failed (the terminal is then not the program's: the run cannot go on).
  int takeBack();
  // Takes the terminal over again after the program came back to the foreground without a
  // continue (a continue does so itself). Nothing in the background or while lent.
  void takeOverAgain() { signals_->takeOver(); }

 private:
  // A descriptor, closed with its holder.
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
  };
  // The program's modes, in force from the holder's making (which throws NoTerminal when
  // they cannot be set) until giveBack, or else the holder's end.
  struct ProgramModes {
    int fd;
    termios found;
    termios program;
    bool inForce = true;
    ProgramModes(int ttyFd, const termios& foundModes);
    ~ProgramModes();
    ProgramModes(const ProgramModes&) = delete;
    ProgramModes& operator=(const ProgramModes&) = delete;
  };

  // The bytes that leave the program's screen: the cursor to the bottom row, then the restore.
  TerminalOutput leavingBytes() const;
  // tcsetattr of `modes`, made again where a signal cut it short: 0, or -1 with errno.
  static int setModes(int fd, const termios& modes);

  // In the order taken over; given back in the reverse order.
  Descriptor tty_;
  termios found_{};
  Descriptor reader_;
  std::optional<TerminalSignals> signals_;
  std::optional<TerminalDescription> description_;
  std::optional<ProgramModes> modes_;
  pid_t processGroup_ = 0;  // the program never changes its own
  TerminalOutput toBottomRow_;  // the way out's first bytes
  bool givenBack_ = false;
  TerminalOutput restore_;      // the bytes that give the screen back
  TerminalOutput takeOver_;     // the bytes that take it over
  TerminalOutput cursorShown_;  // "cnorm"
};

// The real terminal: shows the screen model on the controlling terminal through curses and
// reads its keys, and gives the terminal back exactly as it was found on every way out, signals
// included. It knows nothing of the PC screen's rules; those belong to the screen model.
#pragma once

#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>

#include "services/console/blank_colours.h"
#include "services/console/key_table.h"
#include "services/console/screen_model.h"
#include "services/console/terminal.h"
#include "services/console/terminal_signals.h"

struct screen;   // curses' SCREEN
struct _win_st;  // curses' WINDOW

// There is no terminal to take over (no controlling terminal, or one curses cannot drive).
// The message is one line for standard error.
struct NoTerminal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CursesTerminal : public Terminal {
 public:
  // Takes over the controlling terminal (/dev/tty, so that standard input and output may be
  // redirected on their own): raw mode, no echo, the keypad decoded, the hardware cursor hidden,
  // colours, and the signal handlers that restore the terminal. The locale must be set before.
  // Throws NoTerminal when there is no controlling terminal, or one curses cannot drive (a type
  // it does not know, or one that cannot place its cursor). Only one may exist at a time.
  CursesTerminal();
  // Restores the terminal exactly as it was found: every terminal mode, the cursor visible,
  // the user's own screen back, and the signal handlers as they were.
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // True when `fd` leads to this same terminal (standard input or output not redirected).
  bool leadsHere(int fd) const;

  // Sends only the cells that differ from what was shown last, then the cursor; sends nothing
  // at all when nothing changed. The 80 x 25 screen stands at the top left of the terminal;
  // a smaller terminal shows what fits.
  void present(const ScreenModel& screen) override;
  // A key that curses already holds comes back at once; otherwise waits up to `timeoutMs`
  // (-1: for ever) for a key, repainting the screen whenever the terminal is resized or the
  // program continues after a job control stop (which gives the terminal back meanwhile). A dead
  // terminal (hang-up, end of file, I/O error) gives kGone, now and on every later call.
  KeyEvent readKey(int timeoutMs) override;
  // The terminal's bell, sent through curses so that the screen stays in step.
  void bell() override;
  // Drops every key typed so far, those curses holds included.
  void discardInput() override;
  // The user's ordinary terminal modes and screen, the cursor shown, for another program.
  void suspend() override;
  // Raw mode again, the cursor hidden, and the last screen repainted in full, since whatever the
  // other program wrote is not in the model.
  void resume() override;

 private:
  enum class Colours { kNone, kEight, kSixteen };
  enum class Wait { kInput, kResize, kContinued, kTimeout, kInterrupted, kGone };

  void configure();
  void drawCell(int row, int column, const Cell& cell);
  void placeCursor(bool& changed);
  void repaintAll();
  short pairFor(int foreground, int background);
  std::optional<KeyEvent> takePendingKey();
  bool readWaitingInput();
  Wait waitForInput(int timeoutMs);
  void handleResize();

  int ttyFd_ = -1;
  termios foundModes_{};  // the terminal's modes when it was taken over
  std::optional<TerminalSignals> signals_;
  std::FILE* tty_ = nullptr;
  struct screen* screen_ = nullptr;
  struct _win_st* input_ = nullptr;  // a pad that keys are read through, so reading never redraws
  Colours colours_ = Colours::kNone;
  std::array<wchar_t, 256> glyphs_{};
  BlankCharacters blanks_;  // the characters whose glyph here is a space
  std::map<int, short> pairs_;  // curses foreground * 8 + background -> colour pair
  short nextPair_ = 1;
  std::optional<KeyTable> keys_;
  std::deque<RawKey> pending_;  // read from curses, not yet handed out as keys
  // False once curses was read to the end and no byte has arrived since: the key wait can then
  // go straight to poll(2), saving a system call on every pass of a polling loop.
  bool cursesMayHoldInput_ = true;
  ScreenModel shown_;        // what the terminal shows
  bool shownValid_ = false;  // false: the next present repaints every cell
  int cursorState_ = -1;     // -1 unknown, 0 hidden, 1 visible
  int cursorRow_ = -1, cursorColumn_ = -1;
  bool gone_ = false;
};

// The real terminal: shows the screen model on the controlling terminal, in bytes made from its
// terminfo description (screen_writer), reads its keys, and gives the terminal back exactly as
// it was found on every way out, signals included. It knows nothing of the PC screen's rules;
// those belong to the screen model.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "services/console/key_table.h"
#include "services/console/screen_model.h"
#include "services/console/screen_writer.h"
#include "services/console/terminal.h"
#include "services/console/terminal_signals.h"
#include "services/console/window_layout.h"

// There is no terminal to take over (no controlling terminal, or one the program cannot drive).
// The message is one line for standard error.
struct NoTerminal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CursesTerminal : public Terminal {
 public:
  // Takes over the controlling terminal (/dev/tty, so that standard input and output may be
  // redirected on their own): raw mode, no echo, the keypad decoded, the hardware cursor hidden,
  // colours, and the signal handlers that restore the terminal. The locale must be set before.
  // Throws NoTerminal when there is no controlling terminal, or one the program cannot drive (a
  // type the terminfo database does not know, or one that cannot place its cursor), or when it
  // cannot be taken over (no descriptor left for the wake-up pipe, or to read the terminal's
  // description), its message saying which. Only one may exist at a time.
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
  // on a window with rows to spare the key line of the input phase stands on row 26. A window
  // too small for the screen (windowLayout) shows the notice instead, until it is large enough.
  // The rest of a larger window stays blank in the terminal's own colours.
  void present(const ScreenModel& screen) override;
  // A key already read comes back at once; otherwise waits up to `timeoutMs` (-1: for ever)
  // for a key, repainting the screen whenever the terminal is resized or the program continues
  // after a stop (whatever the terminal showed meanwhile). The keys are read from the terminal
  // itself and decoded by the key table; the rest of a key whose first bytes have come is
  // waited for up to the escape delay (ESCDELAY, 25 ms by default) after its last byte. Waiting
  // costs nothing: the wait sleeps in poll(2) until a byte, a resize, a continue or a hang-up,
  // and a read never blocks. A dead terminal (hang-up, end of file, I/O error) gives kGone, now
  // and on every later call. While the notice shows, every key is read and dropped: none may
  // act on a screen that cannot be seen, nor those typed until the window has grown.
  // While the program is not in the terminal's foreground (sent to the background, or
  // continued there after a stop), the terminal is the shell's: nothing is read from it and
  // nothing drawn on it, and keys read before wait. The wait stops the program's process group
  // as a read from the background would (SIGTTIN), so that the shell's fg continues it; back
  // in the foreground, it takes the terminal over and repaints the whole screen.
  KeyEvent readKey(int timeoutMs) override;
  // Reads what the terminal already holds, without waiting: true when a whole key is among it
  // (the next readKey returns it), or the terminal is gone. False while the notice shows
  // (readKey drops the keys then, and waits), in the background, and while only the beginning
  // of a key has come (its rest is waited for).
  bool keyWaiting() override;
  // The terminal's bell (its visible bell where it has no audible one).
  void bell() override;
  // Drops every key typed so far, those read and not yet handed out included.
  void discardInput() override;
  // The user's ordinary terminal modes and screen, the cursor shown, for another program.
  void suspend() override;
  // Raw mode again, the cursor hidden, and the last screen repainted in full, since whatever the
  // other program wrote is not in the model.
  void resume() override;
  // The key line follows the phase on a window with rows to spare.
  void setInputPhase(InputPhase phase) override { phase_ = phase; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Colours { kNone, kEight, kSixteen };
  enum class Wait { kInput, kResize, kContinued, kTimeout, kInterrupted, kGone };

  void configure();
  void repaintAll();
  // Sends `bytes` to the terminal, all of them.
  void send(const std::string& bytes);
  std::string leavingBytes() const;
  TextStyle styleOf(uint8_t attribute) const;
  // Decodes the bytes read so far into the next key; nothing while they are only the
  // beginning of one (with `moreMayCome`) or all swallowed.
  std::optional<KeyEvent> takePendingKey(bool moreMayCome);
  // True while the program's process group is the terminal's foreground one (or the terminal
  // cannot say): only then are the terminal's keys and screen the program's.
  bool inForeground() const;
  // Reads what the terminal holds into pending_, without blocking; false when the terminal is
  // gone. Reads nothing in the background.
  bool readWaitingInput();
  // Waits for a byte (with `forKeys`; otherwise only for a hang-up), a resize or a continue.
  Wait waitForInput(int timeoutMs, bool forKeys);
  // The new size measured and the screen repainted; in the background, left until the return.
  void handleResize();
  // In the background: stops the program until it is continued, or sleeps where it cannot stop.
  // kContinued, kResize, kInterrupted: the foreground is to be looked at again.
  Wait waitInTheBackground(int timeoutMs);
  // Back in the foreground: the terminal taken over, and the screen repainted whole at the
  // window's size now.
  void comeBack();
  KeyEvent nextKey(int timeoutMs);
  // --- the window around the screen ---
  void measureWindow();
  void showNotice();
  void drawKeyLine(std::string& out);

  int ttyFd_ = -1;   // the terminal, for the output and the modes
  int readFd_ = -1;  // the terminal again, non-blocking, for reading keys
  termios foundModes_{};    // the terminal's modes when it was taken over
  termios programModes_{};  // the program's own (raw, no echo)
  pid_t processGroup_ = 0;  // the program's process group
  std::optional<TerminalSignals> signals_;
  Colours colours_ = Colours::kNone;
  std::array<char32_t, 256> glyphs_{};  // each PC character's glyph here
  std::array<TextStyle, 256> styles_{};  // each PC attribute's style here
  std::optional<ScreenWriter> writer_;
  Picture picture_;          // the screen model in the terminal's glyphs and styles
  // The model's rows that picture_ was made from.
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> pictured_{};
  bool picturedValid_ = false;
  std::string bell_;         // the bytes of the bell
  std::string bottomLeft_;   // "cup", for the cursor's way to the bottom row when leaving
  std::string restore_;      // the bytes that give the screen back (kScreenRestoreCapabilities)
  std::string takeOver_;     // the bytes that take it over (kTakeOverCapabilities)
  std::optional<KeyTable> keys_;
  std::string pending_;  // bytes read from the terminal, not yet handed out as keys
  std::optional<KeyEvent> ahead_;  // the key keyWaiting found, for the next readKey
  Clock::time_point lastInputAt_;             // when the last of them arrived
  std::chrono::milliseconds escapeDelay_{0};  // how long the rest of a begun key is waited for
  ScreenModel shown_;        // the model the terminal shows, or is to show once it can
  bool gone_ = false;
  bool away_ = false;  // the terminal was the shell's: repainted whole once it is ours again
  std::string cursorShown_;  // the bytes that show the cursor ("cnorm")
  // The window: its real size, what it shows, and what of its own is on it now.
  int windowRows_ = 0, windowColumns_ = 0;  // the window's size
  WindowLayout layout_;
  bool unicode_ = false;               // the locale shows the key line's middle dots
  bool noticeShown_ = false;           // the notice for the current size is on the terminal
  std::optional<InputPhase> keyLineShown_;  // the phase whose key line is on the terminal
  InputPhase phase_ = InputPhase::kNone;
};

// The seam between the console and whatever shows it: the host's terminal
// (services/terminal/host_terminal), or a scripted one in tests. The console decides what the screen holds; a terminal only shows
// the model and hands back keys already in their PC form.
#pragma once

#include <string>

class ScreenModel;

// What a terminal's key wait gives: a key in its PC form, a key the PC lacks, the end of the
// terminal, or nothing within the wait.
struct KeyEvent {
  enum class Kind {
    kNone,        // no key arrived within the wait
    kKey,         // `text` is a key text: one character, or code 0 and a scan code
    kUnmappable,  // a typed character that code page 437 does not have
    kGone,        // the terminal is gone (end of file, hang-up); no key will ever come
  };
  Kind kind = Kind::kNone;
  std::string text;  // the key text for kKey, empty otherwise
};

// What the program reads keys for: a terminal with rows to spare below the PC screen may show
// the keys that act there. kNone: no keys are read now (a command runs, or the run is over).
enum class InputPhase {
  kNone,
  kLineInput,   // the edited line of promptLine
  kKeyPolling,  // pollKey: the list
  kAnyKey,      // the error report's key wait
};

// A terminal as the console uses it: shows the screen model, reads keys, rings, and is handed
// to another program and taken back. Implemented by the real terminal and by tests' scripted
// one; nothing else of the terminal is seen above it.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the model; only cells that changed since the last call are sent, and nothing at all
  // when nothing changed. The hardware cursor follows the model's cursor when it is visible.
  virtual void present(const ScreenModel& screen) = 0;
  // The next key, waiting at most `timeoutMs` (0: do not wait, -1: wait for ever). A key that
  // has already arrived is returned at once. Keys that have no PC form are swallowed here.
  virtual KeyEvent readKey(int timeoutMs) = 0;
  // True when a whole key has already arrived, so that readKey returns it without waiting (or
  // the terminal is gone, which readKey also reports at once). Never waits. The console then
  // leaves the screen unpresented: the keys typed ahead act first and one update shows them all.
  virtual bool keyWaiting() { return false; }
  // Sounds the terminal's bell.
  virtual void bell() = 0;
  // Empties the keyboard: keys typed so far are dropped.
  virtual void discardInput() = 0;
  // Hands the terminal to another program: the user's ordinary mode, the cursor shown.
  virtual void suspend() = 0;
  // Takes the terminal back in raw mode; the next present repaints every cell.
  virtual void resume() = 0;
  // The program now reads keys for `phase` (shown, where there is room, with the next present).
  virtual void setInputPhase(InputPhase phase) = 0;
};

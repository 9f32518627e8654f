// The terminal's keys: its bytes read without ever blocking, decoded by the key table, the rest
// of a begun key waited for up to the escape delay; the wait that also wakes on a window
// change, a continue and a hang-up; and the wait in the background. It draws nothing: what
// the screen needs (a repaint, a new size) it reports to its caller.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "services/console/terminal.h"
#include "services/terminal/key_table.h"
#include "services/terminal/terminal_session.h"

class KeyReader {
 public:
  // What the wait ended with.
  enum class Woken {
    kKey,      // `key` holds a key (kKey or kUnmappable)
    kNothing,  // the wait is over and no key came
    kGone,     // the terminal is gone: no key will ever come
    kFailed,   // the wait itself failed (`error`), again and again
    kResized,  // the window changed size (in the foreground)
    kBack,     // the terminal is the program's again after it was away (a continue, the
               // background): it is to be taken over and repainted whole
  };
  struct Happening {
    Woken woken = Woken::kNothing;
    KeyEvent key;
    int error = 0;  // for kFailed
  };

  // Reads the keys of `session`'s terminal; `escapeDelay`: how long the rest of a begun key is
  // waited for after its last byte.
  KeyReader(const TerminalSession& session, std::chrono::milliseconds escapeDelay);

  // The next key or event, waiting at most `timeoutMs` (-1: for ever). A key already read
  // comes back at once. While the program is not in the terminal's foreground, the terminal is
  // the shell's: nothing is read from it, keys read before wait, and the program stops as a
  // read from the background would (SIGTTIN), so that the shell's fg continues it. Once the
  // terminal is gone, kGone now and on every later call.
  Happening next(int timeoutMs);
  // Reads what the terminal already holds, without waiting: true when a whole key is among it
  // (the next call of next() returns it), or the terminal is gone. False when `reading` is
  // false (nothing is read then), in the background, and while only the beginning of a key has
  // come.
  bool keyWaiting(bool reading);
  // Drops every key typed so far, those read and not yet handed out included.
  void discard();
  // True once the terminal is gone.
  bool gone() const { return gone_; }
  // The terminal was the shell's meanwhile: the next call reports kBack once it is the
  // program's again.
  void markAway() { away_ = true; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Wait { kInput, kResize, kContinued, kTimeout, kInterrupted, kGone, kFailed };

  // Decodes the bytes read so far into the next key; nothing while they are only the
  // beginning of one (with `moreMayCome`) or all swallowed.
  std::optional<KeyEvent> takePendingKey(bool moreMayCome);
  // Reads what the terminal holds into pending_, without blocking; false when the terminal is
  // gone. Reads nothing in the background.
  bool readWaitingInput();
  // Waits for a byte (with `forKeys`; otherwise only for a hang-up), a resize or a continue.
  Wait waitForInput(int timeoutMs, bool forKeys);
  // In the background: stops the program until it is continued, or sleeps where it cannot stop.
  // kContinued, kResize, kInterrupted: the foreground is to be looked at again.
  Wait waitInTheBackground(int timeoutMs);

  const TerminalSession& session_;
  std::chrono::milliseconds escapeDelay_;
  KeyTable keys_;
  std::string pending_;            // bytes read from the terminal, not yet handed out as keys
  std::optional<KeyEvent> ahead_;  // the key keyWaiting found, for the next call
  Clock::time_point lastInputAt_;  // when the last of them arrived
  bool gone_ = false;
  bool away_ = false;
  int failures_ = 0;    // the waits in a row that failed
  int failedWith_ = 0;  // the errno of the last of them
};

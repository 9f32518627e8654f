// The scripted terminal: a queue of key events in, the last presented screen kept.
#include "tests/support/scripted_terminal.h"

#include <algorithm>
#include <utility>

void ScriptedTerminal::queueKey(std::string keyText) {
  script_.push_back(Entry{Entry::Kind::kKey, std::move(keyText)});
}

void ScriptedTerminal::queueText(std::string_view text) {
  // One event per byte, so a key whose text is longer than one byte has to go through queueKey
  // whole.
  for (const char c : text) queueKey(std::string(1, c));
}

void ScriptedTerminal::queueIdle(int count) {
  for (int i = 0; i < count; ++i) script_.push_back(Entry{Entry::Kind::kIdle, {}});
}

void ScriptedTerminal::queueUnmappable() { script_.push_back(Entry{Entry::Kind::kUnmappable, {}}); }

void ScriptedTerminal::queueGone() { script_.push_back(Entry{Entry::Kind::kGone, {}}); }

void ScriptedTerminal::queuePause() { script_.push_back(Entry{Entry::Kind::kPause, {}}); }

void ScriptedTerminal::present(const ScreenModel& screen) {
  shown_ = screen;
  ++presents_;
}

KeyEvent ScriptedTerminal::readKey(int /*timeoutMs*/) {
  // Noted before anything can throw or return, so a read that finds the script exhausted still
  // records its phase.
  phaseAtLastRead_ = phase_;
  while (!script_.empty() && script_.front().kind == Entry::Kind::kPause) script_.pop_front();
  // Pauses are dropped first, so a script holding nothing but pauses counts as exhausted too.
  if (script_.empty()) throw ScriptExhausted();
  // A terminal that has gone stays gone: the entry stays, so every later read sees it too.
  if (script_.front().kind == Entry::Kind::kGone) return KeyEvent{KeyEvent::Kind::kGone, {}};
  Entry entry = std::move(script_.front());
  script_.pop_front();
  switch (entry.kind) {
    case Entry::Kind::kKey:
      return KeyEvent{KeyEvent::Kind::kKey, std::move(entry.text)};
    case Entry::Kind::kUnmappable:
      return KeyEvent{KeyEvent::Kind::kUnmappable, {}};
    // Only idle entries get here: pauses and gone were dealt with above.
    default:
      return KeyEvent{KeyEvent::Kind::kNone, {}};
  }
}

bool ScriptedTerminal::keyWaiting() {
  // With typeAhead_ off no key is ever reported as waiting, though readKey still delivers the
  // queue.
  if (!typeAhead_ || script_.empty()) return false;
  switch (script_.front().kind) {
    case Entry::Kind::kKey:
    case Entry::Kind::kUnmappable:
    case Entry::Kind::kGone:
      return true;
    // An idle entry or a pause at the front hides the keys queued behind it.
    default:
      return false;
  }
}

void ScriptedTerminal::discardInput() {
  const auto pause = std::find_if(script_.begin(), script_.end(), [](const Entry& entry) {
    return entry.kind == Entry::Kind::kPause;
  });
  // Drops everything up to and including the first pause: key, key, pause, key leaves the last
  // key. Without a pause the script stays whole, so keys meant for later reads survive.
  if (pause != script_.end()) script_.erase(script_.begin(), pause + 1);
}

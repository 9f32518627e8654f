// A terminal for tests: keys are queued in advance, what the console showed is kept for
// inspection. Running out of queued keys fails the test instead of hanging it.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "services/console/pc_keys.h"
#include "services/console/screen_model.h"
#include "services/console/terminal.h"

// Key texts in their PC form, for building scripts, from the PC's own codes.
namespace keys {
inline std::string extended(uint8_t scanCode) { return pc_key::extendedKey(scanCode); }
inline const std::string kEnter = pc_key::characterKey(pc_key::kEnter);
inline const std::string kEsc = pc_key::characterKey(pc_key::kEsc);
inline const std::string kCtrlC = pc_key::characterKey(pc_key::kCtrlC);
inline const std::string kBackspace = pc_key::characterKey(pc_key::kBackspace);
inline const std::string kTab = pc_key::characterKey(pc_key::kTab);
inline std::string up() { return extended(pc_key::kUp); }
inline std::string down() { return extended(pc_key::kDown); }
inline std::string left() { return extended(pc_key::kLeft); }
inline std::string right() { return extended(pc_key::kRight); }
}  // namespace keys

class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the key script ran out") {}
};

class ScriptedTerminal : public Terminal {
 public:
  // Queues one key text per entry.
  void queueKey(std::string keyText);
  // Queues every byte of `text` as a one-character key.
  void queueText(std::string_view text);
  // Queues polls that find no key.
  void queueIdle(int count = 1);
  // Queues a typed character that code page 437 lacks.
  void queueUnmappable();
  // Queues the terminal going away; from then on every read reports it (the entry stays).
  void queueGone();
  // Keys queued before a pause are typed ahead: discardInput drops them and the pause marker.
  // Without a pause marker in the queue, discardInput drops nothing.
  void queuePause();
  // From now on, keys queued before the next idle poll or pause count as typed ahead:
  // keyWaiting says so while one of them is next. Off by default: every key comes alone.
  void typeAhead() { typeAhead_ = true; }

  void present(const ScreenModel& screen) override;
  KeyEvent readKey(int timeoutMs) override;
  bool keyWaiting() override;
  void bell() override { ++bells_; }
  void discardInput() override;
  void suspend() override { ++suspends_; suspended_ = true; }
  void resume() override { ++resumes_; suspended_ = false; }
  void setInputPhase(InputPhase phase) override { phase_ = phase; }

  // The screen as last presented.
  const ScreenModel& shown() const { return shown_; }
  int bells() const { return bells_; }
  int presents() const { return presents_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  bool suspended() const { return suspended_; }
  // The input phase set last, and the one that was set when a key was read last.
  InputPhase phase() const { return phase_; }
  InputPhase phaseAtLastRead() const { return phaseAtLastRead_; }
  // Keys still queued (idle polls and markers included).
  size_t pending() const { return script_.size(); }

 private:
  struct Entry {
    enum class Kind { kKey, kIdle, kUnmappable, kGone, kPause } kind;
    std::string text;
  };
  std::deque<Entry> script_;
  ScreenModel shown_;
  int bells_ = 0;
  int presents_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  bool suspended_ = false;
  bool typeAhead_ = false;
  InputPhase phase_ = InputPhase::kNone;
  InputPhase phaseAtLastRead_ = InputPhase::kNone;
};

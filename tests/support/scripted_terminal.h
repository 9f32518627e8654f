// A terminal for tests: keys are queued in advance, what the console showed is kept for
// inspection. Running out of queued keys fails the test instead of hanging it.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "services/console/screen_model.h"
#include "services/console/terminal.h"

// Key texts in their PC form, for building scripts.
namespace keys {
std::string extended(int scanCode);  // code 0, then the scan code
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kCtrlC = "\x03";
inline const std::string kBackspace = "\b";
inline const std::string kTab = "\t";
std::string up();
std::string down();
std::string left();
std::string right();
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

  void present(const ScreenModel& screen) override;
  KeyEvent readKey(int timeoutMs) override;
  void bell() override { ++bells_; }
  void discardInput() override;
  void suspend() override { ++suspends_; suspended_ = true; }
  void resume() override { ++resumes_; suspended_ = false; }

  // The screen as last presented.
  const ScreenModel& shown() const { return shown_; }
  int bells() const { return bells_; }
  int presents() const { return presents_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  bool suspended() const { return suspended_; }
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
};

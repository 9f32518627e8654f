// The host's terminal put together: the session, the presenter and the key reader, the
// updates paced to a slow line, and the repaints that a resize or a return asks for.
#include "services/terminal/host_terminal.h"

#include <langinfo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

bool localeIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// NO_COLOR set to anything but the empty text asks for no colours: the screen is then drawn
// as on a monochrome PC display, the bright colours as bold.
bool coloursRefused() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && *noColour != '\0';
}

// The whole milliseconds of `wait`, rounded up.
int millisecondsOf(Clock::duration wait) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

int millisecondsUntil(Clock::time_point when) {
  return std::max(millisecondsOf(when - Clock::now()), 0);
}

// What the terminal shows before the first present.
const ScreenModel& blankScreen() {
  static const ScreenModel blank;
  return blank;
}

}  // namespace

HostTerminal::HostTerminal()
    : presenter_(session_.description(), localeIsUtf8(), coloursRefused(), session_.lineRate()),
      reader_(session_, std::chrono::milliseconds(escapeDelayMs(std::getenv("ESCDELAY")))) {
  pace_.setRate(session_.lineRate());
  setWindow(session_.windowSize());
}

// --- output -----------------------------------------------------------------------------

void HostTerminal::present(const ScreenModel& screen) {
  model_ = &screen;
  cursorHidden_ = false;
  update();
}

void HostTerminal::update() {
  framePending_ = false;
  if (reader_.gone() || !lost_.empty()) return;
  if (!session_.inForeground()) {
    // The shell's screen: drawn whole once the program is back.
    reader_.markAway();
    return;
  }
  const Clock::time_point now = Clock::now();
  if (pace_.paced() && pace_.waitFor(now, session_.outputQueued()) > Clock::duration::zero()) {
    framePending_ = true;  // the line is still carrying the last one
    return;
  }
  TerminalOutput out;
  presenter_.present(model_ != nullptr ? *model_ : blankScreen(), phase_, cursorHidden_, out);
  send(out);
  pace_.sent(out.size(), now);
}

void HostTerminal::send(const TerminalOutput& bytes) {
  // A screen the user did not get must not take keys: the run ends as on a closed terminal.
  if (const int error = session_.send(bytes)) lose("the terminal took no more output", error);
}

void HostTerminal::lose(const char* what, int error) {
  if (lost_.empty()) lost_ = std::string(what) + ": " + std::strerror(error);
}

void HostTerminal::repaintAll() {
  presenter_.forget();
  update();
}

void HostTerminal::bell() {
  if (reader_.gone() || !lost_.empty()) return;
  send(presenter_.bell());
  pace_.sent(presenter_.bell().size(), Clock::now());
}

// --- input ------------------------------------------------------------------------------

KeyEvent HostTerminal::readKey(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (!lost_.empty()) return KeyEvent{KeyEvent::Kind::kGone, {}};
    int waitMs = timeoutMs >= 0 ? millisecondsUntil(deadline) : -1;
    if (framePending_) {
      // The update that waits for the line goes out once it is free.
      const int lineMs =
          std::max(millisecondsOf(pace_.waitFor(Clock::now(), session_.outputQueued())), 1);
      waitMs = waitMs < 0 ? lineMs : std::min(waitMs, lineMs);
    }
    KeyReader::Happening happening = reader_.next(waitMs);
    switch (happening.woken) {
      case KeyReader::Woken::kKey: {
        const KeyEvent::Kind kind = happening.key.kind;
        const bool typed = kind == KeyEvent::Kind::kKey || kind == KeyEvent::Kind::kUnmappable;
        // Typed while the notice hides the screen: read, and dropped.
        if (typed && !presenter_.showsScreen()) continue;
        pace_.keyArrived(Clock::now());
        return happening.key;
      }
      case KeyReader::Woken::kNothing:
        if (framePending_) {
          update();
          if (timeoutMs < 0 || millisecondsUntil(deadline) > 0) continue;
        }
        return {};
      case KeyReader::Woken::kGone:
        return KeyEvent{KeyEvent::Kind::kGone, {}};
      case KeyReader::Woken::kFailed:
        lose("the wait for a key failed", happening.error);
        return KeyEvent{KeyEvent::Kind::kGone, {}};
      case KeyReader::Woken::kResized:
        handleResize();
        break;
      case KeyReader::Woken::kBack:
        // Continued in the foreground, the program has taken the terminal over already;
        // brought back without a continue (unable to stop in the background), it does so now.
        // Twice does no harm. The take-over hid the cursor; the repaint shows it again where
        // the model wants it.
        session_.takeOverAgain();
        handleResize();  // the size may have changed meanwhile; repaints in any case
        break;
    }
  }
}

bool HostTerminal::keyWaiting() {
  return !lost_.empty() || reader_.keyWaiting(presenter_.showsScreen());
}

// --- the window -------------------------------------------------------------------------

void HostTerminal::setWindow(std::pair<int, int> size) {
  presenter_.setWindow(size.first, size.second);
  session_.setWayOut(presenter_.toBottomRow());
}

void HostTerminal::handleResize() {
  // Nothing is drawn on the shell's screen (nor its keys flushed): the return measures anew.
  if (!session_.inForeground()) {
    reader_.markAway();
    return;
  }
  const auto measured = session_.measuredWindow();
  if (!measured) return;
  const bool noticeWasShown = !presenter_.showsScreen();
  setWindow(*measured);
  // Keys typed while the notice showed may still wait unread: they go too.
  if (noticeWasShown && presenter_.showsScreen()) discardInput();
  repaintAll();
}

// --- handing the terminal to another program --------------------------------------------

void HostTerminal::suspend() {
  framePending_ = false;  // the program's screen leaves; it is repainted whole on the return
  if (const int error = session_.lend()) lose("the terminal could not be lent", error);
}

void HostTerminal::resume() {
  // The program's own modes again, its line rate with them; a terminal that does not take them
  // is no longer the program's.
  if (const int error = session_.takeBack()) lose("the terminal could not be taken back", error);
  cursorHidden_ = true;
  // A window change while the other program ran reached only it: the size is measured again.
  setWindow(session_.windowSize());
  repaintAll();
}

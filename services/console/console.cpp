// The console operations on the screen model, and the moments the terminal catches up.
#include "services/console.h"

#include <chrono>
#include <thread>
#include <utility>

#include "services/console/line_editor.h"
#include "services/process/program_end.h"
#include "services/console/terminal.h"

namespace {

// The error report's pause before it empties the keyboard, so that a key still held from
// before the failure does not answer the question at once.
constexpr auto kReportPause = std::chrono::milliseconds(100);
constexpr int kWaitForEver = -1;

// Hides the hardware cursor again however a line input ends.
class CursorShownWhileEditing {
 public:
  explicit CursorShownWhileEditing(ScreenModel& screen) : screen_(screen) {
    screen_.setCursorVisible(true);
  }
  ~CursorShownWhileEditing() { screen_.setCursorVisible(false); }
  CursorShownWhileEditing(const CursorShownWhileEditing&) = delete;
  CursorShownWhileEditing& operator=(const CursorShownWhileEditing&) = delete;

 private:
  ScreenModel& screen_;
};

}  // namespace

Console::Console(Terminal& terminal, HostStreams streams)
    : terminal_(terminal), streams_(std::move(streams)) {}

[[gnu::noinline]] void Console::clearScreen() {
  const void* site = QX_CALLER();
  atCallSite(site, [&] { screen_.clearScreen(); });
}

[[gnu::noinline]] void Console::setForeground(int16_t colour) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] { screen_.setForeground(colour); });
}

[[gnu::noinline]] void Console::moveCursor(int16_t row, int16_t column) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] { screen_.moveCursor(row, column); });
}

[[gnu::noinline]] void Console::printText(const std::string& text) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    screen_.printText(text);
    soundBells();
  });
}

[[gnu::noinline]] void Console::printLine(const std::string& text) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    screen_.printLine(text);
    soundBells();
  });
}

[[gnu::noinline]] std::string Console::promptLine(const std::string& prompt) {
  const void* site = QX_CALLER();
  return atCallSite(site, [&]() -> std::string {
    screen_.printText(prompt);
    soundBells();
    CursorShownWhileEditing cursor(screen_);
    LineEditor editor(screen_);
    terminal_.setInputPhase(InputPhase::kLineInput);
    for (;;) {
      presentUnlessKeyWaiting();
      const KeyEvent key = terminal_.readKey(kWaitForEver);
      switch (key.kind) {
        case KeyEvent::Kind::kNone:
          continue;
        case KeyEvent::Kind::kGone:
          throw ProgramEnd{};
        case KeyEvent::Kind::kUnmappable:
          beep();
          continue;
        case KeyEvent::Kind::kKey:
          break;
      }
      const LineEditor::KeyResult result = editor.handleKey(key.text);
      if (result.beep) beep();
      if (result.outcome == LineEditor::Outcome::kFinished) return editor.text();
      if (result.outcome == LineEditor::Outcome::kStopped) throw UserStop{};
    }
  });
}

[[gnu::noinline]] std::string Console::pollKey() {
  const void* site = QX_CALLER();
  return atCallSite(site, [&]() -> std::string {
    terminal_.setInputPhase(InputPhase::kKeyPolling);
    presentUnlessKeyWaiting();
    // A pass of a polling loop that finds no key changes nothing on the screen, so the poll may
    // as well wait until a key comes: the loop then costs nothing while nobody types.
    KeyEvent key = terminal_.readKey(kWaitForEver);
    switch (key.kind) {
      case KeyEvent::Kind::kKey:
        return std::move(key.text);
      case KeyEvent::Kind::kGone:
        throw ProgramEnd{};
      case KeyEvent::Kind::kNone:
      case KeyEvent::Kind::kUnmappable:  // a typed character the PC could not have sent
        break;
    }
    return std::string();
  });
}

[[gnu::noinline]] void Console::beep() {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    if (streams_.outputIsConsole) {
      terminal_.bell();
    } else if (streams_.writeOutput) {
      streams_.writeOutput("\a");
    }
  });
}

[[gnu::noinline]] void Console::writeStandardOutput(std::string_view bytes) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    if (streams_.outputIsConsole) {
      screen_.writeStandardOutput(bytes);
      soundBells();
    } else if (streams_.writeOutput) {
      streams_.writeOutput(bytes);
    }
  });
}

[[gnu::noinline]] void Console::waitForAnyKey() {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    terminal_.setInputPhase(InputPhase::kAnyKey);
    present();
    std::this_thread::sleep_for(kReportPause);
    terminal_.discardInput();
    for (;;) {
      const KeyEvent key = terminal_.readKey(kWaitForEver);
      // Any key answers, even one the PC could not have sent; a terminal that is gone
      // answers too, since the run ends either way.
      if (key.kind != KeyEvent::Kind::kNone) return;
    }
  });
}

[[gnu::noinline]] void Console::suspendForCommand() {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    screen_.setCursorVisible(true);
    terminal_.setInputPhase(InputPhase::kNone);
    present();
    terminal_.suspend();
  });
}

[[gnu::noinline]] void Console::resumeAfterCommand() {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    terminal_.resume();
    screen_.setCursorVisible(false);
  });
}

[[gnu::noinline]] void Console::finish() {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    screen_.setCursorVisible(true);
    screen_.blankRow(kScreenRows);
    terminal_.setInputPhase(InputPhase::kNone);
    present();
  });
}

void Console::present() { terminal_.present(screen_); }

// A key typed ahead is read at once, so the screen it would show is about to change again:
// the terminal gets the update once the keyboard is quiet, before any wait that can last.
void Console::presentUnlessKeyWaiting() {
  if (!terminal_.keyWaiting()) present();
}

void Console::soundBells() {
  for (int bells = screen_.takeBells(); bells > 0; --bells) beep();
}

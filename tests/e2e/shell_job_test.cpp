// The real program started from an interactive shell with job control, as a person starts it:
// stopped from outside and sent on in the background with the shell's bg, or stopped beyond its
// reach and continued from outside while the shell holds the terminal; then brought back with
// fg. Meanwhile the shell's keys are the shell's and the shell's screen is the shell's, a window
// change included; back in the foreground the program shows its whole screen without a key.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/process_stat.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Thandoravelisquarnex";

// An interactive bash in the terminal, and the program started from it.
class FromAShell : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("COMSPEC"); }  // the built-in interpreter, as users have

  // The program started from the shell (through `launcher`, a command that starts it, when
  // given), with the list up: A marked, the mark on B.
  void start(const std::string& launcher = "") {
    for (const char* name : {"A", "B", "C"}) {
      dir_.write(std::string("PLANES/") + name + ".PLN", name);
    }
    PtyProgram shell;
    shell.path = "/bin/bash";
    shell.arguments = {"--norc", "--noprofile", "-i"};
    shell.environment = {"TERM=xterm-256color", "LANG=C.UTF-8",    "LC_ALL=C.UTF-8",
                         "PS1=$ ",              "PROMPT_COMMAND=", "HISTFILE=/dev/null"};
    shell.workingDirectory = dir_.path().string();
    session_ = std::make_unique<PtySession>(shell);
    ASSERT_TRUE(shellPromptShows()) << session_->screenText();
    session_->send(launcher + QUORTAXE_BINARY + "\r");
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    const std::vector<pid_t> children = childrenOf(session_->pid());
    ASSERT_EQ(children.size(), 1u) << "the launcher does not hand over to the program";
    program_ = children[0];

    session_->send("PLANES\r");
    ASSERT_TRUE(markOnRow(kFirstListRow)) << session_->screenText();
    session_->send("+");
    session_->sendKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(markOnRow(kFirstListRow + 1)) << session_->screenText();
    session_->settle();
    listScreen_ = session_->screenText();
  }

  void TearDown() override {
    // The shell is ended with the session; a program still there must not outlive the test.
    if (program_ > 0 && processStateOf(program_) != '\0') ::kill(program_, SIGKILL);
  }

  // The shell waits for a command: its prompt alone on the cursor's row, on the terminal's
  // normal screen unless the program could not give the terminal back (SIGSTOP).
  bool shellPromptShows(bool normalScreen = true) {
    return session_->waitFor([&] {
      const std::string row = session_->rowText(session_->cursorRow());
      return (!normalScreen || !session_->alternateScreen()) && session_->cursorColumn() == 3 &&
             row.rfind("$ ", 0) == 0 && row.find_first_not_of(' ', 2) == std::string::npos;
    });
  }

  bool markOnRow(int row) {
    return session_->waitFor([&] { return session_->columnOf(row, "->") == kMarkColumn; });
  }

  bool stopped() {
    return session_->waitFor([&] { return processStateOf(program_) == 'T'; });
  }

  // Stopped from outside, the shell at its prompt, and sent on in the background with bg.
  void stopAndSendToTheBackground() {
    ::kill(program_, SIGTSTP);
    ASSERT_TRUE(stopped());
    ASSERT_TRUE(shellPromptShows()) << session_->screenText();
    session_->send("bg\r");
    ASSERT_TRUE(session_->waitForText("quortaxe &")) << session_->screenText();
    ASSERT_TRUE(shellPromptShows()) << session_->screenText();
  }

  bool rowStartsWith(std::string_view text) {
    for (int row = 1; row <= session_->rows(); ++row) {
      if (session_->rowText(row).rfind(text, 0) == 0) return true;
    }
    return false;
  }

  // ESC in the list: the program renames and ends, and the shell has the terminal again.
  void endWithEsc() {
    session_->sendKey(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(session_->waitFor([&] {
      const char state = processStateOf(program_);
      return state == '\0' || state == 'Z';
    })) << session_->screenText();
    ASSERT_TRUE(shellPromptShows()) << session_->screenText();
    EXPECT_TRUE(session_->cursorVisible());
  }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
  pid_t program_ = -1;
  std::string listScreen_;  // the list as it showed before the program left the foreground
};

// --- the background, and fg ---------------------------------------------------------------

enum class Away { kTerminalStopThenBg, kUncatchableStopThenContinue };

struct AwayCase {
  const char* name;
  Away how;
  // Started ignoring SIGTTIN, the program cannot stop itself in the background: it waits
  // running, and finds itself in the foreground again within a second of fg.
  bool ttinIgnored = false;
};
void PrintTo(const AwayCase& c, std::ostream* out) { *out << c.name; }

class InTheBackground : public FromAShell, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(InTheBackground, LeavesTheShellItsKeysAndComesBackWholeOnFg) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam().ttinIgnored ? "env --ignore-signal=TTIN " : ""));
  const bool givenBack = GetParam().how == Away::kTerminalStopThenBg;
  if (givenBack) {
    stopAndSendToTheBackground();
  } else {
    // The shell takes the terminal when the job stops, and writes over the program's screen;
    // continued, the job runs on in the background.
    ::kill(program_, SIGSTOP);
    ASSERT_TRUE(stopped());
    ASSERT_TRUE(shellPromptShows(false)) << session_->screenText();
    ::kill(program_, SIGCONT);
  }
  if (HasFatalFailure()) return;

  // Keys for the shell, typed ahead while it runs a command and then read by it. The program
  // reads none of them and does not wait running (which would spin on them, or miss the fg of
  // a running job, which the shell does not continue): it waits stopped, as a reader in the
  // background does, without a read it would have to finish after fg.
  const auto cpuBefore = cpuTimeOf(program_);
  session_->send("sleep 1\r");
  session_->send("echo typed-at-the-$((6*7))\r");
  ASSERT_TRUE(session_->waitFor([&] { return rowStartsWith("typed-at-the-42"); }))
      << session_->screenText();
  ASSERT_TRUE(shellPromptShows(givenBack)) << session_->screenText();
  const auto used = cpuTimeOf(program_) - cpuBefore;
  if (!GetParam().ttinIgnored) {
    EXPECT_TRUE(stopped()) << "waits running in the background";
  }
  EXPECT_LT(used, 300ms) << "busy for " << used.count() << " ms while the shell had the terminal";
  if (givenBack) {
    EXPECT_FALSE(session_->screenContains(kTitle)) << session_->screenText();
  }

  // Back in the foreground: the whole list as it was, with no key typed.
  session_->send("fg\r");
  ASSERT_TRUE(session_->waitFor([&] {
    return session_->alternateScreen() && session_->screenText() == listScreen_;
  })) << session_->screenText();
  EXPECT_FALSE(session_->cursorVisible());

  // The first key is a key, and only one: the mark moves on to C; ESC renames A alone.
  session_->sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(markOnRow(kFirstListRow + 2)) << session_->screenText();
  endWithEsc();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"A.FLY", "B.PLN", "C.PLN"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, InTheBackground,
    ::testing::Values(AwayCase{"TerminalStopThenBg", Away::kTerminalStopThenBg},
                      AwayCase{"UncatchableStopThenContinue", Away::kUncatchableStopThenContinue},
                      AwayCase{"TerminalStopThenBgUnableToStopAgain", Away::kTerminalStopThenBg,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// A window change while the shell has the terminal draws nothing on the shell's screen; fg
// shows the list at the window's new size, with the key line on the row it now has.
TEST_F(FromAShell, AWindowChangeInTheBackgroundWaitsForFg) {
  ASSERT_NO_FATAL_FAILURE(start());
  stopAndSendToTheBackground();
  if (HasFatalFailure()) return;
  session_->resize(30, 100);    // the shell, in the foreground, is told by the kernel
  ::kill(program_, SIGWINCH);   // and the program in the background from outside
  session_->settle(300ms);
  EXPECT_FALSE(session_->alternateScreen());
  EXPECT_FALSE(session_->screenContains(kTitle)) << session_->screenText();
  ASSERT_TRUE(shellPromptShows()) << session_->screenText();

  session_->send("fg\r");
  ASSERT_TRUE(session_->waitFor([&] {
    return session_->alternateScreen() && session_->screenContains(kTitle) &&
           session_->columnOf(kFirstListRow + 1, "->") == kMarkColumn &&
           session_->rowText(26).rfind("Up/Down move", 0) == 0;
  })) << session_->screenText();
  endWithEsc();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"A.FLY", "B.PLN", "C.PLN"}));
}

}  // namespace

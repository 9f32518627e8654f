// The real program in a pseudo-terminal, stopped from outside in each of its waits (the typed
// directory, the key loop, the error report's key wait), its terminal closed under it, a storm
// of window changes while it draws, and a stop while it renames: it ends within a second,
// never spins, leaves no rename half made, and gives the terminal back as it found it. Stopped
// by job control, it gives the terminal back while stopped and takes it over again after.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/process_stat.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

// A program waiting in one of its states, with the plane files it works on.
class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("COMSPEC"); }  // the built-in interpreter, as users have

  // Starts the program, through /bin/sh when `shellCommand` is given (for redirections).
  void start(std::vector<int> ignoredSignals = {}, const std::string& shellCommand = "") {
    PtyProgram program = quortaxeProgram(dir_.path().string(), shellCommand);
    program.ignoredSignals = std::move(ignoredSignals);
    program.asJob = asJob_;
    session_ = std::make_unique<PtySession>(program);
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    session_->settle();
  }

  // Answers the prompt and waits for the list, with the mark on row `markRow`.
  void openList(int markRow = kFirstListRow) {
    session_->send("PLANES\r");
    ASSERT_TRUE(session_->waitFor([&] { return session_->columnOf(markRow, "->") == kMarkColumn; }))
        << session_->screenText();
    session_->settle();
  }

  std::vector<std::string> planes() const { return dir_.list("PLANES"); }

  void expectTerminalRestored() {
    EXPECT_TRUE(terminalRestored(*session_));
  }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
  bool asJob_ = false;  // started as a shell with job control starts it
};

// --- stops from outside, in each wait ----------------------------------------------------

enum class Wait { kTypedDirectory, kKeyLoop, kReportKey };
enum class Event { kTerm, kHangUp, kInterrupt, kTerminalClosed, kTerminalClosedHangUpIgnored };

struct StopCase {
  const char* name;
  Wait wait;
  Event event;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StoppedInAWait : public RealProgram, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedInAWait, EndsWithinASecondLeavingTheFilesAsTheyWere) {
  const StopCase& c = GetParam();
  dir_.write("PLANES/A.PLN", "a");
  dir_.write("PLANES/B.PLN", "b");
  if (c.wait == Wait::kReportKey) dir_.write("PLANES/b.fly", "the user's b");
  const bool hangUpIgnored = c.event == Event::kTerminalClosedHangUpIgnored;
  start(hangUpIgnored ? std::vector<int>{SIGHUP} : std::vector<int>{});

  std::vector<std::string> expected = {"A.PLN", "B.PLN"};
  if (c.wait != Wait::kTypedDirectory) openList();
  if (c.wait == Wait::kReportKey) {
    // A is renamed, then B's twin stops the run: the report waits for a key.
    session_->send("+");
    session_->sendKey(VTERM_KEY_DOWN);
    session_->send("+");
    session_->sendKey(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(session_->waitForText(kKeyPrompt)) << session_->screenText();
    session_->settle();
    expected = {"A.FLY", "B.PLN", "b.fly"};
  }
  ASSERT_EQ(planes(), expected) << "before the stop";

  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  const bool closed = c.event == Event::kTerminalClosed || hangUpIgnored;
  if (closed) {
    session_->closeMaster();
  } else {
    session_->kill(signals[static_cast<int>(c.event)]);
  }
  const std::optional<ExitStatus> status = session_->waitExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second later";
  if (!closed) {
    EXPECT_TRUE(status->signalled);
    EXPECT_EQ(status->signal, signals[static_cast<int>(c.event)]);
    expectTerminalRestored();
  } else if (hangUpIgnored) {
    // It learns of the end of its terminal from reading it, and ends as after any failure.
    EXPECT_FALSE(status->signalled) << "signal " << status->signal;
    EXPECT_EQ(status->code, 0);
  } else {
    // The kernel hangs up the session whose terminal went away.
    EXPECT_TRUE(status->signalled);
    EXPECT_EQ(status->signal, SIGHUP);
  }
  EXPECT_EQ(planes(), expected) << "after the stop";
  if (c.wait == Wait::kReportKey) {
    EXPECT_EQ(dir_.read("PLANES/b.fly"), "the user's b");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedInAWait,
    ::testing::Values(StopCase{"TermAtThePrompt", Wait::kTypedDirectory, Event::kTerm},
                      StopCase{"HangUpAtThePrompt", Wait::kTypedDirectory, Event::kHangUp},
                      StopCase{"InterruptAtThePrompt", Wait::kTypedDirectory, Event::kInterrupt},
                      StopCase{"ClosedAtThePrompt", Wait::kTypedDirectory, Event::kTerminalClosed},
                      StopCase{"ClosedAtThePromptHangUpIgnored", Wait::kTypedDirectory,
                               Event::kTerminalClosedHangUpIgnored},
                      StopCase{"TermInTheKeyLoop", Wait::kKeyLoop, Event::kTerm},
                      StopCase{"HangUpInTheKeyLoop", Wait::kKeyLoop, Event::kHangUp},
                      StopCase{"InterruptInTheKeyLoop", Wait::kKeyLoop, Event::kInterrupt},
                      StopCase{"ClosedInTheKeyLoop", Wait::kKeyLoop, Event::kTerminalClosed},
                      StopCase{"ClosedInTheKeyLoopHangUpIgnored", Wait::kKeyLoop,
                               Event::kTerminalClosedHangUpIgnored},
                      StopCase{"TermInTheReportWait", Wait::kReportKey, Event::kTerm},
                      StopCase{"HangUpInTheReportWait", Wait::kReportKey, Event::kHangUp},
                      StopCase{"InterruptInTheReportWait", Wait::kReportKey, Event::kInterrupt},
                      StopCase{"ClosedInTheReportWait", Wait::kReportKey, Event::kTerminalClosed},
                      StopCase{"ClosedInTheReportWaitHangUpIgnored", Wait::kReportKey,
                               Event::kTerminalClosedHangUpIgnored}),
    [](const auto& info) { return std::string(info.param.name); });

// Every other signal that would end the program unanswered takes the same way out.
class OtherEndingSignal : public RealProgram, public ::testing::WithParamInterface<int> {};

TEST_P(OtherEndingSignal, EndsTheProgramWithTheTerminalRestored) {
  dir_.write("PLANES/A.PLN", "a");
  start();
  openList();
  session_->kill(GetParam());
  const std::optional<ExitStatus> status = session_->waitExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second later";
  EXPECT_TRUE(status->signalled);
  EXPECT_EQ(status->signal, GetParam());
  expectTerminalRestored();
}

// On a terminal without a screen of the program's own, what the shell writes after an ending
// signal comes below the program's screen: the cursor is left on the bottom row.
TEST_F(RealProgram, AnEndingSignalLeavesTheCursorBelowTheScreenWithoutAScreenOfItsOwn) {
  dir_.write("PLANES/A.PLN", "a");
  session_ = std::make_unique<PtySession>(
      quortaxeProgram(dir_.path().string(), "", {"TERM=vt220"}));
  ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
  openList();
  session_->kill(SIGTERM);
  ASSERT_TRUE(session_->waitExit(1s).has_value()) << "still running a second later";
  session_->settle();
  EXPECT_EQ(session_->cursorRow(), session_->rows());
  EXPECT_EQ(session_->cursorColumn(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, OtherEndingSignal,
                         ::testing::Values(SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                           SIGXCPU, SIGIO, SIGPWR, SIGSYS, SIGTRAP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// --- a stop and the continue --------------------------------------------------------------

enum class Stopped { kAtThePrompt, kInTheKeyLoop };

struct JobStopCase {
  const char* name;
  Stopped where;
  int signal;
};
void PrintTo(const JobStopCase& c, std::ostream* out) { *out << c.name; }

class JobStop : public RealProgram, public ::testing::WithParamInterface<JobStopCase> {};

TEST_P(JobStop, GivesTheTerminalBackWhileStoppedAndTakesItOverAgainAfter) {
  const JobStopCase& c = GetParam();
  dir_.write("PLANES/A.PLN", "a");
  dir_.write("PLANES/B.PLN", "b");
  dir_.write("PLANES/C.PLN", "c");
  asJob_ = true;
  start();
  const std::string typed = std::string(kPrompt) + "PLA";
  int markRow = kFirstListRow;
  if (c.where == Stopped::kAtThePrompt) {
    session_->send("PLA");
    ASSERT_TRUE(session_->waitForText(typed)) << session_->screenText();
  } else {
    openList();
    session_->sendKey(VTERM_KEY_DOWN);
    markRow = kFirstListRow + 1;
    ASSERT_TRUE(session_->waitFor([&] { return session_->columnOf(markRow, "->") == kMarkColumn; }))
        << session_->screenText();
  }
  session_->settle();
  const std::string screenBefore = session_->screenText();

  session_->kill(c.signal);
  ASSERT_TRUE(session_->waitStopped()) << "not stopped";
  session_->settle();
  // A stop the program cannot catch leaves the terminal as it was; the others give it back.
  if (c.signal != SIGSTOP) {
    EXPECT_TRUE(terminalRestored(*session_)) << "while stopped";
  }
  // The shell takes the terminal meanwhile: its own modes, its text over the screen, the
  // cursor shown, the keypad in numeric mode.
  session_->actAsTheShell("\r\n[1]+  Stopped\r\n\x1b[?25h\x1b[?1l\x1b>\x1b[H\x1b[2J$ fg\r\n");

  session_->kill(SIGCONT);
  // The whole screen again, on the program's own screen, which the emulator cleared on the way.
  const auto shownAgain = [&] {
    if (!session_->alternateScreen()) return false;
    if (c.where == Stopped::kAtThePrompt) {
      // The hardware cursor shows where the line editor stands.
      return session_->rowText(1).rfind(typed, 0) == 0 && session_->cursorVisible() &&
             session_->cursorRow() == 1 &&
             session_->cursorColumn() == static_cast<int>(typed.size()) + 1;
    }
    return session_->screenContains("Thandoravelisquarnex") &&
           session_->columnOf(markRow, "->") == kMarkColumn && !session_->cursorVisible();
  };
  ASSERT_TRUE(session_->waitFor(shownAgain)) << session_->screenText();
  session_->settle();
  EXPECT_EQ(session_->screenText(), screenBefore) << "not every cell repainted";

  // The keys still work: the rest of the directory, a move of the mark, ESC.
  if (c.where == Stopped::kAtThePrompt) {
    session_->send("NES\r");
    ASSERT_TRUE(session_->waitFor([&] { return session_->columnOf(markRow, "->") == kMarkColumn; }))
        << session_->screenText();
  }
  session_->sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(
      session_->waitFor([&] { return session_->columnOf(markRow + 1, "->") == kMarkColumn; }))
      << session_->screenText();
  session_->sendKey(VTERM_KEY_ESCAPE);
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << session_->screenText();
  EXPECT_FALSE(status->signalled) << "signal " << status->signal;
  EXPECT_EQ(status->code, 0);
  expectTerminalRestored();
  EXPECT_EQ(planes(), (std::vector<std::string>{"A.PLN", "B.PLN", "C.PLN"}));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, JobStop,
    ::testing::Values(JobStopCase{"TerminalStopInTheKeyLoop", Stopped::kInTheKeyLoop, SIGTSTP},
                      JobStopCase{"BackgroundReadStopAtThePrompt", Stopped::kAtThePrompt, SIGTTIN},
                      // SIGSTOP cannot be caught: only SIGCONT tells the program.
                      JobStopCase{"UncatchableStopInTheKeyLoop", Stopped::kInTheKeyLoop, SIGSTOP},
                      JobStopCase{"UncatchableStopAtThePrompt", Stopped::kAtThePrompt, SIGSTOP}),
    [](const auto& info) { return std::string(info.param.name); });

// Started where no shell watches its process group (by exec, a terminal multiplexer or a
// remote login; here, as the harness starts it), the program is not stopped by a terminal stop:
// the kernel drops the signal. The terminal, given back for the stop, is taken over again at
// once: the program's own screen and modes, the list, and keys that still act.
TEST_F(RealProgram, ATerminalStopThatCannotStopItKeepsTheTerminal) {
  dir_.write("PLANES/A.PLN", "a");
  dir_.write("PLANES/B.PLN", "b");
  start();
  openList();
  session_->kill(SIGTSTP);
  session_->settle();
  EXPECT_NE(processStateOf(session_->pid()), 'T');
  const std::optional<termios> modes = session_->modesNow();
  ASSERT_TRUE(modes.has_value());
  EXPECT_EQ(modes->c_lflag & (ECHO | ICANON), 0u) << "the program's raw modes again";
  EXPECT_TRUE(session_->alternateScreen());
  session_->sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(
      session_->waitFor([&] { return session_->columnOf(kFirstListRow + 1, "->") == kMarkColumn; }))
      << session_->screenText();
  session_->sendKey(VTERM_KEY_ESCAPE);
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << session_->screenText();
  EXPECT_EQ(status->code, 0);
  expectTerminalRestored();
  EXPECT_EQ(planes(), (std::vector<std::string>{"A.PLN", "B.PLN"}));
}

// --- window changes while drawing -------------------------------------------------------

std::string planeName(int index) {
  std::string digits = std::to_string(index);
  return "P" + std::string(3 - digits.size(), '0') + digits;
}

TEST_F(RealProgram, AStormOfWindowChangesWhileScrollingLosesNoKeyAndNeverSpins) {
  for (int i = 0; i < 100; ++i) dir_.write("PLANES/" + planeName(i) + ".PLN", "plane");
  start();
  openList();

  // Sixty presses of the down arrow, each one scrolling the window once the mark reaches the
  // bottom row, under hundreds of window changes: resizes and bare signals. Every size shows
  // the screen (a window too small drops the keys typed meanwhile, on purpose).
  for (int press = 0; press < 60; ++press) {
    session_->sendKey(VTERM_KEY_DOWN);
    for (int burst = 0; burst < 20; ++burst) session_->kill(SIGWINCH);
    if (press % 10 == 9) {
      const int sizes[][2] = {{30, 100}, {24, 80}, {26, 132}, {25, 80}};
      session_->resize(sizes[press / 10 % 4][0], sizes[press / 10 % 4][1]);
    }
    session_->pump();
  }
  session_->resize(25, 80);
  // Entry 60 beside the mark on the bottom row: every press arrived, once.
  ASSERT_TRUE(session_->waitFor([&] {
    return session_->textAt(kLastListRow, kMarkColumn, 7) == "-> " + planeName(60);
  })) << session_->screenText();
  session_->settle();

  // Quiet now, it waits without working.
  const auto before = cpuTimeOf(session_->pid());
  std::this_thread::sleep_for(1s);
  const auto used = cpuTimeOf(session_->pid()) - before;
  EXPECT_LT(used, 500ms) << "busy for " << used.count() << " ms of a quiet second";

  session_->send("+");
  session_->sendKey(VTERM_KEY_ESCAPE);
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << session_->screenText();
  EXPECT_FALSE(status->signalled);
  EXPECT_EQ(status->code, 0);
  expectTerminalRestored();
  EXPECT_TRUE(dir_.exists("PLANES/" + planeName(60) + ".FLY"));
  EXPECT_EQ(dir_.list("PLANES").size(), 100u);
}

// --- standard output into a pipe that nobody reads -------------------------------------

TEST_F(RealProgram, OutputIntoAPipeWithoutAReaderLosesTheBellNotTheTerminal) {
  dir_.write("PLANES/F16.PLN", "f16");
  // The reader ends at once; the program's exit code is kept in a file.
  start({}, "{ " + std::string(QUORTAXE_BINARY) + "; echo $? > status.txt; } | true");
  openList();
  session_->sendKey(VTERM_KEY_UP);  // at the first entry: the bell, into the pipe
  session_->settle();
  session_->send("+");
  session_->sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(session_->waitExit(3s).has_value()) << session_->screenText();
  EXPECT_EQ(dir_.read("status.txt"), "0\n") << "128 and more: ended by a signal";
  expectTerminalRestored();
  EXPECT_EQ(planes(), std::vector<std::string>{"F16.FLY"});
}

// A file size limit of nothing, and an earlier run's listing of another directory: the new
// listing cannot be written, which the built-in interpreter says as a full disk, and the run
// ends in the report of a device failure, never reading the old listing as the new one.
TEST_F(RealProgram, AFileSizeLimitEndsInTheReportNotByTheSignalNorInAStaleListing) {
  dir_.write("PLANES/A.PLN", "a");
  dir_.write("PLANES/B.PLN", "b");
  const std::string stale =
      "\r\n Volume in drive C has no label\r\n Directory of  C:\\OTHER\r\n\r\n"
      "B        PLN        1   3-05-24   2:07p\r\n        1 File(s)      1024 bytes free\r\n";
  dir_.write("planes.pck", stale);
  start({}, "ulimit -S -f 0 && exec " + std::string(QUORTAXE_BINARY));
  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitForText(kKeyPrompt)) << session_->screenText();
  EXPECT_TRUE(session_->screenContains("Insufficient disk space")) << session_->screenText();
  EXPECT_TRUE(session_->screenContains("Device I/O error in module QUORTAXE"))
      << session_->screenText();
  session_->settle(300ms);
  session_->send("x");
  const std::optional<ExitStatus> status = session_->waitExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second later";
  EXPECT_FALSE(status->signalled) << "signal " << status->signal;
  EXPECT_EQ(status->code, 0);
  expectTerminalRestored();
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"PLANES", "planes.pck"})) << "nothing new";
  EXPECT_EQ(dir_.read("planes.pck"), stale);
  EXPECT_EQ(planes(), (std::vector<std::string>{"A.PLN", "B.PLN"}));
}

// --- a stop while renaming ---------------------------------------------------------------

// Twenty marked planes, and SIGTERM at moments from just before ESC to well after it: at any
// moment, each plane is there exactly once, the renamed ones are the first ones in the list's
// order, and every file keeps its contents.
TEST_F(RealProgram, AStopWhileRenamingLeavesNoRenameHalfMade) {
  for (const auto delay : {0ms, 1ms, 2ms, 5ms, 10ms}) {
    SCOPED_TRACE("stopped " + std::to_string(delay.count()) + " ms after ESC");
    TemporaryDirectory dir;
    for (int i = 0; i < 20; ++i) dir.write("PLANES/" + planeName(i) + ".PLN", planeName(i));
    PtyProgram program;
    program.path = QUORTAXE_BINARY;
    program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    program.workingDirectory = dir.path().string();
    PtySession session(program);
    ASSERT_TRUE(session.waitForText(kPrompt));
    session.send("PLANES\r");
    ASSERT_TRUE(
        session.waitFor([&] { return session.columnOf(kFirstListRow, "->") == kMarkColumn; }));
    for (int i = 0; i < 20; ++i) {
      session.send("+");
      session.sendKey(VTERM_KEY_DOWN);
    }
    // The mark on the last entry, on the bottom row of the scrolled window.
    ASSERT_TRUE(session.waitFor(
        [&] { return session.textAt(kLastListRow, kMarkColumn, 7) == "-> P019"; }))
        << session.screenText();
    session.settle();
    session.sendKey(VTERM_KEY_ESCAPE);
    std::this_thread::sleep_for(delay);
    session.kill(SIGTERM);
    ASSERT_TRUE(session.waitExit(1s).has_value()) << "still running a second later";

    bool renamedSoFar = true;
    for (int i = 0; i < 20; ++i) {
      const std::string name = planeName(i);
      const bool pln = dir.exists("PLANES/" + name + ".PLN");
      const bool fly = dir.exists("PLANES/" + name + ".FLY");
      ASSERT_NE(pln, fly) << name << " is there " << (pln ? "twice" : "not at all");
      EXPECT_EQ(dir.read("PLANES/" + name + (fly ? ".FLY" : ".PLN")), name);
      EXPECT_TRUE(renamedSoFar || !fly) << name << " renamed after one that was not";
      renamedSoFar = fly;
    }
  }
}

}  // namespace

// The real program at the edges of its process: the command interpreter as a well-behaved
// child (the signals the user ignored stay ignored in it, a signal that ends the program ends it
// and all it started, a job control stop stops both), standard streams closed at start, too few
// descriptors, and windows far larger than the PC screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "selection/list_window.h"
#include "services/process/process_start.h"
#include "tests/support/process_stat.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What an interpreter puts in place: A.PLN, in the DOS layout.
const std::string kListing = crlfLines({"", " Volume in drive C has no label",
                                        " Directory of  C:\\PLANES", "",
                                        "A        PLN        1   3-05-24   2:07p",
                                        "        1 File(s)      1024 bytes free"});

// True while the process `pid` exists and has not ended (a zombie has).
bool isAlive(pid_t pid) {
  const char state = processStateOf(pid);
  return state != '\0' && state != 'Z';
}

// The most memory the process `pid` has held so far, in kilobytes; -1 when it cannot be read.
long peakKilobytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

bool inMask(long long mask, int signal) { return (mask >> (signal - 1)) & 1; }

class ProcessEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    dir_.write("PLANES/A.PLN", "a");
    dir_.write("listing.txt", kListing);
  }

  // A script of `shell` named by COMSPEC, with `body` after its first line.
  std::string interpreter(const std::string& body, const std::string& shell = "/bin/sh") {
    dir_.write("interpreter.sh", "#!" + shell + "\n" + body);
    std::filesystem::permissions(dir_.path() / "interpreter.sh", std::filesystem::perms::all);
    return "COMSPEC=" + (dir_.path() / "interpreter.sh").string();
  }

  // Starts the program (through /bin/sh when `shellCommand` is given) and waits for the prompt,
  // unless `awaitPrompt` is false.
  void start(PtyProgram program, const std::string& shellCommand = "", bool awaitPrompt = true) {
    program.path = QUORTAXE_BINARY;
    if (!shellCommand.empty()) {
      program.path = "/bin/sh";
      program.arguments = {"-c", shellCommand};
    }
    program.environment.insert(program.environment.end(),
                               {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    program.workingDirectory = dir_.path().string();
    session_ = std::make_unique<PtySession>(program);
    if (awaitPrompt) {
      ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    }
  }

  // Waits for `name` to hold a process id, and gives it.
  pid_t pidIn(const std::string& name) {
    pid_t pid = -1;
    session_->waitFor([&] {
      std::ifstream file(dir_.path() / name);
      return static_cast<bool>(file >> pid);
    });
    return pid;
  }

  bool listShown() { return session_->columnOf(kFirstListRow, "->") == kMarkColumn; }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
};

// --- the interpreter's signals ------------------------------------------------------------

struct Ignored {
  const char* name;
  std::vector<int> atStart;  // ignored when the program is started
};
void PrintTo(const Ignored& c, std::ostream* out) { *out << c.name; }

class InterpreterSignals : public ProcessEdges, public ::testing::WithParamInterface<Ignored> {};

// What the interpreter starts reads its own dispositions (from /proc/self/status: the shell's
// own mask changes while it waits for a command): those the user ignored stay ignored; those
// the program took over (it ignores SIGPIPE and SIGXFSZ, and SIGINT and SIGQUIT while the
// interpreter runs) are as by default; and nothing is blocked.
TEST_P(InterpreterSignals, AreTheIgnoredOnesOfTheStartAndTheDefaultForTheRest) {
  PtyProgram program;
  program.ignoredSignals = GetParam().atStart;
  // An interpreter that is no shell reports its own mask: a shell would clear what it was
  // handed blocked before anything could look.
  program.environment = {std::string("COMSPEC=") + MASK_REPORTER};
  start(program);
  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitFor([&] { return listShown(); })) << session_->screenText();
  session_->send("\x1b");
  ASSERT_TRUE(session_->waitExit(3s).has_value());

  const std::string status = dir_.read("status.txt");
  // A mask of /proc/PID/status, in hexadecimal; -1 when it is not there.
  auto field = [&](const std::string& name) -> long long {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(name + ":")) continue;
      std::istringstream value(line.substr(name.size() + 1));
      long long mask = -1;
      value >> std::hex >> mask;
      return mask;
    }
    return -1;
  };
  const long long ignored = field("SigIgn");
  ASSERT_NE(ignored, -1) << status;
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGTSTP}) {
    const bool wanted = std::find(GetParam().atStart.begin(), GetParam().atStart.end(),
                                  signal) != GetParam().atStart.end();
    EXPECT_EQ(inMask(ignored, signal), wanted) << strsignal(signal) << "\n" << status;
  }
  EXPECT_EQ(field("SigBlk"), 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Starts, InterpreterSignals,
                         ::testing::Values(Ignored{"AsUsual", {}},
                                           Ignored{"UnderNohup", {SIGHUP}},
                                           Ignored{"UnderTrapHupInt", {SIGHUP, SIGINT}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a signal that ends the program while the interpreter runs ----------------------------

struct Ending {
  const char* name;
  int signal;
  std::string trap;  // a trap the interpreter sets first
};
void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }

class EndedWhileTheInterpreterRuns : public ProcessEdges,
                                     public ::testing::WithParamInterface<Ending> {};

// A slow interpreter with a process of its own in the background: the program, ended by a
// signal, ends both and waits for the interpreter before it goes, so that nothing of them
// writes the listing afterwards or is left running. (The interpreter ignores SIGHUP, as under
// nohup, so that the hang-up of the terminal's session once the program is gone cannot end
// it on the program's behalf.)
TEST_P(EndedWhileTheInterpreterRuns, LeavesNoProcessBehindAndNothingWritesAfterwards) {
  PtyProgram program;
  program.asJob = true;
  program.environment = {interpreter("trap '' HUP\n" + GetParam().trap +
                                     "echo $$ > interpreter.pid\n"
                                     "sleep 30 &\n"
                                     "echo $! > sleeper.pid\n"
                                     "wait\n"
                                     "echo late > planes.pck\n")};
  start(program);
  session_->send("PLANES\r");
  const pid_t interpreterPid = pidIn("interpreter.pid");
  const pid_t sleeperPid = pidIn("sleeper.pid");
  ASSERT_GT(interpreterPid, 0);
  ASSERT_GT(sleeperPid, 0);
  session_->kill(GetParam().signal);
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(status->signalled);
  EXPECT_EQ(status->signal, GetParam().signal);
  EXPECT_FALSE(isAlive(interpreterPid)) << "the interpreter outlived the program";
  EXPECT_FALSE(isAlive(sleeperPid)) << "what the interpreter started outlived the program";
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(dir_.exists("planes.pck")) << "written after the program had gone";
  EXPECT_TRUE(terminalRestored(*session_));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedWhileTheInterpreterRuns,
    ::testing::Values(Ending{"Term", SIGTERM, ""}, Ending{"HangUp", SIGHUP, ""},
                      Ending{"UserSignal", SIGUSR1, ""},
                      // An interpreter that will not end on SIGTERM is ended all the same.
                      Ending{"StubbornInterpreter", SIGTERM, "trap '' TERM\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A window changed while the interpreter has the terminal is measured when the program takes
// the terminal back: too small by then, it shows the notice, and the list once it is large
// enough again.
TEST_F(ProcessEdges, AWindowChangedWhileTheInterpreterRunsIsMeasuredAfterIt) {
  PtyProgram program;
  program.environment = {interpreter(": > running\n"
                                     "while [ ! -e resized ]; do sleep 0.01; done\n"
                                     "cp listing.txt planes.pck\n")};
  start(program);
  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitFor([&] { return std::filesystem::exists(dir_.path() / "running"); }));
  session_->resize(20, 60);
  dir_.write("resized", "");
  EXPECT_TRUE(session_->waitForText("too small")) << session_->screenText();
  session_->resize(25, 80);
  EXPECT_TRUE(session_->waitFor([&] { return listShown(); })) << session_->screenText();
}

// Ctrl-Z while the interpreter has the terminal: it stops, and the program stops with it, as
// one job; continued, the program gives the terminal back to the interpreter, which goes on.
TEST_F(ProcessEdges, AStopWhileTheInterpreterRunsStopsTheJobAndContinuesIt) {
  PtyProgram program;
  program.asJob = true;
  program.environment = {interpreter("echo $$ > interpreter.pid\n"
                                     "sleep 0.5\n"
                                     "cp listing.txt planes.pck\n")};
  start(program);
  session_->send("PLANES\r");
  const pid_t interpreterPid = pidIn("interpreter.pid");
  ASSERT_GT(interpreterPid, 0);
  session_->send("\x1a");  // the terminal's suspend key: the interpreter's while it runs
  ASSERT_TRUE(session_->waitStopped()) << "the program did not stop with the interpreter";
  ::kill(-session_->pid(), SIGCONT);  // as the shell's fg continues its job
  ASSERT_TRUE(session_->waitFor([&] { return listShown(); }, 5s)) << session_->screenText();
  session_->send("+");
  session_->send("\x1b");
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(dir_.list("PLANES"), std::vector<std::string>{"A.FLY"});
}

// --- standard streams closed at start -----------------------------------------------------

// Started with standard input, output and error closed: the program's own descriptors do not
// take their numbers. The run works, and the report of a failure is seen and waits for a key,
// on the terminal that the streams now lead to.
TEST_F(ProcessEdges, ClosedStandardStreamsLoseNeitherTheRunNorTheReport) {
  start({}, "exec " + std::string(QUORTAXE_BINARY) + " <&- >&- 2>&-");
  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitFor([&] { return listShown(); })) << session_->screenText();
  session_->send("+");
  session_->send("\x1b");
  std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(dir_.list("PLANES"), std::vector<std::string>{"A.FLY"});
  session_->settle();  // the last bytes may reach the emulator after the program has ended
  EXPECT_TRUE(terminalRestored(*session_));

  // A typed directory too long for the command line: the report.
  start({}, "exec " + std::string(QUORTAXE_BINARY) + " <&- >&- 2>&-");
  session_->send(std::string(110, 'X') + "\r");
  ASSERT_TRUE(session_->waitForText(kKeyPrompt)) << session_->screenText();
  EXPECT_TRUE(session_->screenContains("Illegal function call in module QUORTAXE"));
  session_->settle(300ms);
  session_->send("x");
  status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  session_->settle();
  EXPECT_TRUE(terminalRestored(*session_));
  EXPECT_TRUE(session_->screenContains("Illegal function call in module QUORTAXE"))
      << "the report stays on the user's screen\n"
      << session_->screenText();
}

// --- too few descriptors ------------------------------------------------------------------

class FewDescriptors : public ProcessEdges, public ::testing::WithParamInterface<int> {};

// Descriptors 3 to 9 closed, so that none that the test inherited takes a place under a low
// limit (the loader, too, needs one to open the libraries).
const std::string kCloseInherited = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ";

// Below what a run needs, the program starts nothing: one line on standard error that says
// why, and exit code 0.
TEST_P(FewDescriptors, GiveOneTrueLineAndExitCodeZero) {
  const std::string limit = std::to_string(GetParam());
  // The redirection made before the limit: a shell needs descriptors of its own for it.
  start({},
        kCloseInherited + "(exec 2>error.txt; ulimit -n " + limit + "; exec " +
            QUORTAXE_BINARY + "); echo $? > status.txt",
        false);
  ASSERT_TRUE(session_->waitExit(3s).has_value()) << session_->screenText();
  EXPECT_EQ(dir_.read("status.txt"), "0\n");
  const std::string said = dir_.read("error.txt");
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(said.starts_with("quortaxe: too few file descriptors:")) << said;
  EXPECT_NE(said.find("(ulimit -n is " + limit + ")"), std::string::npos) << said;
  EXPECT_FALSE(session_->screenContains(kPrompt)) << "the terminal was taken over";
  EXPECT_FALSE(session_->alternateScreen());
}

// The last: one short of what a run needs.
INSTANTIATE_TEST_SUITE_P(Limits, FewDescriptors,
                         ::testing::Values(4, 5, 6, 2 + kDescriptorsForARun));

// With exactly the descriptors it asks for, a whole run works: the interpreter's, the
// listing's and the renames' descriptors all fit. (Run by bash, which can close descriptor 10
// too; the interpreter is a bash script as well: dash moves the script it reads to descriptor
// 10, which this limit does not allow it.)
TEST_F(ProcessEdges, WithJustTheDescriptorsItAsksForAWholeRunWorks) {
  const std::string limit = std::to_string(3 + kDescriptorsForARun);
  for (const bool builtIn : {true, false}) {
    SCOPED_TRACE(builtIn ? "built-in interpreter" : "COMSPEC interpreter");
    dir_.write("PLANES/A.PLN", "a");
    std::filesystem::remove(dir_.path() / "PLANES/A.FLY");
    PtyProgram program;
    if (!builtIn) program.environment = {interpreter("cp listing.txt planes.pck\n", "/bin/bash")};
    start(program, "exec /bin/bash -c 'exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- 10>&-; ulimit -n " +
                       limit + "; exec " + QUORTAXE_BINARY + "'");
    session_->send("PLANES\r");
    ASSERT_TRUE(session_->waitFor([&] { return listShown(); })) << session_->screenText();
    session_->send("+");
    session_->send("\x1b");
    const std::optional<ExitStatus> status = session_->waitExit(3s);
    ASSERT_TRUE(status.has_value()) << session_->screenText();
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(dir_.list("PLANES"), std::vector<std::string>{"A.FLY"}) << session_->screenText();
  }
}

// --- windows far larger than the PC screen ------------------------------------------------

struct Window {
  const char* name;
  int rows;
  int columns;
};
void PrintTo(const Window& c, std::ostream* out) { *out << c.name; }

class HugeWindow : public ProcessEdges, public ::testing::WithParamInterface<Window> {};

// The program keeps no more of the window than it draws: the run works, started in
// such a window or resized to one, and the memory stays that of an ordinary run. (The emulator
// shows 80 x 25 of it: all the program draws.)
TEST_P(HugeWindow, RunsAsInAnyOtherAndStaysSmall) {
  constexpr long kMostKilobytes = 64 * 1024;
  PtyProgram program;
  program.windowRows = GetParam().rows;
  program.windowColumns = GetParam().columns;
  start(program);
  EXPECT_EQ(session_->rowText(1).substr(0, std::string(kPrompt).size()), kPrompt);
  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitFor([&] { return listShown(); })) << session_->screenText();
  // Wider still, its rows as they were (so that no key line comes or goes meanwhile).
  session_->resizeWindowOnly(GetParam().rows, 32767);
  session_->settle();
  EXPECT_EQ(session_->textAt(kFirstListRow, kMarkColumn, 4), "-> A");
  const long peak = peakKilobytesOf(session_->pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kMostKilobytes) << "kB at the most";
  session_->send("+");
  session_->send("\x1b");
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << session_->screenText();
  EXPECT_FALSE(status->signalled) << strsignal(status->signal);
  session_->settle();
  EXPECT_EQ(status->code, 0) << session_->screenText();  // a sanitizer's finding shows there
  EXPECT_EQ(dir_.list("PLANES"), std::vector<std::string>{"A.FLY"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeWindow,
                         ::testing::Values(Window{"ThirtyTwoThousandRows", 32768, 80},
                                           Window{"ThirtyTwoThousandColumns", 25, 32768},
                                           Window{"ThreeThousandSquare", 3000, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// What the user reads once the program has given the terminal back: the summary of the run on
// standard error when that is a terminal, and nothing when it leads into a file.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/child_process.h"
#include "tests/support/made_locale.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

class AfterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    dir_.write("PLANES/CUB.PLN", "cub");
    dir_.write("PLANES/F16.PLN", "f16");
    dir_.write("PLANES/jet.pln", "jet");
    planes_ = std::filesystem::canonical(dir_.path() / "PLANES").string();
  }

  // Starts the program, through /bin/sh when `shellCommand` is given (for redirections), with
  // `environment` over the usual entries, in a window `columns` wide, and opens the list.
  void openList(const std::string& shellCommand = "", std::vector<std::string> environment = {},
                int columns = 80) {
    PtyProgram program = quortaxeProgram(dir_.path().string(), shellCommand, std::move(environment));
    program.columns = columns;
    session_ = std::make_unique<PtySession>(program);
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    session_->send("PLANES\r");
    ASSERT_TRUE(session_->waitFor(
        [&] { return session_->columnOf(kFirstListRow, "->") == kMarkColumn; }))
        << session_->screenText();
    session_->settle();
  }

  // Marks the first and the third entry (CUB and jet), then ESC.
  void markTwoAndLeave() {
    session_->send("+");
    session_->sendKey(VTERM_KEY_DOWN);
    session_->sendKey(VTERM_KEY_DOWN);
    session_->send("+");
    session_->sendKey(VTERM_KEY_ESCAPE);
  }

  void expectEnded() {
    const std::optional<ExitStatus> status = session_->waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << session_->screenText();
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminalRestored(*session_));
  }

  // Each of `lines` shows on the user's screen after the run, one under the other (a line the
  // terminal wrapped reads whole).
  void expectLines(const std::vector<std::string>& lines) {
    const std::optional<std::string> missing = session_->firstLineNotShown(lines);
    ASSERT_FALSE(missing) << "missing: " << *missing << "\n" << session_->screenText();
  }

  TemporaryDirectory dir_;
  std::string planes_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(AfterRun, OnATerminalTheSummaryListsTheFilesRenamedAsTheHostNamesThem) {
  openList();
  markTwoAndLeave();
  expectEnded();
  expectLines({"quortaxe: 2 files renamed in " + planes_ + ":", "  CUB.PLN -> CUB.FLY",
               "  jet.pln -> jet.fly"});
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.FLY", "F16.PLN", "jet.fly"}));
}

TEST_F(AfterRun, WithStandardErrorInAFileNothingIsPrinted) {
  openList("exec " + std::string(QUORTAXE_BINARY) + " 2> errors.txt");
  markTwoAndLeave();
  expectEnded();
  EXPECT_EQ(dir_.read("errors.txt"), "");
  EXPECT_FALSE(session_->screenContains("quortaxe")) << session_->screenText();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.FLY", "F16.PLN", "jet.fly"}));
}

TEST_F(AfterRun, AfterAFailureTheCauseWhatWasRenamedAndWhatWasLeft) {
  dir_.write("PLANES/JET.FLY", "older jet");
  dir_.write("PLANES/MIG.PLN", "mig");
  openList();
  session_->send("+");  // CUB
  for (int press = 0; press < 2; ++press) session_->sendKey(VTERM_KEY_DOWN);
  session_->send("+");  // jet, whose new name is taken
  session_->sendKey(VTERM_KEY_DOWN);
  session_->send("+");  // MIG
  session_->sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(session_->waitForText("Hit any key to return to system")) << session_->screenText();
  std::this_thread::sleep_for(300ms);  // past the report's pause, which drops keys typed ahead
  session_->send("x");
  expectEnded();
  expectLines({"File already exists in module QUORTAXE at address ",
               "quortaxe: the run failed: File already exists",
               "quortaxe: the cause: " + planes_ + "/JET.FLY: " + std::strerror(EEXIST),
               "quortaxe: 1 file renamed before the failure in " + planes_ + ":",
               "  CUB.PLN -> CUB.FLY",
               "quortaxe: 2 marked files left as they were in " + planes_ + ":", "  jet.pln",
               "  MIG.PLN"});
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.FLY", "F16.PLN", "JET.FLY",
                                                           "MIG.PLN", "jet.pln"}));
}

// The host's own words for the cause are in the user's language, as the locale names it.
TEST_F(AfterRun, TheCauseIsInTheLanguageOfTheUsersLocale) {
  const std::string locale = makeLocale(dir_.path(), "de_DE", "UTF-8");
  // The C library's text in that locale, asked for in a child of its own: the catalogue it
  // loads stays with the process that loaded it.
  const ChildOutcome asked = runInChild([&](std::string& said) {
    ::setenv("LOCPATH", dir_.path().c_str(), 1);
    if (const locale_t german = ::newlocale(LC_ALL_MASK, locale.c_str(), nullptr)) {
      said = ::strerror_l(EEXIST, german);
    }
  });
  ASSERT_EQ(asked.exitCode, 0);
  const std::string cause = asked.said;
  ASSERT_FALSE(cause.empty()) << locale << " cannot be used";
  if (cause == std::strerror(EEXIST)) GTEST_SKIP() << "no German texts of the C library here";
  dir_.write("PLANES/JET.FLY", "older jet");
  openList("", {"LOCPATH=" + dir_.path().string(), "LANG=" + locale, "LC_ALL=" + locale});
  for (int press = 0; press < 2; ++press) session_->sendKey(VTERM_KEY_DOWN);
  session_->send("+");  // jet, whose new name is taken
  session_->sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(session_->waitForText(kKeyPrompt)) << session_->screenText();
  std::this_thread::sleep_for(300ms);  // past the report's pause, which drops keys typed ahead
  session_->send("x");
  expectEnded();
  expectLines({"quortaxe: the cause: " + planes_ + "/JET.FLY: " + cause});
}

TEST_F(AfterRun, WithNothingMarkedItSaysSo) {
  openList();
  session_->sendKey(VTERM_KEY_ESCAPE);
  expectEnded();
  expectLines({"quortaxe: nothing was marked; no file was renamed"});
}

TEST_F(AfterRun, TheBuiltInInterpretersOwnFailureIsToldWithTheReportsCause) {
  std::filesystem::create_directory(dir_.path() / "planes.pck");  // no listing can be written
  PtyProgram program;
  program.path = QUORTAXE_BINARY;
  program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  program.workingDirectory = dir_.path().string();
  session_ = std::make_unique<PtySession>(program);
  ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitForText("Hit any key to return to system")) << session_->screenText();
  std::this_thread::sleep_for(300ms);
  session_->send("x");
  expectEnded();
  expectLines({"quortaxe: the built-in interpreter said: File creation error",
               "quortaxe: the run failed: ",
               "quortaxe: the cause: " +
                   std::filesystem::canonical(dir_.path() / "planes.pck").string(),
               "quortaxe: no file was renamed"});
}

// The command line's limit, said in what the person typed: the directory's characters.
TEST_F(AfterRun, ADirectoryTooLongForTheCommandLineIsTheCause) {
  session_ = std::make_unique<PtySession>(quortaxeProgram(dir_.path().string()));
  ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
  session_->send(std::string(114, 'A') + "\r");
  ASSERT_TRUE(session_->waitForText(kKeyPrompt)) << session_->screenText();
  std::this_thread::sleep_for(300ms);  // past the report's pause, which drops keys typed ahead
  session_->send("x");
  expectEnded();
  expectLines({"quortaxe: the run failed: Illegal function call",
               "quortaxe: the cause: the directory's name is 115 characters with the backslash at "
               "its end; at most 102 fit in the command (124 characters at most)",
               "quortaxe: no file was renamed"});
}

// The current directory removed while the prompt waits: the listing cannot be written there.
TEST_F(AfterRun, ACurrentDirectoryRemovedAtThePromptIsTheCause) {
  std::filesystem::create_directory(dir_.path() / "gone");
  session_ = std::make_unique<PtySession>(quortaxeProgram((dir_.path() / "gone").string()));
  ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
  std::filesystem::remove(dir_.path() / "gone");
  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitForText(kKeyPrompt)) << session_->screenText();
  std::this_thread::sleep_for(300ms);
  session_->send("x");
  expectEnded();
  expectLines({"quortaxe: the built-in interpreter said: File creation error",
               "quortaxe: the run failed: Path not found",
               "quortaxe: the cause: the current directory was removed: " +
                   std::string(std::strerror(ENOENT)),
               "quortaxe: no file was renamed"});
}

// The undo lines, read off the screen as a person copies them and pasted into a shell, put
// every name back; a file made meanwhile under an old name is left as it is.
TEST_F(AfterRun, TheSummarysUndoLinesPutTheNamesBackInAShell) {
  dir_.write("PLANES/O'HARE.PLN", "ohare");
  openList("", {}, 400);  // each line on a row of its own, as a wide window shows it
  for (int entry = 0; entry < 4; ++entry) {  // CUB, F16, O'HARE, jet
    session_->send("+");
    session_->sendKey(VTERM_KEY_DOWN);
  }
  session_->sendKey(VTERM_KEY_ESCAPE);
  expectEnded();
  ASSERT_EQ(dir_.list("PLANES"),
            (std::vector<std::string>{"CUB.FLY", "F16.FLY", "O'HARE.FLY", "jet.fly"}));

  std::string pasted;
  bool copying = false;
  for (int row = 1; row <= session_->rows(); ++row) {
    std::string line = session_->rowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.starts_with("# quortaxe: to take the renames back")) copying = true;
    if (copying && !line.empty()) pasted += line + "\n";
  }
  ASSERT_NE(pasted.find("mv -n"), std::string::npos) << session_->screenText();
  dir_.write("PLANES/F16.PLN", "made meanwhile");
  dir_.write("undo.sh", pasted);
  const std::string command = "cd '" + dir_.path().string() + "' && sh undo.sh 2> undo.err";
  ASSERT_EQ(std::system(command.c_str()), 0) << pasted;
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.PLN", "F16.FLY", "F16.PLN",
                                                           "O'HARE.PLN", "jet.pln"}))
      << pasted << dir_.read("undo.err");
  EXPECT_EQ(dir_.read("PLANES/F16.PLN"), "made meanwhile");
  EXPECT_NE(dir_.read("undo.err").find("not taken back"), std::string::npos);
}

}  // namespace

// Whole sessions of the real program under valgrind: from the prompt to the renamed files,
// and through the error report and its key wait. No memory error, and nothing lost at the end
// (what the terminfo library keeps of its own stays reachable, as it must). The sanitizer
// build checks the same with LeakSanitizer in every test instead.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/pc_palette.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

constexpr char kValgrind[] = "/usr/bin/valgrind";

class UnderValgrind : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under valgrind; LeakSanitizer checks it";
#endif
    if (::access(kValgrind, X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
    ::unsetenv("COMSPEC");
    dir_.write("PLANES/CUB.PLN", "cub");
    dir_.write("PLANES/F16.PLN", "f16");
  }

  void start() {
    PtyProgram program;
    program.path = kValgrind;
    program.arguments = {"--quiet",
                         "--leak-check=full",
                         "--errors-for-leak-kinds=definite,indirect,possible",
                         "--error-exitcode=99",
                         "--log-file=" + log(),
                         QUORTAXE_BINARY};
    program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    program.workingDirectory = dir_.path().string();
    session_ = std::make_unique<PtySession>(program);
    ASSERT_TRUE(session_->waitForText(kPrompt, 30s)) << session_->screenText();
  }

  void openListAndMarkTheFirst() {
    session_->send("PLANES\r");
    ASSERT_TRUE(session_->waitFor(
        [&] { return session_->columnOf(kFirstListRow, "->") == kMarkColumn; }, 30s))
        << session_->screenText();
    session_->send("+");
    ASSERT_TRUE(session_->waitFor(
        [&] { return session_->cell(kFirstListRow, kNameColumn).foreground ==
                  shownAs(pc_colour::kLightGrey); }, 30s))
        << session_->screenText();
  }

  // Waits for the end: exit code 0 means no error and no leak.
  void expectCleanEnd() {
    const std::optional<ExitStatus> status = session_->waitExit(60s);
    ASSERT_TRUE(status.has_value()) << session_->screenText();
    EXPECT_FALSE(status->signalled) << "signal " << status->signal;
    EXPECT_EQ(status->code, 0) << dir_.read(logName());
  }

  static std::string logName() { return "valgrind.log"; }
  std::string log() const { return (dir_.path() / logName()).string(); }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(UnderValgrind, ASessionThatRenamesIsClean) {
  start();
  openListAndMarkTheFirst();
  session_->sendKey(VTERM_KEY_ESCAPE);
  expectCleanEnd();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.FLY", "F16.PLN"}));
}

TEST_F(UnderValgrind, ASessionThatEndsInTheReportIsClean) {
  dir_.write("PLANES/cub.fly", "the user's cub");
  start();
  openListAndMarkTheFirst();
  session_->sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(session_->waitForText("Hit any key to return to system", 30s))
      << session_->screenText();
  session_->settle(500ms);
  session_->send("x");
  expectCleanEnd();
  EXPECT_EQ(dir_.read("PLANES/cub.fly"), "the user's cub");
}

}  // namespace

// The real program on a line that says it is slow (9600 baud): keys typed faster than the line
// can carry every frame still end on the newest screen, exactly as on a fast line, with nothing
// stale left after the last key. Read through the terminal emulator, as a person sees it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPlanes = 60;
constexpr int kDowns = 50;

std::string planeName(int index) {
  std::string name = "P" + std::to_string(100 + index);
  return name;
}

class SlowLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    for (int i = 0; i < kPlanes; ++i) dir_.write("PLANES/" + planeName(i) + ".PLN", "x");
  }

  // The list after kDowns Downs, one every `gap`, on a line of `speed`; the screen once the
  // output has stopped.
  std::string screenAfterDowns(speed_t speed, std::chrono::milliseconds gap) {
    PtyProgram program = quortaxeProgram(dir_.path().string());
    program.lineSpeed = speed;
    PtySession session(program);
    EXPECT_TRUE(session.waitForText(kPrompt)) << session.screenText();
    session.send("PLANES\r");
    EXPECT_TRUE(session.waitFor([&] { return session.rowText(5).find("->") == 29; }))
        << session.screenText();
    session.settle();
    for (int down = 0; down < kDowns; ++down) {
      session.sendKey(VTERM_KEY_DOWN);
      session.pump(gap);
    }
    session.settle(300ms, 10s);
    const std::string screen = session.screenText();
    session.sendKey(VTERM_KEY_ESCAPE);
    EXPECT_TRUE(session.waitExit(5s).has_value()) << session.screenText();
    return screen;
  }

  TemporaryDirectory dir_;
};

TEST_F(SlowLine, KeysFasterThanTheLineEndOnTheNewestScreen) {
  const std::string fast = screenAfterDowns(0, 3ms);
  // The mark has scrolled the list: the entry 50 rows down is on the screen, marked.
  ASSERT_NE(fast.find(planeName(kDowns)), std::string::npos) << fast;
  for (const auto gap : {0ms, 3ms, 20ms}) {
    SCOPED_TRACE("a key every " + std::to_string(gap.count()) + " ms");
    EXPECT_EQ(screenAfterDowns(B9600, gap), fast);
  }
}

}  // namespace

// The pseudo-terminal harness itself, under window changes that come while a program's output
// for the old size is still on its way: a small shell script writes in steps, each one after a
// line typed by the test, and the screen is read through the emulator as a person would see it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/pc_palette.h"
#include "tests/support/pty_session.h"

namespace {

// Starts `script` under /bin/sh in a terminal of the given size, its typing not echoed.
PtyProgram scriptOf(const std::string& script, int rows, int columns) {
  PtyProgram program;
  program.path = "/bin/sh";
  program.arguments = {"-c", "stty -echo; " + script};
  program.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  program.rows = rows;
  program.columns = columns;
  return program;
}

void expectCleanExit(PtySession& session) {
  const std::optional<ExitStatus> status = session.waitExit();
  ASSERT_TRUE(status.has_value()) << session.screenText();
  EXPECT_FALSE(status->signalled);
  EXPECT_EQ(status->code, 0);
}

// A scrolling region from row 5 to row 22 of 30, the screen shrunk to one row, and then the
// line feed and the text written for the old size: the last character stands in the one cell
// the screen has, and the emulator survives to show the grown screen again.
TEST(PtySession, OutputAfterAShrinkBelowTheScrollingRegionScrollsTheScreenItHas) {
  PtySession session(scriptOf(
      "printf '\\033[5;22rready'; read a; printf '\\nAB'; read b; printf 'grown'; read c", 30,
      100));
  ASSERT_TRUE(session.waitForText("ready")) << session.screenText();

  session.resize(1, 1);
  session.send("\r");
  ASSERT_TRUE(session.waitFor([&] { return session.cell(1, 1).text == "B"; }))
      << session.screenText();

  session.resize(25, 80);
  session.send("\r");
  ASSERT_TRUE(session.waitForText("grown")) << session.screenText();
  EXPECT_EQ(session.rowText(1).substr(0, 6), "Bgrown");
  session.send("\r");
  expectCleanExit(session);
}

// A window change that comes while the output read so far ends inside an escape sequence: the
// sequence keeps its meaning, and the text after it wraps at the new width.
TEST(PtySession, AShrinkInsideAnEscapeSequenceKeepsItsMeaning) {
  const struct {
    const char* name;
    const char* before;  // ends inside what `after` completes
    const char* after;
    const char* shown;  // the first cell after "ready"
    int colour;
  } cases[] = {
      {"control sequence", "\\033[3", "1mX", "X", palette::kRed},
      {"character set designation", "\\033(", "0q\\033(B", "\u2500", -1},
      {"string", "\\033]2;ti", "tle\\007X", "X", -1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const std::string tail(45, 'y');
    PtySession session(scriptOf(std::string("printf 'ready") + each.before + "'; read a; printf '" +
                                    each.after + "\\033[m" + tail + "'; read b",
                                25, 80));
    ASSERT_TRUE(session.waitForText("ready")) << session.screenText();

    session.resize(10, 40);
    session.send("\r");
    ASSERT_TRUE(session.waitFor([&] { return session.rowText(2).find('y') == 0; }))
        << session.screenText();
    EXPECT_EQ(session.rowText(1), std::string("ready") + each.shown + std::string(34, 'y'));
    EXPECT_EQ(session.cell(1, 6).foreground, each.colour);
    EXPECT_EQ(session.rowText(2).substr(0, 12), std::string(11, 'y') + " ");
    session.send("\r");
    expectCleanExit(session);
  }
}

}  // namespace

// Insert mode (smir, CSI 4 h) pushes the rest of the row right, and replace mode (rmir) writes
// over it again: the emulator honours the mode that the tests of modes left behind rely on.
TEST(PtySession, TheEmulatorHonoursInsertMode) {
  PtySession session(scriptOf(
      "printf 'ready abc\\r\\033[4hX'; read a; printf '\\033[4lY'; read b", 25, 80));
  ASSERT_TRUE(session.waitForText("ready abc")) << session.screenText();
  session.settle();
  EXPECT_EQ(session.rowText(1).rfind("Xready abc ", 0), 0u) << session.rowText(1);
  session.send("\r");
  ASSERT_TRUE(session.waitForText("XYeady abc")) << session.screenText();
  EXPECT_EQ(session.rowText(1).rfind("XYeady abc ", 0), 0u) << session.rowText(1);
  session.send("\r");
  expectCleanExit(session);
}

// A character whose UTF-8 bytes come in two writes, the first of them after other text: the
// screen shows the character, not the replacement for a broken one.
TEST(PtySession, ACharacterSplitBetweenTwoWritesShowsWhole) {
  PtySession session(
      scriptOf("printf 'ready a\\342\\206'; read a; printf '\\225b done'; read b", 25, 80));
  ASSERT_TRUE(session.waitForText("ready")) << session.screenText();
  session.send("\r");
  ASSERT_TRUE(session.waitForText("done")) << session.screenText();
  EXPECT_EQ(session.rowText(1).rfind("ready a\u2195b done", 0), 0u) << session.rowText(1);
  session.send("\r");
  expectCleanExit(session);
}

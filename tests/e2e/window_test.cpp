// The window around the PC screen, as a person sees it: a window too small shows a notice and
// lets no key act until it has grown again; rows to spare below the screen show the keys of the
// phase; NO_COLOR draws the screen as a monochrome display does.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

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

// The tests compare this with the start of row 26 only, so the blanks that fill the rest of the
// row do not matter.
constexpr char kPromptKeys[] = "Enter: list the .pln files of this directory · Ctrl-C: stop";
constexpr char kListKeys[] =
    "Up/Down move · + mark · - unmark · ESC rename the marked files and quit";
// In the order the list shows them: CUB on the first list row, F16 on the second, JET on the
// third. The tests find an entry by that offset from kFirstListRow, so another name or order here
// moves the rows they look at.
const std::vector<std::string> kPlanesAsFound{"CUB.PLN", "F16.PLN", "JET.PLN"};

// Fixture for one program run in a directory of three planes. A test calls start() first, since
// the other helpers use session_, then openList() from the prompt, and endWithEsc() from the list.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    for (const std::string& name : kPlanesAsFound) dir_.write("PLANES/" + name, name);
  }

  // Starts the program in a window of `rows` x `columns`; waits until it has drawn.
  void start(int rows, int columns, std::vector<std::string> environment = {}) {
    PtyProgram program = quortaxeProgram(dir_.path().string(), "", std::move(environment));
    program.rows = rows;
    program.columns = columns;
    // Rows and columns are set before this, so the program meets the wanted size at its very first
    // drawing.
    session_ = std::make_unique<PtySession>(program);
    session_->settle();
  }

  bool showsList() const {
    return session_->textAt(kFirstListRow, kMarkColumn, 2) == "->" ||
           session_->textAt(kFirstListRow + 1, kMarkColumn, 2) == "->";
  }

  // Goes from the prompt to a list that has stopped changing. ASSERT_* returns from the function
  // it stands in, so the helper has to return void.
  void openList() {
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    session_->send("PLANES\r");
    ASSERT_TRUE(session_->waitFor([&] { return showsList(); })) << session_->screenText();
    session_->settle();
  }

  // Screen rows count from 1 and the vector from 0: row 1 ends up in element 0.
  std::vector<std::string> rows(int count) const {
    std::vector<std::string> texts;
    for (int row = 1; row <= count; ++row) texts.push_back(session_->rowText(row));
    return texts;
  }

  // ESC in the list renames the marked files before the program ends, so checks of the new names
  // belong after this call.
  void endWithEsc() {
    session_->sendKey(VTERM_KEY_ESCAPE);
    const std::optional<ExitStatus> status = session_->waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << session_->screenText();
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminalRestored(*session_));
  }

  // Declared before session_ and so destroyed after it: the directory is still there while the
  // session is torn down.
  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(Window, TooSmallShowsTheNoticeAndNoKeyActsUntilTheWholeScreenIsBack) {
  start(20, 60);
  PtySession& s = *session_;
  // The notice gives columns first, while start() and resize() take rows first: start(20, 60)
  // reads "60 x 20".
  ASSERT_TRUE(s.waitForText("Now:    60 x 20")) << s.screenText();
  EXPECT_TRUE(s.screenContains("Needed: 80 x 24"));
  EXPECT_FALSE(s.screenContains("Enter path")) << "nothing of the cut screen shows";
  EXPECT_FALSE(s.cursorVisible());

  // Typed blind at the hidden prompt: read and dropped.
  s.send("PLANES\r");
  // The keys must be read while the window is still too small. Without this wait the resize could
  // overtake them, and they would count as typed at the visible prompt.
  s.settle();
  s.resize(25, 80);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(1).starts_with(kPrompt); })) << s.screenText();
  s.settle();
  // The prompt fills 44 columns, which leaves 80 - 44 = 36 blanks, and the cursor stands just
  // behind it in column 45. A kept key would show here and push the cursor on.
  EXPECT_EQ(s.rowText(1), kPrompt + std::string(80 - 44, ' ')) << "the line is still empty";
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorColumn(), 45);

  openList();
  s.send("+");  // CUB marked: the screen to come back is not the first one
  // The grey name proves that the mark is drawn; the copy of the screen taken below must include
  // it.
  ASSERT_TRUE(s.waitFor([&] { return s.cell(kFirstListRow, kNameColumn).foreground ==
                                  shownAs(pc_colour::kLightGrey); }));
  s.settle();
  const std::vector<std::string> list = rows(25);

  // Shrunk under the list: every key typed meanwhile acts on nothing, ESC included; the notice
  // follows the size through the smallest windows.
  s.resize(20, 60);
  ASSERT_TRUE(s.waitForText("Now:    60 x 20")) << s.screenText();
  s.send("-+");
  s.sendKey(VTERM_KEY_DOWN);
  s.sendKey(VTERM_KEY_ESCAPE);
  s.settle();
  // Pairs of rows and columns, each short of 80 x 24 in at least one direction: {40, 79} lacks a
  // single column, {23, 132} a single row.
  for (const auto& [rowCount, columnCount] : {std::pair{1, 1}, {3, 20}, {40, 79}, {23, 132}}) {
    s.resize(rowCount, columnCount);
    const std::string now = std::to_string(columnCount) + " x " + std::to_string(rowCount);
    if (rowCount >= 2) {  // one row holds only the start of the sizes
      ASSERT_TRUE(s.waitFor([&] { return s.screenContains(now); })) << now << "\n"
                                                                     << s.screenText();
    }
    s.send("+");
  }
  s.resize(25, 80);
  // Waits for the old screen to return, then compares again after the output has stopped, so that
  // a late effect of a dropped key is caught too.
  ASSERT_TRUE(s.waitFor([&] { return rows(25) == list; })) << s.screenText();
  s.settle();
  EXPECT_EQ(rows(25), list) << "the whole screen, as it was";
  EXPECT_FALSE(s.waitExit(0ms).has_value()) << "the ESC typed meanwhile ended nothing";
  EXPECT_EQ(dir_.list("PLANES"), kPlanesAsFound);

  // The keys act again: Down, then ESC renames the one mark made before the window shrank.
  s.sendKey(VTERM_KEY_DOWN);
  // The arrow on the second row means one step from the first: the Down typed under the notice was
  // not saved up and added to this one.
  ASSERT_TRUE(s.waitFor([&] { return s.textAt(kFirstListRow + 1, kMarkColumn, 2) == "->"; }))
      << s.screenText();
  endWithEsc();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.FLY", "F16.PLN", "JET.PLN"}));
}

TEST_F(Window, WhileTheNoticeShowsASignalFromOutsideStillEndsTheProgram) {
  start(20, 60);
  ASSERT_TRUE(session_->waitForText("Now:    60 x 20")) << session_->screenText();
  session_->send("PLANES\r");  // dropped
  session_->kill(SIGTERM);
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << session_->screenText();
  // The program has to die of the signal itself, not turn it into an ordinary exit code, and still
  // put the terminal back.
  EXPECT_TRUE(status->signalled);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_TRUE(terminalRestored(*session_));
  EXPECT_FALSE(dir_.exists("planes.pck")) << "the typed line was never entered";
}

// --- rows to spare ------------------------------------------------------------------------

struct SizeCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  int rows;
  int columns;
};
// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class WindowOfSize : public Window, public testing::WithParamInterface<SizeCase> {};

TEST_P(WindowOfSize, ShowsTheWholeScreenAndTheKeyLineOnlyBelowRow25) {
  const SizeCase& c = GetParam();
  start(c.rows, c.columns);
  PtySession& s = *session_;
  // The PC screen takes rows 1 to 25, so row 26 is the first to spare: 24 and 25 rows give no key
  // line, 30 and 40 do.
  const bool keyLine = c.rows >= 26;

  ASSERT_TRUE(s.waitForText(kPrompt)) << s.screenText();
  if (keyLine) {
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(26).starts_with(kPromptKeys); }))
        << s.screenText();
    // Columns 1 and 20 lie within the text, which is 59 columns long; column 80 lies in the blanks
    // behind it.
    for (const int column : {1, 20, 80}) {
      EXPECT_EQ(s.cell(26, column).foreground, -1) << "column " << column;
      EXPECT_EQ(s.cell(26, column).background, -1) << "column " << column;
    }
  } else {
    EXPECT_FALSE(s.screenContains("Ctrl-C: stop")) << s.screenText();
  }

  openList();
  EXPECT_TRUE(s.rowText(1).find("Thandoravelisquarnex") != std::string::npos) << s.screenText();
  EXPECT_EQ(s.rowText(4).substr(0, 75), std::string(75, '-'));
  if (keyLine) {
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(26).starts_with(kListKeys); }))
        << s.screenText();
    EXPECT_EQ(s.cell(26, 1).foreground, -1);
    EXPECT_EQ(s.cell(26, 1).background, -1);
    EXPECT_EQ(s.rowText(25), std::string(c.columns, ' ')) << "row 25 is the PC screen's own";
    // Nothing is drawn under the key line: rows 27 to 30 in the smaller case, 27 to 40 in the
    // larger.
    for (int row = 27; row <= c.rows; ++row) {
      EXPECT_EQ(s.rowText(row), std::string(c.columns, ' ')) << "row " << row;
    }
  } else {
    EXPECT_FALSE(s.screenContains("ESC rename")) << s.screenText();
    EXPECT_EQ(s.rowText(c.rows), std::string(c.columns, ' ')) << s.screenText();
  }

  // The whole program works: mark, move, scroll nothing away, rename.
  s.send("+");
  s.sendKey(VTERM_KEY_DOWN);
  s.sendKey(VTERM_KEY_DOWN);
  // Two Downs lead from CUB past F16 to JET. Only CUB was marked, before the move, so it alone is
  // renamed below.
  ASSERT_TRUE(s.waitFor([&] { return s.textAt(kFirstListRow + 2, kMarkColumn, 6) == "-> JET"; }))
      << s.screenText();
  if (keyLine) {
    EXPECT_TRUE(s.rowText(26).starts_with(kListKeys)) << "the key line stays";
  }
  endWithEsc();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.FLY", "F16.PLN", "JET.PLN"}));
}

// Two sizes on each side of the 26-row limit; the last is also wider than the PC screen.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowOfSize,
                         testing::Values(SizeCase{"TheMostCommonDefault80x24", 24, 80},
                                         SizeCase{"ThePcsOwn80x25", 25, 80},
                                         SizeCase{"RowsToSpare80x30", 30, 80},
                                         SizeCase{"LargerEveryWay132x40", 40, 132}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- NO_COLOR ---------------------------------------------------------------------------

TEST_F(Window, NoColorDrawsAsAMonochromeDisplayWithMarkedAndUnmarkedApart) {
  start(25, 80, {"NO_COLOR=1"});
  openList();
  PtySession& s = *session_;
  s.send("+");  // CUB marked: grey, the dim half
  s.sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.waitFor([&] { return s.textAt(kFirstListRow + 1, kMarkColumn, 2) == "->"; }))
      << s.screenText();
  s.settle();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT, not EXPECT: the first coloured cell ends the test instead of up to 2000 cells each
      // reporting a failure.
      ASSERT_EQ(s.cell(row, column).foreground, -1) << row << ", " << column;
      ASSERT_EQ(s.cell(row, column).background, -1) << row << ", " << column;
    }
  }
  EXPECT_TRUE(s.cell(1, 26).bold) << "the title's yellow is a bright colour";
  EXPECT_TRUE(s.cell(2, 31).bold) << "the credit's light green too";
  // With no colours left, bold alone tells the two states apart: off for marked CUB, on for
  // unmarked F16.
  EXPECT_FALSE(s.cell(kFirstListRow, kNameColumn).bold) << "marked CUB: grey";
  EXPECT_TRUE(s.cell(kFirstListRow + 1, kNameColumn).bold) << "unmarked F16: yellow";
  endWithEsc();
}

// The variable must have a value to count. With "NO_COLOR=" the title and the unmarked first name,
// both bright yellow, keep their colour.
TEST_F(Window, AnEmptyNoColorLeavesTheColours) {
  start(25, 80, {"NO_COLOR="});
  openList();
  EXPECT_EQ(session_->cell(1, 26).foreground, shownAs(pc_colour::kYellow));
  EXPECT_EQ(session_->cell(kFirstListRow, kNameColumn).foreground, shownAs(pc_colour::kYellow));
  endWithEsc();
}

}  // namespace

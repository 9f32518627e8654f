// The key loop: moving the mark, scrolling the window, marking and unmarking, leaving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/program_run.h"

namespace {

// Drives whole program runs from a queue of scripted keys and then checks the final state, the
// bell count and the screen. SetUp writes thirty plane files and queues the directory answer;
// press adds the keys of a test and a closing ESC, then runs the program. The terminal hands out
// keys in the order queued, so the answer must come first and ESC last. Thirty entries are more
// than the nineteen rows of the window and the twenty marks allowed, so both limits can be reached
// without running into the end of the list.
class KeyLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 30; ++i) {
      // The padding to two digits makes name order equal number order, so entry 7 is B07 and a
      // name on the screen tells its index.
      dir_.write("PLANES/B" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".PLN", "x");
    }
    terminal_.queueText("PLANES\r");
  }
  // Types `script` in the key loop, then ESC.
  ProgramRun press(const std::vector<std::string>& script) {
    for (const auto& key : script) terminal_.queueKey(key);
    // Without this ESC the key loop would have no key that ends it.
    terminal_.queueKey(keys::kEsc);
    return runProgram(terminal_);
  }
  static std::vector<std::string> repeat(const std::string& key, int times) {
    return std::vector<std::string>(times, key);
  }
  static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  TemporaryDirectory dir_;
  ScriptedTerminal terminal_;
};

TEST_F(KeyLoop, UpAtTheFirstEntryBeepsAndChangesNothing) {
  const ProgramRun r = press({keys::up()});
  EXPECT_EQ(r.bells, 1);
  EXPECT_EQ(r.state.cursorIndex, 0);
  EXPECT_EQ(r.state.topIndex, 0);
  EXPECT_EQ(textAt(r.screen, kFirstListRow, kMarkColumn, 2), "->");
}

TEST_F(KeyLoop, DownAtTheLastEntryBeepsAndChangesNothing) {
  // The first 29 presses move from entry 0 to 29, and the thirtieth has nowhere to go and beeps.
  // With 19 rows the top entry is then 29 - 18 = 11.
  const ProgramRun r = press(repeat(keys::down(), 30));
  EXPECT_EQ(r.state.lastIndex, 29);
  EXPECT_EQ(r.state.cursorIndex, 29);
  EXPECT_EQ(r.state.topIndex, 11);
  EXPECT_EQ(r.bells, 1);
  EXPECT_EQ(textAt(r.screen, kLastListRow, kMarkColumn, 2), "->");
}

TEST_F(KeyLoop, NineteenthDownScrollsByOneWithTheMarkOnTheBottomRow) {
  // Eighteen presses reach the bottom row at entry 18; the nineteenth moves to entry 19 and the
  // top from 0 to 1.
  const ProgramRun r = press(repeat(keys::down(), kListRows));
  EXPECT_EQ(r.state.cursorIndex, kListRows);
  EXPECT_EQ(r.state.topIndex, 1);
  EXPECT_EQ(textAt(r.screen, kFirstListRow, kNameColumn, 3), "B01");
  EXPECT_EQ(textAt(r.screen, kLastListRow, kNameColumn, 3), "B19");
  EXPECT_EQ(textAt(r.screen, kLastListRow, kMarkColumn, 2), "->");
  // The old mark was erased before the move: only one mark is on the screen.
  for (int row = kFirstListRow; row < kLastListRow; ++row) {
    EXPECT_EQ(textAt(r.screen, row, kMarkColumn, 2), "  ") << row;
  }
  EXPECT_EQ(r.bells, 0);
}

TEST_F(KeyLoop, UpFromTheTopRowOfAScrolledWindowScrollsBack) {
  // Twenty presses of Down give cursor 20 and top 2. Eighteen of Up climb to entry 2 on the top
  // row, and the nineteenth scrolls, leaving both at 1.
  const ProgramRun r =
      press(join({repeat(keys::down(), kListRows + 1), repeat(keys::up(), kListRows)}));
  EXPECT_EQ(r.state.cursorIndex, 1);
  EXPECT_EQ(r.state.topIndex, 1);
  EXPECT_EQ(textAt(r.screen, kFirstListRow, kMarkColumn, 2), "->");
  EXPECT_EQ(textAt(r.screen, kFirstListRow, kNameColumn, 3), "B01");
}

TEST_F(KeyLoop, TwentyFirstMarkIsRefusedAndOneMoreFitsAfterAnUnmark) {
  std::vector<std::string> script;
  // Entries 0 to 19 take the twenty marks; the plus on entry 20 is refused with the one beep.
  for (int i = 0; i < kMarkLimit + 1; ++i) script.insert(script.end(), {"+", keys::down()});
  const ProgramRun refused = press(script);
  EXPECT_EQ(refused.state.markedCount, kMarkLimit);
  EXPECT_EQ(refused.state.planeMarks[kMarkLimit - 1], 1);
  EXPECT_EQ(refused.state.planeMarks[kMarkLimit], 0);
  EXPECT_EQ(refused.bells, 1);
}

TEST_F(KeyLoop, UnmarkMakesRoomForOneMoreMark) {
  std::vector<std::string> script;
  for (int i = 0; i < kMarkLimit; ++i) script.insert(script.end(), {"+", keys::down()});
  // The cursor stands on entry 20 after the loop. Up and minus free entry 19, two Downs reach
  // entry 21, and the plus there brings the count from 19 back to 20.
  script.insert(script.end(), {keys::up(), "-", keys::down(), keys::down(), "+"});
  const ProgramRun r = press(script);
  EXPECT_EQ(r.state.markedCount, kMarkLimit);
  EXPECT_EQ(r.state.planeMarks[kMarkLimit - 1], 0);
  EXPECT_EQ(r.state.planeMarks[kMarkLimit + 1], 1);
  EXPECT_EQ(r.bells, 0);
}

struct MarkCase {
  const char* name;
  std::vector<std::string> script;
  int16_t markedCount;
  int16_t markOfEntryZero;
};
// GoogleTest finds this overload by argument lookup and shows the case's name when a test fails.
void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one from KeyLoop.
class Marks : public KeyLoop, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(Marks, CountMatchesTheMarks) {
  const ProgramRun r = press(GetParam().script);
  EXPECT_EQ(r.state.markedCount, GetParam().markedCount);
  EXPECT_EQ(r.state.planeMarks[0], GetParam().markOfEntryZero);
  EXPECT_EQ(r.bells, 0);
}

// The last case marks entry 1 and then presses minus on unmarked entry 0, so a count lowered
// without looking at the mark would show as 0 instead of 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, Marks,
    ::testing::Values(MarkCase{"PlusTwiceCountsOnce", {"+", "+"}, 1, 1},
                      MarkCase{"MinusOnUnmarkedKeepsCount", {"-"}, 0, 0},
                      MarkCase{"PlusThenMinus", {"+", "-"}, 0, 0},
                      MarkCase{"MinusOnUnmarkedAfterOtherMark", {keys::down(), "+", keys::up(), "-"}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyLoop, OtherKeysChangeNothing) {
  // Left, Right, F1 and PgDn erase and redraw the mark; Ctrl-C and letters are ignored.
  const ProgramRun r =
      press({keys::down(), keys::left(), keys::right(), keys::extended(pc_key::kF1),
             keys::extended(pc_key::kPgDn), keys::kCtrlC, "a", keys::kEnter});
  EXPECT_EQ(r.state.cursorIndex, 1);
  EXPECT_EQ(r.state.topIndex, 0);
  EXPECT_EQ(r.state.markedCount, 0);
  // The code of the last extended key stays: Ctrl-C, the letter, Enter and ESC come later and do
  // not replace it.
  EXPECT_EQ(r.state.keyCode, pc_key::kPgDn);
  EXPECT_EQ(r.bells, 0);
  EXPECT_EQ(textAt(r.screen, kFirstListRow + 1, kMarkColumn, 2), "->");
}

TEST_F(KeyLoop, EscEndsAtOnceAndKeysAfterItAreNotRead) {
  // Queued here and not through press, which would put its ESC behind the other keys.
  terminal_.queueKey(keys::kEsc);
  terminal_.queueKey("+");
  terminal_.queueKey(keys::down());
  const ProgramRun r = runProgram(terminal_);
  EXPECT_EQ(r.state.quitRequested, 1);
  EXPECT_EQ(r.state.markedCount, 0);
  EXPECT_EQ(r.keysLeft, 2u);
}

TEST_F(KeyLoop, IdlePassesRewriteTheMarkAndChangeNothing) {
  // The idle passes come before the ESC that press queues, so the loop goes round without a key
  // first.
  terminal_.queueIdle(50);
  const ProgramRun r = press({});
  EXPECT_EQ(r.state.cursorIndex, 0);
  EXPECT_EQ(r.state.keyText, keys::kEsc);
  EXPECT_EQ(textAt(r.screen, kFirstListRow, kMarkColumn, 2), "->");
}

TEST(KeyLoopEmptyListing, ArrowsBeepAndPlusMarksEntryZeroWhichIsNeverRenamed) {
  TemporaryDirectory dir;
  dir.write("PLANES/README.TXT", "not a plane");
  ScriptedTerminal terminal;
  terminal.queueText("PLANES\r");
  for (const auto& key : {keys::down(), keys::up(), std::string("+"), keys::kEsc}) {
    terminal.queueKey(key);
  }
  const ProgramRun r = runProgram(terminal);
  // No file matches, so the listing has four headers and one more line, which gives -1.
  EXPECT_EQ(r.state.lastIndex, -1);
  EXPECT_EQ(r.bells, 2);
  // Plus does not compare the cursor with the last index, so slot 0 is marked and counted though
  // it holds no plane.
  EXPECT_EQ(r.state.planeMarks[0], 1);
  EXPECT_EQ(r.state.markedCount, 1);
  EXPECT_EQ(dir.list("PLANES"), std::vector<std::string>{"README.TXT"});
}

}  // namespace

// The selection screen: the title block and the list window, their texts, places and colours,
// as the whole program leaves them on the screen model.
#include <gtest/gtest.h>

#include <string>

#include "selection/list_window.h"
#include "tests/support/pc_palette.h"
#include "tests/support/program_run.h"

namespace {

class SelectionScreen : public ::testing::Test {
 protected:
  // `count` plane files A00.PLN, A01.PLN ... in the folder PLANES.
  void makePlanes(int count) {
    for (int i = 0; i < count; ++i) {
      dir_.write("PLANES/A" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".PLN", "x");
    }
  }
  ProgramRun run() {
    terminal_.queueKey(keys::kEsc);
    return runProgram(terminal_);
  }

  TemporaryDirectory dir_;
  ScriptedTerminal terminal_;
};

// The drawing, the key loop and these tests all take the window's place from
// selection/list_window.h; this table holds it to the PC screen's, so that a change there
// cannot move the program and its tests together unnoticed.
TEST(ListWindow, StandsWhereThePcScreenHasIt) {
  struct Fact {
    const char* name;
    int value;
    int expected;
  };
  const Fact facts[] = {
      {"first row", kFirstListRow, 5},   {"last row", kLastListRow, 23},
      {"rows", kListRows, 19},           {"mark column", kMarkColumn, 30},
      {"name column", kNameColumn, 33},  {"mark limit", kMarkLimit, 20},
  };
  for (const Fact& fact : facts) EXPECT_EQ(fact.value, fact.expected) << fact.name;
}

TEST_F(SelectionScreen, TitleBlock) {
  makePlanes(3);
  terminal_.queueText("PLANES\r");
  const ProgramRun r = run();

  struct Row {
    int row;
    std::string text;
    int colour;
  };
  const Row rows[] = {
      {1, std::string(25, ' ') + "Thandoravelisquarnex", pc_colour::kYellow},
      {2, std::string(30, ' ') + "Quorbelind", pc_colour::kLightGreen},
      {3, std::string(16, ' ') + "Use \x12 to scroll - '+/-' to mark/unmark", pc_colour::kLightRed},
      {4, std::string(75, '-'), pc_colour::kLightRed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("row " + std::to_string(row.row));
    const std::string text = rowText(r.screen, row.row);
    EXPECT_EQ(text.substr(0, row.text.size()), row.text);
    EXPECT_EQ(text.substr(row.text.size()), std::string(80 - row.text.size(), ' '));
    EXPECT_EQ(colourAt(r.screen, row.row, row.text.size()), row.colour);
  }
}

TEST_F(SelectionScreen, ShortListShowsSummaryStartThenClearedRows) {
  makePlanes(3);
  terminal_.queueText("PLANES\r");
  const ProgramRun r = run();

  ASSERT_EQ(r.state.lastIndex, 2);
  for (int entry = 0; entry <= 2; ++entry) {
    SCOPED_TRACE("entry " + std::to_string(entry));
    const int row = kFirstListRow + entry;
    EXPECT_EQ(textAt(r.screen, row, kNameColumn, 8), "A0" + std::to_string(entry) + "     ");
    EXPECT_EQ(colourAt(r.screen, row, kNameColumn), pc_colour::kYellow);
  }
  // The summary line starts with eight blanks; what follows it is never drawn.
  const int restOfRow = kScreenColumns - kNameColumn + 1;
  EXPECT_EQ(textAt(r.screen, kFirstListRow + 3, kNameColumn, restOfRow),
            std::string(restOfRow, ' '));
  for (int row = kFirstListRow + 4; row <= kLastListRow; ++row) {
    EXPECT_EQ(rowText(r.screen, row), std::string(80, ' ')) << row;
  }
  // The mark stands beside entry 0 in the bottom row's colour.
  EXPECT_EQ(textAt(r.screen, kFirstListRow, kMarkColumn, 2), "->");
  EXPECT_EQ(colourAt(r.screen, kFirstListRow, kMarkColumn), pc_colour::kYellow);
}

TEST_F(SelectionScreen, MarkingTheBottomRowTurnsItAndTheMarkGreyAndBack) {
  makePlanes(25);
  terminal_.queueText("PLANES\r");
  for (int i = 0; i < kListRows - 1; ++i) terminal_.queueKey(keys::down());
  terminal_.queueKey("+");
  // ESC comes in the pass after the mark; that pass redraws the "->" first.
  const ProgramRun marked = run();
  EXPECT_EQ(marked.state.markedCount, 1);
  EXPECT_EQ(textAt(marked.screen, kLastListRow, kNameColumn, 3), "A18");
  EXPECT_EQ(colourAt(marked.screen, kLastListRow, kNameColumn), pc_colour::kLightGrey);
  EXPECT_EQ(textAt(marked.screen, kLastListRow, kMarkColumn, 2), "->");
  EXPECT_EQ(colourAt(marked.screen, kLastListRow, kMarkColumn), pc_colour::kLightGrey);
  EXPECT_EQ(colourAt(marked.screen, kLastListRow - 1, kNameColumn), pc_colour::kYellow);
}

TEST_F(SelectionScreen, UnmarkingTheBottomRowTurnsItYellowAgain) {
  makePlanes(25);
  terminal_.queueText("PLANES\r");
  for (int i = 0; i < kListRows - 1; ++i) terminal_.queueKey(keys::down());
  terminal_.queueKey("+");
  terminal_.queueKey("-");
  const ProgramRun r = run();
  EXPECT_EQ(r.state.markedCount, 0);
  EXPECT_EQ(colourAt(r.screen, kLastListRow, kNameColumn), pc_colour::kYellow);
  EXPECT_EQ(textAt(r.screen, kLastListRow, kMarkColumn, 2), "->");
  EXPECT_EQ(colourAt(r.screen, kLastListRow, kMarkColumn), pc_colour::kYellow);
}

}  // namespace

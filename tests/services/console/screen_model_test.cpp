// The screen model's printing rules, scrolling, standard output and range checks.
#include "services/console/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/process/program_end.h"
#include "tests/support/screen_text.h"

namespace {

// Places the cursor on a 25 by 80 screen model, prints to it, and reads back the cursor, cells,
// attributes and bells. A table runs single prints on a new screen; separate tests cover
// scrolling, colours, refused arguments and standard output. Much of it turns on the pending
// column: a character in column 80 leaves the cursor at 81, and the wrap happens only when more
// text follows. The model keeps its cursor and colour between calls, so the order of calls within
// a test matters.
std::string blanks(int count) { return std::string(count, ' '); }

// Fills every row with its own letter ('A' on row 1 ...), so that a scroll shows which rows moved.
void fillRows(ScreenModel& screen) {
  // Row 25 gets 'Y', and the cursor is left in its pending column, so callers move the cursor
  // before they print or start a new line.
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.moveCursor(row, 1);
    screen.printText(std::string(kScreenColumns, static_cast<char>('A' + row - 1)));
  }
}

struct Expectation {
  int row;
  int column;
  std::string text;
};

struct TeletypeCase {
  const char* name;
  int row;
  // 1 to 80, or 81 for a full row whose wrap is still pending.
  int column;
  std::string text;
  bool asLine;  // printLine instead of printText
  int wantRow;
  int wantColumn;
  std::vector<Expectation> cells;
  int wantBells = 0;
};

void PrintTo(const TeletypeCase& c, std::ostream* out) { *out << c.name; }

class Teletype : public testing::TestWithParam<TeletypeCase> {};

TEST_P(Teletype, PrintsAndMovesAsThePcScreenDoes) {
  const TeletypeCase& c = GetParam();
  ScreenModel screen;
  // moveCursor refuses column 81, so such a case starts at column 80 and lets a printed "@" fill
  // that cell. The "@" stays on the screen, and a case may expect it there.
  screen.moveCursor(c.row, c.column > kScreenColumns ? kScreenColumns : c.column);
  if (c.column > kScreenColumns) screen.printText("@");  // leaves the pending column 81
  if (c.asLine) {
    screen.printLine(c.text);
  } else {
    screen.printText(c.text);
  }
  EXPECT_EQ(screen.cursorRow(), c.wantRow);
  EXPECT_EQ(screen.cursorColumn(), c.wantColumn);
  for (const Expectation& e : c.cells) {
    EXPECT_EQ(textAt(screen, e.row, e.column, static_cast<int>(e.text.size())), e.text)
        << "at row " << e.row << ", column " << e.column;
  }
  EXPECT_EQ(screen.takeBells(), c.wantBells);
}

const std::string k80(kScreenColumns, 'x');

// Away from column 1, text longer than the rest of the row starts on a new line: from column 10,
// 71 characters stay and end at 81, while 72 move to row 2 and end at 73. Control codes count in
// that length, so "ab\a" at column 79 moves although only two cells are needed. At column 1 long
// text just wraps. Tab stops are 9, 17 and so on, hence 12 goes to 17. Literals such as "\x0b" "a"
// are split because the "a" would otherwise extend the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, Teletype,
    testing::Values(
        TeletypeCase{"HyphenRowFillsColumns1To75", 4, 1, std::string(75, '-'), true, 5, 1,
                     {{4, 1, std::string(75, '-') + blanks(5)}, {5, 1, blanks(80)}}},
        TeletypeCase{"EmptyLineOnlyMovesDown", 3, 7, "", true, 4, 1, {{3, 1, blanks(80)}}},
        TeletypeCase{"EightyCharactersAsLineWrapOnce", 1, 1, k80, true, 2, 1,
                     {{1, 1, k80}, {2, 1, blanks(80)}}},
        TeletypeCase{"EightyCharactersLeaveThePendingColumn", 1, 1, k80, false, 1, 81,
                     {{2, 1, blanks(80)}}},
        TeletypeCase{"EightyFirstCharacterWraps", 1, 1, k80 + "y", false, 2, 2, {{2, 1, "y "}}},
        TeletypeCase{"LongTextAtColumn1WrapsWithoutNewLineFirst", 2, 1, std::string(100, 'z'),
                     false, 3, 21, {{2, 1, std::string(80, 'z')}, {3, 1, std::string(20, 'z')}}},
        TeletypeCase{"TextThatFitsStaysOnTheRow", 1, 10, std::string(71, 'f'), false, 1, 81,
                     {{1, 10, std::string(71, 'f')}}},
        TeletypeCase{"TextThatDoesNotFitStartsANewLine", 1, 10, std::string(72, 'g'), false, 2,
                     73, {{1, 10, blanks(71)}, {2, 1, std::string(72, 'g')}}},
        TeletypeCase{"AnyTextAtThePendingColumnStartsANewLine", 1, 81, "h", false, 2, 2,
                     {{1, 80, "@"}, {2, 1, "h"}}},
        TeletypeCase{"EmptyTextAtThePendingColumnDoesNothing", 1, 81, "", false, 1, 81, {}},
        TeletypeCase{"ControlsCountTowardsTheFit", 1, 79, "ab\a", false, 2, 3, {{2, 1, "ab"}},
                     1},
        TeletypeCase{"Code18IsAGlyph", 3, 17, "Use \x12 to", false, 3, 25,
                     {{3, 17, "Use \x12 to"}}},
        TeletypeCase{"Code0IsAGlyph", 1, 1, std::string("a\0b", 3), false, 1, 4,
                     {{1, 1, std::string("a\0b", 3)}}},
        TeletypeCase{"BellRingsWithoutMoving", 2, 5, "\a\a", false, 2, 5, {{2, 5, " "}}, 2},
        TeletypeCase{"TabFromColumn1GoesTo9", 1, 1, "\tx", false, 1, 10, {{1, 1, blanks(8) + "x"}}},
        TeletypeCase{"TabFromColumn9GoesTo17", 1, 9, "\t", false, 1, 17, {}},
        TeletypeCase{"TabFromColumn12GoesTo17", 1, 12, "\t", false, 1, 17, {}},
        TeletypeCase{"TabFromColumn80LeavesThePendingColumn", 1, 80, "\t", false, 1, 81, {}},
        TeletypeCase{"TabAtThePendingColumnStartsTheNextRow", 1, 1, k80 + "\t", false, 2, 9,
                     {{1, 1, k80}}},
        TeletypeCase{"LineFeedIsANewLine", 2, 30, "a\nb", false, 3, 2, {{3, 1, "b"}}},
        TeletypeCase{"ReturnIsANewLine", 2, 30, "a\rb", false, 3, 2, {{3, 1, "b"}}},
        TeletypeCase{"Code11GoesHome", 7, 30, "\x0b" "a", false, 1, 2, {{1, 1, "a"}}},
        TeletypeCase{"Code12ClearsTheScreen", 7, 30, "ab\x0c" "c", false, 1, 2,
                     {{1, 1, "c "}, {7, 30, "  "}}},
        TeletypeCase{"Code28MovesRight", 1, 1, "\x1c" "a", false, 1, 3, {{1, 2, "a"}}},
        TeletypeCase{"Code28StopsAtColumn80", 1, 79, "\x1c\x1c", false, 1, 80, {}},
        TeletypeCase{"Code28KeepsThePendingColumn", 1, 1, k80 + "\x1c" "r", false, 2, 2,
                     {{1, 1, k80}, {2, 1, "r"}}},
        TeletypeCase{"Code29MovesLeft", 1, 5, "\x1d" "a", false, 1, 5, {{1, 4, "a"}}},
        TeletypeCase{"Code29StopsAtColumn1", 1, 1, "\x1d", false, 1, 1, {}},
        TeletypeCase{"Code29FromThePendingColumnGoesTo80", 1, 1, k80 + "\x1d" "e", false, 1, 81,
                     {{1, 79, "xe"}, {2, 1, " "}}},
        TeletypeCase{"Code30MovesUpKeepingTheColumn", 5, 9, "\x1e", false, 4, 9, {}},
        TeletypeCase{"Code30StopsAtRow1", 1, 9, "\x1e", false, 1, 9, {}},
        TeletypeCase{"Code31MovesDownKeepingTheColumn", 5, 9, "\x1f", false, 6, 9, {}},
        TeletypeCase{"Code31StopsAtRow25WithoutScrolling", 25, 9, "\x1f", false, 25, 9, {}}),
    [](const testing::TestParamInfo<TeletypeCase>& info) { return info.param.name; });

// Both starting rows must give the same picture: rows 1 to 24 move up by one, so row 1 shows 'B'
// and row 23 shows 'X', while row 25 keeps its 'Y'. The cursor ends on row 24 even when it came
// from row 25.
TEST(ScreenModelScrolling, NewLineFromRow24ScrollsTheWindowAndKeepsRow25) {
  for (const int from : {24, 25}) {
    SCOPED_TRACE("new line from row " + std::to_string(from));
    ScreenModel screen;
    fillRows(screen);
    screen.setForeground(12);
    screen.moveCursor(from, 40);
    screen.newLine();
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(rowText(screen, 1), std::string(80, 'B'));
    EXPECT_EQ(rowText(screen, 23), std::string(80, 'X'));
    EXPECT_EQ(rowText(screen, 24), blanks(80));
    EXPECT_EQ(screen.cell(24, 1).attribute, 12) << "the new row takes the current attribute";
    EXPECT_EQ(rowText(screen, 25), std::string(80, 'Y'));
  }
}

// The full row leaves a pending wrap, and the line end must use it up instead of adding another.
// 'W', first on row 23, is then on row 22; a second scroll would have put the x row there.
TEST(ScreenModelScrolling, EightyCharacterLineOnRow24ScrollsOnce) {
  ScreenModel screen;
  fillRows(screen);
  screen.moveCursor(24, 1);
  screen.printLine(k80);
  EXPECT_EQ(rowText(screen, 22), std::string(80, 'W'));
  EXPECT_EQ(rowText(screen, 23), k80);
  EXPECT_EQ(rowText(screen, 24), blanks(80));
  EXPECT_EQ(screen.cursorRow(), 24);
}

// "ab" fills columns 79 and 80 without scrolling. Row 23 holding 'X', which began on row 24, shows
// that "c" scrolled the window exactly once.
TEST(ScreenModelScrolling, TextWrappingOnRow25ContinuesOnRow24) {
  ScreenModel screen;
  fillRows(screen);
  screen.moveCursor(25, 79);
  screen.printText("ab");
  screen.printText("c");  // the pending wrap from row 25 scrolls the window
  EXPECT_EQ(textAt(screen, 25, 78, 3), "Yab");
  EXPECT_EQ(textAt(screen, 24, 1, 2), "c ");
  EXPECT_EQ(rowText(screen, 23), std::string(80, 'X'));
}

// Colours 16 to 31 are the low four bits plus blink, which is 128 in the attribute: 20 gives 4 +
// 128 = 132, and 31 gives 15 + 128 = 143. The background stays 0 here.
TEST(ScreenModelColours, AttributeCombinesForegroundBlinkAndBackground) {
  struct {
    int foreground;
    int attribute;
  } const cases[] = {{0, 0}, {7, 7}, {14, 14}, {15, 15}, {16, 128}, {20, 132}, {31, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE("foreground " + std::to_string(c.foreground));
    ScreenModel screen;
    screen.setForeground(c.foreground);
    screen.printText("a");
    EXPECT_EQ(screen.attribute(), c.attribute);
    EXPECT_EQ(screen.cell(1, 1).attribute, c.attribute);
  }
}

TEST(ScreenModelColours, TextKeepsItsColourAndClearScreenTakesTheCurrentOne) {
  ScreenModel screen;
  screen.setForeground(14);
  screen.printText("a");
  screen.setForeground(10);
  screen.printText("b");
  EXPECT_EQ(screen.cell(1, 1).attribute, 14);
  EXPECT_EQ(screen.cell(1, 2).attribute, 10);
  screen.moveCursor(9, 9);
  screen.clearScreen();
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  // Row 25 is included because clearing covers it, unlike scrolling.
  for (const int row : {1, 13, 25}) {
    EXPECT_EQ(rowText(screen, row), blanks(80));
    EXPECT_EQ(screen.cell(row, 80).attribute, 10);
  }
}

TEST(ScreenModelRanges, ArgumentsOutsideTheirRangesAreIllegalFunctionCalls) {
  ScreenModel screen;
  // Turns a call into its error number, with 0 for a call that does not throw. An exception of
  // another type is not caught and fails the test.
  const auto errorOf = [](auto call) {
    try {
      call();
    } catch (const DosError& error) {
      return static_cast<int>(error.number);
    }
    return 0;
  };
  for (const int colour : {-1, 32, 255}) {
    EXPECT_EQ(errorOf([&] { screen.setForeground(colour); }), 5) << "colour " << colour;
  }
  // The values lie just outside each limit, with one negative row. Column 81 is refused as an
  // argument even though printing can leave the cursor there.
  for (const auto& [row, column] : std::vector<std::pair<int, int>>{
           {0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, 40}}) {
    EXPECT_EQ(errorOf([&] { screen.moveCursor(row, column); }), 5)
        << "row " << row << ", column " << column;
  }
  EXPECT_EQ(screen.foreground(), 7) << "a refused colour changes nothing";
  EXPECT_EQ(errorOf([&] { screen.setForeground(31); }), 0);
  EXPECT_EQ(errorOf([&] { screen.moveCursor(25, 80); }), 0);
  EXPECT_EQ(screen.cursorRow(), 25);
  EXPECT_EQ(screen.cursorColumn(), 80);
}

TEST(ScreenModelStandardOutput, ErrorReportLandsOnOneFreshRowAtColumn1) {
  const std::string report = "\r\nFile not found in module QUORTAXE at address 0000:0000\r\n";
  // Drops the "\r\n" at both ends, four characters in all, leaving the text that should appear on
  // the row.
  const std::string message = report.substr(2, report.size() - 4);
  struct {
    const char* name;
    int row;
    int column;  // 81: pending wrap
    int messageRow;
  } const cases[] = {
      {"MidRow", 5, 33, 6}, {"PendingColumn", 1, 81, 2}, {"Row24", 24, 10, 23}, {"Row25", 25, 3, 23}};
  // The report moves down once before the message and once after it. From row 5 the message lands
  // on 6. From row 24 or 25 both moves scroll, so the message is written on row 24 and then pushed
  // up to 23. In the pending column the leading "\r\n" makes one move, from row 1 to 2, without an
  // empty row between.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen;
    screen.moveCursor(c.row, std::min(c.column, kScreenColumns));
    screen.printText(c.column > kScreenColumns ? "@" : "->");
    screen.writeStandardOutput(report);
    EXPECT_EQ(textAt(screen, c.messageRow, 1, static_cast<int>(message.size()) + 1),
              message + " ");
    EXPECT_EQ(screen.cursorRow(), c.messageRow + 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
  }
}

// Unlike in printText, "\n" only moves down here: from row 3, column 10 to row 4, column 10. The
// bell takes no cell, so code 18 is drawn in column 10 and the cursor ends in 11.
TEST(ScreenModelStandardOutput, LineFeedKeepsTheColumnAndBellRings) {
  ScreenModel screen;
  screen.moveCursor(3, 10);
  screen.writeStandardOutput("\n\a\x12");
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 11);
  EXPECT_EQ(screen.cell(4, 10).character, 18) << "other controls are glyphs on standard output";
  EXPECT_EQ(screen.takeBells(), 1);
  EXPECT_EQ(screen.takeBells(), 0) << "bells are handed out once";
}

}  // namespace

// The line editor: its editing keys, the length limit, the echo across rows and the bottom.
#include "services/console/line_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "services/console/screen_model.h"
#include "tests/support/pc_palette.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/screen_text.h"

namespace {

// Feeds single keys to a line editor over a screen model and checks both the text the editor holds
// and the cells and cursor its echo leaves. A test puts the cursor in place and builds the editor
// with startAt, sends keys through type, press or handleKey, then reads the screen with textAt.
// The screen is shared by all editors of one test, while the test framework builds a new fixture,
// and so a new screen, for the next one. An extended key is a text of several bytes that must
// reach handleKey whole.
std::string ctrl(uint8_t scanCode) { return keys::extended(scanCode); }
const std::string kHome = ctrl(pc_key::kHome);
const std::string kEnd = ctrl(pc_key::kEnd);
const std::string kIns = ctrl(pc_key::kIns);
const std::string kDel = ctrl(pc_key::kDel);
const std::string kWordLeft = ctrl(pc_key::kCtrlLeft);
const std::string kWordRight = ctrl(pc_key::kCtrlRight);
const std::string kDeleteToEnd = ctrl(pc_key::kCtrlEnd);

// A screen whose rows are all '#', so that writes outside the line show up.
class LineEditorTest : public testing::Test {
 protected:
  // A full row of text leaves the cursor waiting past column 80 instead of wrapping, and the next
  // moveCursor ends that wait. That is why even rows 24 and 25 can be filled to the edge without
  // scrolling.
  LineEditorTest() {
    for (int row = 1; row <= kScreenRows; ++row) {
      screen_.moveCursor(row, 1);
      screen_.printText(std::string(kScreenColumns, '#'));
    }
  }

  // The cursor must be set before the editor is built: the editor is given only the screen, so the
  // cursor is where it learns the start of its line.
  LineEditor& startAt(int row, int column) {
    // A column of 81 stands for the state after a prompt has filled its row, with the wrap still
    // pending. Columns 1 to 80 take the ordinary move.
    if (column > kScreenColumns) {
      screen_.placeCursor(row, column);
    } else {
      screen_.moveCursor(row, column);
    }
    editor_.emplace_back(screen_);
    return editor_.back();
  }

  // Feeds keys (one key text each); returns how many of them asked for the bell.
  int press(LineEditor& editor, const std::vector<std::string>& keyTexts) {
    int beeps = 0;
    for (const std::string& key : keyTexts) beeps += editor.handleKey(key).beep ? 1 : 0;
    return beeps;
  }

  // Types every byte of `text` as one key.
  int type(LineEditor& editor, const std::string& text) {
    std::vector<std::string> keyTexts;
    for (const char c : text) keyTexts.emplace_back(1, c);
    return press(editor, keyTexts);
  }

  // Declared before the editors, which write to it, so that it is destroyed after them.
  ScreenModel screen_;
  std::deque<LineEditor> editor_;  // a deque keeps the references startAt hands out
};

struct EditCase {
  const char* name;
  std::vector<std::string> keys;  // each a key text; longer plain texts are split into keys
  std::string wantText;
  // Counted from 0: the number of characters left of the cursor, equal to the text's length at the
  // end of the line.
  size_t wantPosition;
  int wantBeeps = 0;
};

// Found by the test framework when it reports a parameter; without it a failure would dump the raw
// bytes of the case, control characters included.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditingKeys : public LineEditorTest, public testing::WithParamInterface<EditCase> {};

TEST_P(EditingKeys, EditTheLine) {
  const EditCase& c = GetParam();
  LineEditor& editor = startAt(2, 5);
  int beeps = 0;
  for (const std::string& key : c.keys) {
    // Extended keys begin with a zero byte and must not be split, while "XY" is sent as X and then
    // Y. A single byte goes through press as it is, even if it is a control character.
    beeps += (key.size() > 1 && key[0] != '\0') ? type(editor, key) : press(editor, {key});
  }
  EXPECT_EQ(editor.text(), c.wantText);
  EXPECT_EQ(editor.position(), c.wantPosition);
  EXPECT_EQ(beeps, c.wantBeeps);
  // The echo shows exactly the text from the start, then blanks where the line has been.
  EXPECT_EQ(textAt(screen_, 2, 5, static_cast<int>(c.wantText.size())), c.wantText);
  EXPECT_EQ(screen_.cursorRow(), 2);
  // Holds because the cases stay short: the longest text has 16 characters and ends in column 20,
  // so no case wraps.
  EXPECT_EQ(screen_.cursorColumn(), 5 + static_cast<int>(c.wantPosition));
}

// Each editor starts in overwrite mode, so a case needs kIns before it can insert. A tab after
// "ab" adds six blanks to reach position 8, and the "c" then ends at 9. Literals such as "\x82"
// "9.b" are split because the hex escape would otherwise swallow the 9. The names become test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditingKeys,
    testing::Values(
        EditCase{"TypingAppends", {"abc"}, "abc", 3},
        EditCase{"OverwriteModeAtStart", {"abc", kHome, "X"}, "Xbc", 1},
        EditCase{"InsKeySwitchesToInsertMode", {"abc", kHome, kIns, "XY"}, "XYabc", 2},
        EditCase{"InsKeySwitchesBackToOverwrite", {"abc", kHome, kIns, kIns, "X"}, "Xbc", 1},
        EditCase{"BackspaceDeletesLeft", {"abcd", keys::left(), keys::kBackspace}, "abd", 2},
        EditCase{"BackspaceAtStartDoesNothing", {"ab", kHome, keys::kBackspace}, "ab", 0},
        EditCase{"DelDeletesUnderTheCursor", {"abcd", kHome, keys::right(), kDel}, "acd", 1},
        EditCase{"DelAtTheEndDoesNothing", {"ab", kDel}, "ab", 2},
        EditCase{"LeftAndRightStopAtTheEnds",
                 {"ab", keys::right(), keys::left(), keys::left(), keys::left(), "X"}, "Xb", 1},
        EditCase{"HomeAndEnd", {"abc", kHome, kEnd, "d"}, "abcd", 4},
        EditCase{"CtrlLeftGoesToTheStartOfTheWord", {"one two", kWordLeft}, "one two", 4},
        EditCase{"CtrlLeftSkipsSeparators", {"one, ", kWordLeft}, "one, ", 0},
        EditCase{"CtrlRightGoesToTheNextWord", {"one  two", kHome, kWordRight}, "one  two", 5},
        EditCase{"CtrlRightStopsAtTheEnd", {"one two", kHome, kWordRight, kWordRight}, "one two",
                 7},
        EditCase{"DigitsAndAccentsAreWordCharacters", {"a\x82" "9.b", kHome, kWordRight},
                 "a\x82" "9.b", 4},
        EditCase{"CtrlEndDeletesToTheEnd", {"abcdef", kHome, keys::right(), kDeleteToEnd}, "a",
                 1},
        EditCase{"EscErasesTheWholeLine", {"abc", keys::left(), keys::kEsc}, "", 0},
        EditCase{"TabPadsToTheNextMultipleOf8", {"ab", keys::kTab, "c"}, "ab      c", 9},
        EditCase{"TabAtAMultipleOf8AddsEight", {"12345678", keys::kTab}, std::string("12345678") +
                 std::string(8, ' '), 16},
        EditCase{"TabOverwritesInOverwriteMode", {"abcdefghij", kHome, keys::kTab},
                 "        ij", 8},
        EditCase{"TabInsertsInInsertMode", {"ab", kHome, kIns, keys::kTab}, "        ab", 8},
        EditCase{"ControlCharactersAreStored", {"a", "\x01", "\x12", "\n", "\x1f"},
                 "a\x01\x12\n\x1f", 5},
        EditCase{"UpDownPgUpPgDnBeep",
                 {"ab", keys::up(), keys::down(), ctrl(pc_key::kPgUp), ctrl(pc_key::kPgDn)}, "ab",
                 2, 4},
        EditCase{"CtrlHomeAndCtrlPgDnBeep",
                 {"ab", ctrl(pc_key::kCtrlHome), ctrl(pc_key::kCtrlPgDn)}, "ab", 2, 2},
        EditCase{"AltLettersAndDigitsBeep",
                 {"ab", ctrl(pc_key::kAltQ), ctrl(pc_key::kAltP), ctrl(pc_key::kAltA),
                  ctrl(pc_key::kAltL), ctrl(pc_key::kAltZ), ctrl(pc_key::kAltM),
                  ctrl(pc_key::kAlt1), ctrl(pc_key::kAltEquals)},
                 "ab", 2, 8},
        // Alt with a key that is no letter or digit arrives as ESC and the key: an Alt key,
        // never the Esc that would erase the line.
        EditCase{"AltWithOtherKeysBeeps",
                 {"ab", ctrl(pc_key::kAltEsc), ctrl(pc_key::kAltBackspace),
                  ctrl(pc_key::kAltEnter), ctrl(pc_key::kAltTab), ctrl(pc_key::kAltPeriod),
                  ctrl(pc_key::kAltMinus), ctrl(pc_key::kAltLeftBracket),
                  ctrl(pc_key::kAltBackquote), ctrl(pc_key::kAltSlash), ctrl(pc_key::kAltUp),
                  ctrl(pc_key::kAltDel), ctrl(pc_key::kAltKeypadPlus),
                  ctrl(pc_key::kAltKeypadEnter)},
                 "ab", 2, 13},
        EditCase{"FunctionKeysAndOthersAreIgnored",
                 {"ab", ctrl(pc_key::kF1), ctrl(pc_key::kF10), ctrl(pc_key::kShiftF1),
                  ctrl(pc_key::kAltF10), ctrl(pc_key::kF11), ctrl(pc_key::kAltF12),
                  ctrl(pc_key::kCtrlPgUp), ctrl(pc_key::kShiftTab), ctrl(pc_key::kKeypad5),
                  std::string(1, '\0')},
                 "ab", 2}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST_F(LineEditorTest, ShrinkingBlanksTheCellsTheLineLeftAndNothingElse) {
  LineEditor& editor = startAt(3, 10);
  type(editor, "abcdef");
  // Backspace leaves "abcde"; Home and two steps right put the cursor at position 2, and deleting
  // to the end leaves "ab". The line once covered columns 10 to 15, so columns 12 to 15 must now
  // be blank and 16 onwards still '#'.
  press(editor, {keys::kBackspace, kHome, keys::right(), keys::right(), kDeleteToEnd});
  EXPECT_EQ(textAt(screen_, 3, 8, 10), "##ab    ##");
  press(editor, {keys::kEsc});
  EXPECT_EQ(textAt(screen_, 3, 8, 10), "##      ##");
  EXPECT_EQ(textAt(screen_, 2, 1, 80), std::string(80, '#'));
  EXPECT_EQ(textAt(screen_, 4, 1, 80), std::string(80, '#'));
}

TEST_F(LineEditorTest, EchoTakesTheCurrentColour) {
  screen_.setForeground(pc_colour::kYellow);
  LineEditor& editor = startAt(1, 1);
  type(editor, "a");
  // Comparing the whole attribute with the bare foreground number also requires the background
  // bits to be zero.
  EXPECT_EQ(screen_.cell(1, 1).attribute, pc_colour::kYellow);
}

TEST_F(LineEditorTest, At255CharactersFurtherCharactersAreRefusedWithTheBell) {
  LineEditor& editor = startAt(1, 1);
  EXPECT_EQ(type(editor, std::string(255, 'a')), 0);
  EXPECT_EQ(type(editor, "b"), 1);
  // The refusal depends on whether the line would grow: an insert would make 256 characters, while
  // the overwrite that follows only replaces the first one.
  EXPECT_EQ(press(editor, {kHome, kIns, "c"}), 1) << "inserting into a full line";
  EXPECT_EQ(press(editor, {kIns, "d"}), 0) << "overwriting within a full line";
  EXPECT_EQ(editor.text(), "d" + std::string(254, 'a'));
  // Back in overwrite mode, the cursor goes from 255 to 253. The next multiple of 8 is 256, three
  // blanks away, but only two fit below the limit.
  press(editor, {kEnd, keys::left(), keys::left(), keys::kTab});
  EXPECT_EQ(editor.text().size(), 255u) << "a tab stops where the line is full";
  EXPECT_EQ(editor.text().substr(253), "  ");
}

TEST_F(LineEditorTest, EchoWrapsAcrossRows) {
  LineEditor& editor = startAt(1, 75);
  // Columns 75 to 80 hold six characters, so "6789" goes to row 2 and the cursor rests in column
  // 5.
  type(editor, "0123456789");
  EXPECT_EQ(textAt(screen_, 1, 74, 7), "#012345");
  EXPECT_EQ(textAt(screen_, 2, 1, 5), "6789#");
  EXPECT_EQ(screen_.cursorRow(), 2);
  EXPECT_EQ(screen_.cursorColumn(), 5);
  press(editor, {kHome, kIns});
  // Inserting at the start must redraw the tail over the row boundary: the line now has 12
  // characters, six on each row.
  type(editor, "ab");
  EXPECT_EQ(textAt(screen_, 1, 75, 6), "ab0123");
  EXPECT_EQ(textAt(screen_, 2, 1, 7), "456789#");
}

TEST_F(LineEditorTest, LineEndingInColumn80WaitsForTheWrapAndEnterMovesOnce) {
  LineEditor& editor = startAt(1, 71);
  type(editor, "0123456789");
  EXPECT_EQ(screen_.cursorRow(), 1);
  // Column 81 is the pending wrap: the tenth character sits in column 80 and row 2 is still
  // untouched.
  EXPECT_EQ(screen_.cursorColumn(), 81);
  EXPECT_EQ(textAt(screen_, 2, 1, 80), std::string(80, '#'));
  EXPECT_EQ(editor.handleKey(keys::kEnter).outcome, LineEditor::Outcome::kFinished);
  // Enter uses up the pending wrap instead of adding a second move, which would end on row 3.
  EXPECT_EQ(screen_.cursorRow(), 2);
  EXPECT_EQ(screen_.cursorColumn(), 1);
}

TEST_F(LineEditorTest, EchoAtTheBottomScrollsTheWindowAndTheLineMovesUpWithIt) {
  LineEditor& editor = startAt(24, 75);
  type(editor, "0123456789");
  EXPECT_EQ(textAt(screen_, 23, 75, 6), "012345");
  // The fifth cell is blank and not '#', because the scroll brought in an empty row.
  EXPECT_EQ(textAt(screen_, 24, 1, 5), "6789 ");
  EXPECT_EQ(textAt(screen_, 25, 1, 80), std::string(80, '#')) << "row 25 never scrolls";
  // Home must follow the scrolled text: the line began on row 24 but its first character is now on
  // row 23, so the editor's idea of its start has to move up too.
  press(editor, {kHome, "Z"});
  EXPECT_EQ(textAt(screen_, 23, 74, 3), "#Z1");
  EXPECT_EQ(screen_.cursorRow(), 23);
  EXPECT_EQ(screen_.cursorColumn(), 76);
  EXPECT_EQ(editor.handleKey(keys::kEnter).outcome, LineEditor::Outcome::kFinished);
  EXPECT_EQ(screen_.cursorRow(), 24) << "the new line from row 24 scrolls once more";
  EXPECT_EQ(textAt(screen_, 22, 75, 6), "Z12345");
  EXPECT_EQ(textAt(screen_, 24, 1, 80), std::string(80, ' '));
}

TEST_F(LineEditorTest, LineOnRow25ContinuesOnRow24AsPrintedTextDoes) {
  LineEditor& editor = startAt(25, 78);
  type(editor, "abcde");
  EXPECT_EQ(textAt(screen_, 25, 77, 4), "#abc");
  EXPECT_EQ(textAt(screen_, 24, 1, 3), "de ");
  // The second backspace empties row 24 and the third crosses back to row 25, where it blanks
  // column 80.
  press(editor, {keys::kBackspace, keys::kBackspace, keys::kBackspace});
  EXPECT_EQ(textAt(screen_, 25, 77, 4), "#ab ");
  EXPECT_EQ(textAt(screen_, 24, 1, 3), "   ");
}

// In the two-row case 100 characters fill row 5 and 20 cells of row 6, so Enter goes to row 7.
// After a full prompt row an empty line still moves down only once, to row 6.
TEST_F(LineEditorTest, EnterGoesToColumn1OfTheRowAfterTheLine) {
  struct {
    const char* name;
    int column;
    std::string text;
    int wantRow;
  } const cases[] = {
      {"empty line", 45, "", 6},
      {"one row", 1, "abc", 6},
      {"two rows", 1, std::string(100, 'x'), 7},
      {"line after the prompt filled its row", 81, "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one screen, so text of earlier cases may remain on it; only the cursor and
    // the editor's own text are checked.
    LineEditor& editor = startAt(5, c.column);
    type(editor, c.text);
    const LineEditor::KeyResult result = editor.handleKey(keys::kEnter);
    EXPECT_EQ(result.outcome, LineEditor::Outcome::kFinished);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(screen_.cursorRow(), c.wantRow);
    EXPECT_EQ(screen_.cursorColumn(), 1);
  }
}

TEST_F(LineEditorTest, LineAfterAFullPromptRowStartsOnTheNextRow) {
  LineEditor& editor = startAt(3, 81);
  type(editor, "ab");
  // The last cell of the prompt's row must survive, as the line begins at column 1 of row 4.
  EXPECT_EQ(textAt(screen_, 3, 80, 1), "#");
  EXPECT_EQ(textAt(screen_, 4, 1, 3), "ab#");
}

TEST_F(LineEditorTest, CtrlCShowsBreakAfterTheTypedTextAndStops) {
  LineEditor& editor = startAt(1, 1);
  type(editor, "abc");
  // Moves the cursor off the end first, to show that the break mark goes after the whole text and
  // not at the cursor, where it would overwrite "abc".
  press(editor, {kHome});
  const LineEditor::KeyResult result = editor.handleKey(keys::kCtrlC);
  EXPECT_EQ(result.outcome, LineEditor::Outcome::kStopped);
  EXPECT_EQ(textAt(screen_, 1, 1, 11), "abc*Break*#");
  EXPECT_EQ(editor.handleKey("x").outcome, LineEditor::Outcome::kStopped);
  EXPECT_EQ(textAt(screen_, 1, 1, 11), "abc*Break*#") << "keys after the stop change nothing";
}

TEST_F(LineEditorTest, KeysAfterEnterAreIgnored) {
  LineEditor& editor = startAt(1, 1);
  type(editor, "ab\r");
  // A finished editor repeats its outcome for later keys and neither stores nor echoes them.
  EXPECT_EQ(editor.handleKey("c").outcome, LineEditor::Outcome::kFinished);
  EXPECT_EQ(editor.text(), "ab");
  EXPECT_EQ(textAt(screen_, 1, 1, 3), "ab#");
}

}  // namespace

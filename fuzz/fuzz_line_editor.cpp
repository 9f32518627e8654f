// The line editor over arbitrary key sequences, from any place on the screen: the line never
// holds more than 255 characters and its position stays within it; the cursor stays on the
// screen; and the editor never writes a cell outside the line: whatever stands before the
// line's start, or behind the most the line can cover, is what stood there (moved up by the
// window's scrolling), and row 25 stays as it was when the line starts above it.
//
// The input: the start row and column, the colour of the echo, then keys: a byte 0 and a scan
// code is a key without a character, every other byte a character key.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "services/console/line_editor.h"
#include "services/console/screen_model.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "line editor: %s\n", what);
  std::abort();
}

// What stood on the screen before the line: row r holds the letter 'A' + r - 1 in an
// attribute the editor never writes (bright white, blinking).
constexpr int kPatternColour = 31;
constexpr uint8_t kPatternAttribute = 0x8F;
uint8_t patternCharacter(int row) { return static_cast<uint8_t>('A' + row - 1); }

// The most cells a line can cover: 255 characters, then "*Break*".
constexpr int kLongestExtent = static_cast<int>(LineEditor::kMaxLength) + 7;

void fillWithPattern(ScreenModel& screen) {
  screen.setForeground(kPatternColour);
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.placeCursor(row, 1);
    for (int column = 1; column <= kScreenColumns; ++column) screen.putGlyph(patternCharacter(row));
  }
}

bool isPattern(const Cell& cell, int originalRow) {
  return cell.attribute == kPatternAttribute && cell.character == patternCharacter(originalRow);
}

// True when the screen is what the pattern becomes after `scrolls` scrolls of the window and
// the line's writes from (startRow, startColumn) on: only cells within the line's reach differ.
bool onlyTheLineChanged(const ScreenModel& screen, int startRow, int startColumn, int scrolls,
                        uint8_t echoAttribute) {
  const int shiftedStart = startRow - scrolls;
  for (int row = 1; row <= kWindowRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int offset = (row - shiftedStart) * kScreenColumns + (column - startColumn);
      if (offset >= 0 && offset < kLongestExtent) continue;  // the line's own cells
      const Cell& cell = screen.cell(row, column);
      const int originalRow = row + scrolls;
      if (originalRow <= kWindowRows) {
        if (!isPattern(cell, originalRow)) return false;
      } else if (cell.character != ' ' || cell.attribute != echoAttribute) {
        return false;  // a row the scrolling brought in is blank
      }
    }
  }
  return true;
}

void checkCursor(const ScreenModel& screen) {
  if (screen.cursorRow() < 1 || screen.cursorRow() > kScreenRows || screen.cursorColumn() < 1 ||
      screen.cursorColumn() > kScreenColumns + 1) {
    fail("the cursor left the screen");
  }
}

void checkScreen(const ScreenModel& screen, int startRow, int startColumn, uint8_t echoAttribute) {
  if (startRow == kScreenRows) return;  // the line's first row lies outside the window
  for (int column = 1; column <= kScreenColumns; ++column) {
    if (!isPattern(screen.cell(kScreenRows, column), kScreenRows)) fail("row 25 was written");
  }
  for (int scrolls = 0; scrolls <= 8; ++scrolls) {
    if (onlyTheLineChanged(screen, startRow, startColumn, scrolls, echoAttribute)) return;
  }
  fail("a cell outside the line was written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  ScreenModel screen;
  fillWithPattern(screen);
  const int startRow = input.inRange(1, kScreenRows);
  const int startColumn = input.inRange(1, kScreenColumns + 1);
  screen.setForeground(input.inRange(0, 15));
  const uint8_t echoAttribute = screen.attribute();
  screen.placeCursor(startRow, startColumn);

  LineEditor editor(screen);
  // The whole screen is compared after every few keys, and at the end: a cell written outside
  // the line stays wrong, since the editor writes only its own cells.
  int keys = 0;
  while (!input.empty()) {
    std::string key(1, static_cast<char>(input.byte()));
    if (key[0] == '\0') key += static_cast<char>(input.byte());
    const LineEditor::KeyResult result = editor.handleKey(key);
    if (editor.text().size() > LineEditor::kMaxLength) fail("a line over 255 characters");
    if (editor.position() > editor.text().size()) fail("the position left the line");
    checkCursor(screen);
    if (++keys % 8 == 0 || input.empty()) checkScreen(screen, startRow, startColumn, echoAttribute);
    if (result.outcome == LineEditor::Outcome::kEditing) continue;
    checkScreen(screen, startRow, startColumn, echoAttribute);
    if (result.outcome == LineEditor::Outcome::kFinished && screen.cursorColumn() != 1) {
      fail("Enter left the cursor off column 1");
    }
    // The line is over: every later key is ignored.
    const std::string finished = editor.text();
    if (editor.handleKey("x").outcome != result.outcome || editor.text() != finished) {
      fail("a key changed a finished line");
    }
    break;
  }
  return 0;
}

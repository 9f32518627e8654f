// The screen model over arbitrary operations, texts, positions and colours: the cursor is
// always on the screen (column 81 being the pending wrap), every position or colour out of
// range is refused the way its contract says and changes nothing, a new line or a scroll never
// moves row 25, and every bell in a text is counted. Cells are only ever reached through
// bounds-checked arrays, so a write outside 80 x 25 stops the run.
//
// The input is a sequence of operations: one byte chooses the operation, the bytes after it
// its arguments (a text is a length byte and that many bytes).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_input.h"
#include "services/process/program_end.h"
#include "services/console/screen_model.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "screen model: %s\n", what);
  std::abort();
}

int signedByte(FuzzInput& input) { return static_cast<int8_t>(input.byte()); }

// True when `action` raised DosError 5.
template <class Action>
bool refusedAsIllegal(Action action) {
  try {
    action();
  } catch (const DosError& error) {
    if (error.number != ErrorNumber::kIllegalFunctionCall) fail("a refusal other than error 5");
    return true;
  }
  return false;
}

template <class Action>
bool refusedAsOutOfRange(Action action) {
  try {
    action();
  } catch (const std::out_of_range&) {
    return true;
  }
  return false;
}

bool within(int value, int low, int high) { return value >= low && value <= high; }

void checkState(const ScreenModel& screen) {
  if (!within(screen.cursorRow(), 1, kScreenRows)) fail("cursor row off the screen");
  if (!within(screen.cursorColumn(), 1, kScreenColumns + 1)) fail("cursor column off the screen");
  if (!within(screen.foreground(), 0, 31)) fail("foreground out of range");
  const int blink = screen.foreground() >= 16 ? 128 : 0;
  if (screen.attribute() != screen.foreground() % 16 + blink) fail("attribute off its rule");
}

void printing(ScreenModel& screen, FuzzInput& input, int kind) {
  const std::string text = input.bytes(input.byte());
  const int bells = static_cast<int>(std::count(text.begin(), text.end(), '\a'));
  if (kind == 0) screen.printText(text);
  if (kind == 1) screen.printLine(text);
  if (kind == 2) screen.writeStandardOutput(text);
  if (screen.takeBells() != bells) fail("bells miscounted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  ScreenModel screen;
  while (!input.empty()) {
    const auto row25 = screen.cells(kScreenRows);
    bool row25Stays = false;
    const int rowBefore = screen.cursorRow();
    const int columnBefore = screen.cursorColumn();
    const int foregroundBefore = screen.foreground();
    const int operation = input.byte() % 11;
    switch (operation) {
      case 0:
        screen.clearScreen();
        if (screen.cursorRow() != 1 || screen.cursorColumn() != 1) fail("clear left the cursor");
        break;
      case 1: {
        const int colour = signedByte(input);
        const bool refused = refusedAsIllegal([&] { screen.setForeground(colour); });
        if (refused == within(colour, 0, 31)) fail("a colour refused wrongly");
        if (refused && screen.foreground() != foregroundBefore) fail("a refused colour stuck");
        break;
      }
      case 2: {
        const int row = signedByte(input);
        const int column = signedByte(input);
        const bool refused = refusedAsIllegal([&] { screen.moveCursor(row, column); });
        if (refused == (within(row, 1, kScreenRows) && within(column, 1, kScreenColumns))) {
          fail("a position refused wrongly");
        }
        if (!refused && (screen.cursorRow() != row || screen.cursorColumn() != column)) {
          fail("the cursor is not where it was moved");
        }
        if (refused && (screen.cursorRow() != rowBefore || screen.cursorColumn() != columnBefore)) {
          fail("a refused move moved the cursor");
        }
        break;
      }
      case 3: {
        const int row = signedByte(input);
        const int column = signedByte(input);
        const bool refused = refusedAsOutOfRange([&] { screen.placeCursor(row, column); });
        if (refused == (within(row, 1, kScreenRows) && within(column, 1, kScreenColumns + 1))) {
          fail("a placement refused wrongly");
        }
        break;
      }
      case 4:
      case 5:
      case 6:
        printing(screen, input, operation - 4);
        break;
      case 7:
        screen.putGlyph(input.byte());
        break;
      case 8:
        screen.newLine();
        row25Stays = true;
        if (screen.cursorColumn() != 1 || screen.cursorRow() > kWindowRows) {
          fail("a new line off column 1 or below the window");
        }
        break;
      case 9: {
        const int row = input.inRange(1, kScreenRows);
        screen.blankRow(row);
        row25Stays = row != kScreenRows;
        break;
      }
      case 10:
        screen.scrollWindow();
        row25Stays = true;
        break;
    }
    checkState(screen);
    if (row25Stays && screen.cells(kScreenRows) != row25) fail("row 25 moved");
  }
  return 0;
}

// Reading the screen model in tests.
#include "tests/support/screen_text.h"

std::string rowText(const ScreenModel& screen, int row) {
  return textAt(screen, row, 1, kScreenColumns);
}

std::string textAt(const ScreenModel& screen, int row, int column, int length) {
  std::string text;
  // Starting at column 78 with length 5 gives the three characters of columns 78 to 80; a start
  // past 80 gives an empty string.
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    text += static_cast<char>(screen.cell(row, c).character);
  }
  return text;
}

int colourAt(const ScreenModel& screen, int row, int column) {
  // The remainder keeps the low four bits: attribute 0x1F (31) gives 15.
  return screen.cell(row, column).attribute % 16;
}

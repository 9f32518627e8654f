// The PC colour text screen as the program sees it: 80 x 25 cells of a code-page-437 byte and
// an attribute, the cursor with its pending wrap, the current colour, and the printing rules.
// Pure: it knows nothing of the real terminal, which only ever shows a copy of it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The size of the PC screen: rows 1 to 25, columns 1 to 80, whatever the terminal's size.
constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
// Rows 1 to 24 form the text window that scrolls; row 25 never scrolls.
constexpr int kWindowRows = 24;

// One character cell: its code-page-437 byte and its attribute (16 x background + foreground,
// plus 128 for blinking). A new cell is a blank in grey on black.
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
 public:
  // A blank screen in attribute 7, the cursor at row 1, column 1, foreground 7, background 0,
  // the hardware cursor hidden.
  ScreenModel();

  // All 25 rows become blanks in the current attribute; the cursor goes to row 1, column 1.
  void clearScreen();
  // Foreground of later output, 0 to 31 (16 to 31 blink); outside that: DosError
  // kIllegalFunctionCall ("Illegal function call").
  void setForeground(int colour);
  // Row 1 to 25, column 1 to 80; outside that: DosError kIllegalFunctionCall ("Illegal
  // function call").
  void moveCursor(int row, int column);
  // Puts the cursor anywhere on the screen, the pending column 81 included, for code that
  // keeps its own positions (the line editor); a position off the screen is a programming
  // error (std::out_of_range), not a DOS error.
  void placeCursor(int row, int column);
  // Writes text at the cursor with the teletype rules: a new line first when the text does not
  // fit in the rest of the row and the cursor is not in column 1; controls 7, 9, 10, 11, 12,
  // 13 and 28 to 31 act; every other byte is shown as its glyph.
  void printText(std::string_view text);
  // printText, then a new line.
  void printLine(std::string_view text);
  // Bytes sent to standard output while it is the console: CR goes to column 1, LF to the
  // next row (scrolling the window at the bottom), BEL rings; other bytes are glyphs.
  void writeStandardOutput(std::string_view bytes);

  // Writes one glyph at the cursor with no control meaning, wrapping first when the cursor
  // stands at column 81.
  void putGlyph(uint8_t character);
  // Column 1 of the next row; from row 24 or 25 the window scrolls up and the cursor is on 24.
  void newLine();
  // Blanks one row (1 to 25) in the current attribute; the cursor does not move.
  void blankRow(int row);
  // Scrolls rows 1 to 24 up by one and blanks row 24 in the current attribute.
  void scrollWindow();

  // The cell at row 1 to 25, column 1 to 80; a position off the screen is a programming error
  // (std::out_of_range).
  const Cell& cell(int row, int column) const;
  // The 80 cells of one row (1 to 25), column 1 first: for showing the screen row by row.
  const std::array<Cell, kScreenColumns>& cells(int row) const { return cells_.at(row - 1); }
  // 1 to 25: the row the cursor is on.
  int cursorRow() const { return row_; }
  // 1 to 81: 81 means a character was written in column 80 and the wrap is pending.
  int cursorColumn() const { return column_; }
  // The foreground last set, 0 to 31, as setForeground took it (16 to 31 blink).
  int foreground() const { return foreground_; }
  // 16 x background + (foreground mod 16), plus 128 for foreground 16 to 31.
  uint8_t attribute() const;

  // Whether the hardware cursor is shown at the cursor's position; hidden on a new screen.
  bool cursorVisible() const { return cursorVisible_; }
  // Shows or hides the hardware cursor; the cursor's position does not change.
  void setCursorVisible(bool visible) { cursorVisible_ = visible; }

  // How many bells printed text has rung since the last call; the console sounds them.
  int takeBells();

 private:
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  bool cursorVisible_ = false;
  int bells_ = 0;
};

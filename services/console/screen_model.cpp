// The PC text screen's cells, cursor and teletype rules.
#include "services/console/screen_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "services/dos/control_codes.h"
#include "services/dos/dos_error.h"
#include "services/dos/error_table.h"

namespace {

// Column 81: a character was written in column 80 and the wrap waits for the next one.
constexpr int kPendingColumn = kScreenColumns + 1;

// The bytes that printText treats as controls instead of glyphs.
using namespace control_code;

}  // namespace

ScreenModel::ScreenModel() {
  for (auto& row : cells_) row.fill(Cell{});
}

void ScreenModel::clearScreen() {
  for (int row = 1; row <= kScreenRows; ++row) blankRow(row);
  row_ = 1;
  column_ = 1;
}

void ScreenModel::setForeground(int colour) {
  if (colour < 0 || colour > 31) {
    throw withCause(DosError{ErrorNumber::kIllegalFunctionCall},
                    "colour " + std::to_string(colour) + " is none of the PC's 0 to 31");
  }
  foreground_ = colour;
}

void ScreenModel::moveCursor(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    throw withCause(DosError{ErrorNumber::kIllegalFunctionCall},
                    "row " + std::to_string(row) + ", column " + std::to_string(column) +
                        " is off the PC screen");
  }
  row_ = row;
  column_ = column;
}

void ScreenModel::placeCursor(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kPendingColumn) {
    throw std::out_of_range("cursor position " + std::to_string(row) + "," +
                            std::to_string(column));
  }
  row_ = row;
  column_ = column;
}

void ScreenModel::printText(std::string_view text) {
  // The length counts every byte, controls included, as the PC's print statement does.
  if (column_ != 1 && text.size() > static_cast<size_t>(kPendingColumn - column_)) newLine();
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    switch (byte) {
      case kBell:
        ++bells_;
        break;
      case kTab:
        // Always at least one blank: from column 9 the next stop is 17. The blanks wrap like
        // any glyph, so a tab at the pending column starts the next row.
        do {
          putGlyph(' ');
        } while ((column_ - 1) % 8 != 0);
        break;
      case kLineFeed:
      case kCarriageReturn:
        newLine();
        break;
      case kHome:
        row_ = 1;
        column_ = 1;
        break;
      case kFormFeed:
        clearScreen();
        break;
      // The four cursor motions stop at the screen's edges and never scroll. Right stops on
      // column 80 (and leaves a pending wrap where it is); left from the pending column goes
      // back onto column 80; up and down keep the column.
      case kCursorRight:
        if (column_ < kScreenColumns) ++column_;
        break;
      case kCursorLeft:
        column_ = std::max(1, std::min(column_, kPendingColumn) - 1);
        break;
      case kCursorUp:
        row_ = std::max(1, row_ - 1);
        break;
      case kCursorDown:
        row_ = std::min(kScreenRows, row_ + 1);
        break;
      default:
        putGlyph(byte);
        break;
    }
  }
}

void ScreenModel::printLine(std::string_view text) {
  printText(text);
  newLine();
}

void ScreenModel::writeStandardOutput(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == kCarriageReturn) {
      column_ = 1;
    } else if (byte == kLineFeed) {
      // A line feed alone keeps the column, as the PC's teletype output does.
      if (row_ >= kWindowRows) {
        scrollWindow();
        row_ = kWindowRows;
      } else {
        ++row_;
      }
    } else if (byte == kBell) {
      ++bells_;
    } else {
      putGlyph(byte);
    }
  }
}

void ScreenModel::putGlyph(uint8_t character) {
  if (column_ == kPendingColumn) newLine();
  cells_[row_ - 1][column_ - 1] = Cell{character, attribute()};
  ++column_;
}

void ScreenModel::newLine() {
  // Row 25 lies outside the scrolling window: a new line from it lands on row 24 as well.
  if (row_ >= kWindowRows) {
    scrollWindow();
    row_ = kWindowRows;
  } else {
    ++row_;
  }
  column_ = 1;
}

void ScreenModel::blankRow(int row) {
  cells_.at(row - 1).fill(Cell{' ', attribute()});
}

void ScreenModel::scrollWindow() {
  std::move(cells_.begin() + 1, cells_.begin() + kWindowRows, cells_.begin());
  blankRow(kWindowRows);
}

const Cell& ScreenModel::cell(int row, int column) const {
  return cells_.at(row - 1).at(column - 1);
}

uint8_t ScreenModel::attribute() const {
  const int blink = foreground_ >= 16 ? 128 : 0;
  return static_cast<uint8_t>(16 * background_ + foreground_ % 16 + blink);
}

int ScreenModel::takeBells() {
  const int bells = bells_;
  bells_ = 0;
  return bells;
}

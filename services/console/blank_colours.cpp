// The colour economy of the terminal's drawing: which attribute a blank is drawn in.
#include "services/console/blank_colours.h"

namespace {

constexpr int kBackgroundBits = 0x70;

}  // namespace

std::array<uint8_t, kScreenColumns> drawnAttributes(const std::array<Cell, kScreenColumns>& row,
                                                    const BlankCharacters& blanks, bool colours,
                                                    int cursorColumn, uint8_t pairZero) {
  const auto isBlank = [&](const Cell& cell) { return blanks[cell.character]; };
  const uint8_t fallback = colours ? pairZero : kPlainAttribute;

  // The attribute of the nearest text to the right of each column; -1: none.
  std::array<int, kScreenColumns> nextTextAttribute{};
  int next = -1;
  for (int column = kScreenColumns; column >= 1; --column) {
    nextTextAttribute[column - 1] = next;
    if (!isBlank(row[column - 1])) next = row[column - 1].attribute;
  }

  std::array<uint8_t, kScreenColumns> drawn{};
  int previousTextAttribute = -1;  // the nearest text to the left
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = row[column - 1];
    drawn[column - 1] = cell.attribute;
    if (!isBlank(cell)) {
      previousTextAttribute = cell.attribute;
      continue;
    }
    if (column == cursorColumn) continue;
    const int background = cell.attribute & kBackgroundBits;
    const int runAttribute = previousTextAttribute == nextTextAttribute[column - 1]
                                 ? previousTextAttribute
                                 : -1;
    if (runAttribute >= 0 && (runAttribute & kBackgroundBits) == background) {
      drawn[column - 1] = static_cast<uint8_t>(runAttribute);
    } else if (background == (fallback & kBackgroundBits)) {
      drawn[column - 1] = fallback;
    }
  }
  return drawn;
}

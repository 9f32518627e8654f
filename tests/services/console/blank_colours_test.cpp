// The colour each cell is drawn in: text in its own, blanks in the colour that spares a change.
#include "services/console/blank_colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stretch of a row: `text` in one attribute.
struct Stretch {
  std::string text;
  uint8_t attribute;
};

// The row made of `stretches` from column 1 on, the rest blanks in the PC's grey.
std::array<Cell, kScreenColumns> rowOf(const std::vector<Stretch>& stretches) {
  // A cell that no stretch reaches keeps its default value, so a case needs to name only the start
  // of its row.
  std::array<Cell, kScreenColumns> row{};
  size_t column = 0;
  for (const Stretch& stretch : stretches) {
    for (const char c : stretch.text) {
      // A case longer than the row throws from `at` and fails the test instead of writing past the
      // end. The cast makes '\xFF' code 255 even where char is signed; the code is used as an
      // index later on.
      row.at(column++) = Cell{static_cast<uint8_t>(c), stretch.attribute};
    }
  }
  return row;
}

// As the terminal has them in a UTF-8 locale: the space and code 0 show as blanks, code 255
// (a no-break space) does not.
BlankCharacters spaceAndNul() {
  BlankCharacters blanks;
  blanks[' '] = true;
  blanks[0] = true;
  return blanks;
}

// An attribute holds the foreground in its low four bits, the background in bits 4 to 6 and
// blinking in bit 7. So 0x1C is light red (0x0C) on blue (0x10), and 0x8C is the same red
// blinking, still on black.
constexpr uint8_t kLightRed = 0x0C;
constexpr uint8_t kLightGreen = 0x0A;
constexpr uint8_t kGrey = 0x07;
constexpr uint8_t kRedOnBlue = 0x1C;
constexpr uint8_t kGreyOnBlue = 0x17;
constexpr uint8_t kBlinkingRed = 0x8C;

struct Expected {
  int column;
  uint8_t attribute;
};

// One row with the choices it must lead to. Columns count from 1, so a cursorColumn of 0 matches
// no cell and stands for a row without the cursor. `expected` names only the telling columns; the
// rest of the row is still held to the general check at the end of the test.
struct BlankCase {
  const char* name;
  std::vector<Stretch> row;
  bool colours;
  int cursorColumn;
  std::vector<Expected> expected;
  // Cases that leave this out run with the usual pair 0. The last two set it, to show that blanks
  // follow the value passed in and not a fixed colour.
  uint8_t pairZero = kPairZeroAttribute;
};

// In the first case CUB fills columns 1 to 3, the blank is column 4 and JET starts at 5. Both
// neighbours are 0x0C and share the blank's black background, so column 4 is drawn 0x0C. With JET
// in 0x0A the sides differ and the blank falls back to pair 0.
TEST(DrawnAttributes, BlanksTakeTheColourThatSparesAChange) {
  // Built by count, since a string made from the literal "\0" would end at once and be empty.
  const std::string nul(1, '\0');
  const std::string noBreakSpace(1, '\xFF');
  const BlankCase cases[] = {
      {"a blank inside a run takes the run's colour",
       {{"CUB", kLightRed}, {" ", kGrey}, {"JET", kLightRed}}, true, 0,
       {{1, kLightRed}, {4, kLightRed}, {5, kLightRed}}},
      {"a blank between two colours takes pair 0",
       {{"CUB", kLightRed}, {" ", kGrey}, {"JET", kLightGreen}}, true, 0,
       {{4, kPairZeroAttribute}, {5, kLightGreen}}},
      {"blanks before the first and after the last text take pair 0",
       {{"  ", kGrey}, {"F16", kLightRed}}, true, 0,
       {{1, kPairZeroAttribute}, {2, kPairZeroAttribute}, {6, kPairZeroAttribute},
        {80, kPairZeroAttribute}}},
      {"a blank row is all pair 0", {}, true, 0,
       {{1, kPairZeroAttribute}, {40, kPairZeroAttribute}, {80, kPairZeroAttribute}}},
      {"a blank on another background keeps its own colour",
       {{"A", kLightRed}, {" ", kGreyOnBlue}, {"B", kLightGreen}}, true, 0,
       {{2, kGreyOnBlue}}},
      {"a run on another background than the blank's is not taken",
       {{"A", kRedOnBlue}, {" ", kGrey}, {"B", kRedOnBlue}}, true, 0,
       {{2, kPairZeroAttribute}}},
      {"a run on the blank's own background is taken, whatever it is",
       {{"A", kRedOnBlue}, {" ", kGreyOnBlue}, {"B", kRedOnBlue}}, true, 0,
       {{2, kRedOnBlue}}},
      {"a blinking run is taken: blinking is not part of the background",
       {{"A", kBlinkingRed}, {" ", kGrey}, {"B", kBlinkingRed}}, true, 0,
       {{2, kBlinkingRed}}},
      {"the blank under the cursor keeps its own colour",
       {{"CUB", kLightRed}, {" ", kGrey}, {"JET", kLightRed}, {" ", kGrey}}, true, 4,
       {{4, kGrey}, {8, kPairZeroAttribute}}},
      {"the cursor in another column leaves the blank to the rules",
       {{"CUB", kLightRed}, {" ", kGrey}, {"JET", kLightRed}}, true, 2,
       {{2, kLightRed}, {4, kLightRed}}},
      {"code 0 is a blank",
       {{"A", kLightRed}, {nul, kGrey}, {"B", kLightRed}}, true, 0,
       {{2, kLightRed}}},
      {"a character that shows as text is no blank and breaks the run",
       {{"A", kLightRed}, {" ", kGrey}, {noBreakSpace, kGrey}, {" ", kGrey}, {"B", kLightRed}},
       true, 0,
       {{2, kPairZeroAttribute}, {3, kGrey}, {4, kPairZeroAttribute}}},
      {"without colours a lone blank is drawn plain",
       {{" ", kPairZeroAttribute}, {"A", kLightRed}, {" ", kLightGreen}, {"B", kLightGreen}},
       false, 0,
       {{1, kPlainAttribute}, {3, kPlainAttribute}}},
      {"without colours a blank inside a run still takes the run's colour",
       {{"A", kLightRed}, {" ", kGrey}, {"B", kLightRed}}, false, 0,
       {{2, kLightRed}}},
      {"while a line is typed the blanks on black take the line's colour, pair 0 then",
       {{"? ", kGrey}, {"AB", kGrey}, {" ", kGrey}, {"C", kLightRed}, {"  ", kGrey}}, true, 0,
       {{2, kGrey}, {5, kGrey}, {7, kGrey}, {80, kGrey}}, kGrey},
      {"a blank between two texts of pair 0's colour stays in it whatever pair 0 is",
       {{"A", kLightGreen}, {" ", kGrey}, {"B", kLightGreen}, {" ", kGrey}}, true, 0,
       {{2, kLightGreen}, {4, kLightGreen}}, kLightGreen},
  };
  const BlankCharacters blanks = spaceAndNul();
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<Cell, kScreenColumns> row = rowOf(c.row);
    const auto drawn = drawnAttributes(row, blanks, c.colours, c.cursorColumn, c.pairZero);
    for (const Expected& e : c.expected) {
      // The expected columns count from 1 and the array from 0, hence the subtraction.
      EXPECT_EQ(static_cast<int>(drawn[e.column - 1]), e.attribute) << "column " << e.column;
    }
    // Whatever the choice, every cell looks as the screen has it: text in its own colour, a
    // blank on its own background.
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = row[column - 1];
      if (blanks[cell.character]) {
        // The mask keeps the three background bits. Foreground and blinking may differ, because a
        // blank shows neither: 0x8C for a 0x07 blank passes, both giving 0, while 0x0C for a 0x17
        // blank would fail, 0 against 0x10.
        EXPECT_EQ(drawn[column - 1] & 0x70, cell.attribute & 0x70) << "column " << column;
      } else {
        // Text has to match in all eight bits, blinking included.
        EXPECT_EQ(drawn[column - 1], cell.attribute) << "column " << column;
      }
    }
  }
}

}  // namespace

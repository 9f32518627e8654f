// The window around the PC screen: when the screen shows, where the key line goes, the notice.
#include "services/terminal/window_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LayoutCase {
  const char* name;
  int rows, columns;
  WindowLayout expected;
};

TEST(WindowLayout, TheScreenNeeds80x24AndRow26HoldsTheKeyLine) {
  const LayoutCase cases[] = {
      {"the most common default: row 25 is written only at the end", 24, 80, {true, 0}},
      {"the PC's own size", 25, 80, {true, 0}},
      {"one row to spare", 26, 80, {true, kKeyLineRow}},
      {"larger every way", 30, 100, {true, kKeyLineRow}},
      {"one row short", 23, 80, {false, 0}},
      {"one column short", 40, 79, {false, 0}},
      {"small every way", 20, 60, {false, 0}},
      {"tall but narrow: no key line beside a notice", 40, 60, {false, 0}},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(windowLayout(c.rows, c.columns), c.expected) << c.name;
  }
}

std::string noticeText(const std::vector<NoticeLine>& notice) {
  std::string text;
  for (const NoticeLine& line : notice) text += line.text + "\n";
  return text;
}

TEST(TooSmallNotice, SaysTheSizeNeededAndTheSizeNowInTheMiddleOfTheWindow) {
  const std::vector<NoticeLine> notice = tooSmallNotice(20, 60);
  EXPECT_EQ(noticeText(notice),
            "The window is too small.\n"
            "Needed: 80 x 24\n"
            "Now:    60 x 20\n"
            "Make it larger to go on; keys typed until then are ignored.\n");
  ASSERT_EQ(notice.size(), 4u);
  EXPECT_EQ(notice.front().row, 9);  // (20 - 4) / 2 + 1
  EXPECT_EQ(notice.front().column, 1);  // the widest line has 59 characters of 60
  for (size_t i = 0; i < notice.size(); ++i) {
    EXPECT_EQ(notice[i].row, notice.front().row + static_cast<int>(i));
    EXPECT_EQ(notice[i].column, notice.front().column) << "one block, left aligned";
  }
}

TEST(TooSmallNotice, FitsEveryWindowAndKeepsTheSizesWhereRowsAreFew) {
  for (int rows = 1; rows <= 30; ++rows) {
    for (int columns = 1; columns <= 90; ++columns) {
      const std::vector<NoticeLine> notice = tooSmallNotice(rows, columns);
      ASSERT_FALSE(notice.empty()) << rows << " x " << columns;
      ASSERT_LE(static_cast<int>(notice.size()), rows) << rows << " x " << columns;
      for (const NoticeLine& line : notice) {
        ASSERT_GE(line.row, 1);
        ASSERT_LE(line.row, rows) << rows << " x " << columns;
        ASSERT_GE(line.column, 1);
        ASSERT_LE(line.column - 1 + static_cast<int>(line.text.size()), columns)
            << rows << " x " << columns << ": " << line.text;
      }
    }
  }
  // Few rows: the advice goes first, then the title; the two sizes stay.
  EXPECT_EQ(noticeText(tooSmallNotice(4, 40)),
            "The window is too small.\nNeeded: 80 x 24\nNow:    40 x 4\n");
  EXPECT_EQ(noticeText(tooSmallNotice(2, 40)), "Needed: 80 x 24\nNow:    40 x 2\n");
  // Narrow: wrapped at blanks, never inside a size; a size wider than the window is cut.
  EXPECT_EQ(noticeText(tooSmallNotice(20, 12)),
            "The window\nis too\nsmall.\nNeeded:\n80 x 24\nNow:\n12 x 20\nMake it\n"
            "larger to go\non; keys\ntyped until\nthen are\nignored.\n");
  EXPECT_EQ(noticeText(tooSmallNotice(3, 5)), "Neede\n80 x\nNow:\n");
}

TEST(KeyLine, NamesTheKeysOfEachPhaseApartByDotsOrBars) {
  EXPECT_EQ(keyLine(InputPhase::kLineInput, true),
            U"Enter: list the .pln files of this directory \u00B7 Ctrl-C: stop");
  EXPECT_EQ(keyLine(InputPhase::kKeyPolling, true),
            U"Up/Down move \u00B7 + mark \u00B7 - unmark \u00B7 "
            U"ESC rename the marked files and quit");
  EXPECT_EQ(keyLine(InputPhase::kKeyPolling, false),
            U"Up/Down move | + mark | - unmark | ESC rename the marked files and quit");
  EXPECT_EQ(keyLine(InputPhase::kAnyKey, true), U"Any key: return to system");
  EXPECT_EQ(keyLine(InputPhase::kNone, true), U"");
  for (const InputPhase phase : {InputPhase::kLineInput, InputPhase::kKeyPolling}) {
    EXPECT_LE(keyLine(phase, true).size(), static_cast<size_t>(kNeededColumns));
  }
}

}  // namespace

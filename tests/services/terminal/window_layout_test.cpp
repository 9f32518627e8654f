// The window around the PC screen: when the screen shows, where the key line goes, the notice.
#include "services/terminal/window_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One window size and the whole layout expected for it. A second value of 0 in expected means that
// no row holds the key line.
struct LayoutCase {
  const char* name;
  int rows, columns;
  WindowLayout expected;
};

TEST(WindowLayout, TheScreenNeeds80x24AndRow26HoldsTheKeyLine) {
  // The sizes stand on both sides of each limit: 24 rows against 23, 80 columns against 79, and 26
  // rows against 25 for the key line. With 24 or 25 rows the screen shows but the key line has no
  // row.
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

// Joins the lines with a newline after each one, the last included. Rows and columns are dropped
// here, so a test that cares where the text stands has to check them itself.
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
  // Stops the test on a wrong count, since front() below must not be called on an empty notice.
  ASSERT_EQ(notice.size(), 4u);
  EXPECT_EQ(notice.front().row, 9);  // (20 - 4) / 2 + 1
  EXPECT_EQ(notice.front().column, 1);  // the widest line has 59 characters of 60
  // Four lines from row 9 fill rows 9 to 12, which leaves eight rows free above and eight below.
  for (size_t i = 0; i < notice.size(); ++i) {
    EXPECT_EQ(notice[i].row, notice.front().row + static_cast<int>(i));
    EXPECT_EQ(notice[i].column, notice.front().column) << "one block, left aligned";
  }
}

TEST(TooSmallNotice, FitsEveryWindowAndKeepsTheSizesWhereRowsAreFew) {
  // The sweep runs past 24 rows and 80 columns, so the notice must also be well formed for a
  // window that is large enough for the screen. The assertions end the test at the first bad size
  // instead of reporting thousands.
  for (int rows = 1; rows <= 30; ++rows) {
    for (int columns = 1; columns <= 90; ++columns) {
      const std::vector<NoticeLine> notice = tooSmallNotice(rows, columns);
      ASSERT_FALSE(notice.empty()) << rows << " x " << columns;
      ASSERT_LE(static_cast<int>(notice.size()), rows) << rows << " x " << columns;
      for (const NoticeLine& line : notice) {
        ASSERT_GE(line.row, 1);
        ASSERT_LE(line.row, rows) << rows << " x " << columns;
        ASSERT_GE(line.column, 1);
        // Columns count from 1, so a line of 59 characters at column 1 ends in column 1 - 1 + 59 =
        // 59.
        ASSERT_LE(line.column - 1 + static_cast<int>(line.text.size()), columns)
            << rows << " x " << columns << ": " << line.text;
      }
    }
  }
  // Few rows: the advice goes first, then the title; the two sizes stay.
  EXPECT_EQ(noticeText(tooSmallNotice(4, 40)),
            "The window is too small.\nNeeded: 80 x 24\nNow:    40 x 4\n");
  EXPECT_EQ(noticeText(tooSmallNotice(2, 40)), "Needed: 80 x 24\nNow:    40 x 2\n");
  // Narrow: wrapped at blanks, never inside a size; a size wider than the window drops its
  // blanks, and then is cut.
  EXPECT_EQ(noticeText(tooSmallNotice(20, 12)),
            "The window\nis too\nsmall.\nNeeded:\n80 x 24\nNow:\n12 x 20\nMake it\n"
            "larger to go\non; keys\ntyped until\nthen are\nignored.\n");
  // "80 x 24" has seven characters and shrinks to the five of "80x24", while "5 x 3" fits five
  // columns with its blanks.
  EXPECT_EQ(noticeText(tooSmallNotice(3, 5)), "80x24\nNow:\n5 x 3\n");
}

// The size now, as the window's width holds it: whole, else without its blanks, cut at the
// window's edge.
std::string sizeNowAsItFits(int rows, int columns) {
  // Columns come first in the text, the reverse of the parameter order.
  std::string size = std::to_string(columns) + " x " + std::to_string(rows);
  if (static_cast<int>(size.size()) > columns) {
    size = std::to_string(columns) + "x" + std::to_string(rows);
  }
  // A count beyond the end of the string takes all of it, so a size that fits is left alone. For 1
  // row of 2 columns, "2 x 1" becomes "2x1" and is then cut to "2x".
  return size.substr(0, static_cast<size_t>(columns));
}

TEST(TooSmallNotice, EveryWindowShowsTheSizeNow) {
  for (int rows = 1; rows <= 30; ++rows) {
    for (int columns = 1; columns <= 90; ++columns) {
      const std::string size = sizeNowAsItFits(rows, columns);
      bool shown = false;
      for (const NoticeLine& line : tooSmallNotice(rows, columns)) {
        // The whole line is compared, because a size cut to one digit could be found by chance
        // inside another line. The size may stand alone or behind its label.
        shown |= line.text == size || line.text == "Now:    " + size;
      }
      EXPECT_TRUE(shown) << rows << " x " << columns << ":\n"
                         << noticeText(tooSmallNotice(rows, columns));
    }
  }
}

// Where the bottom-right cell cannot be written (a terminal that wraps at once), no line
// reaches the last column, and the size now still shows, whole.
TEST(TooSmallNotice, KeepsOutOfALastColumnThatCannotBeWritten) {
  for (int rows = 1; rows <= 30; ++rows) {
    // Starts at 2 because a window of one column has nothing but its last column, which the false
    // below puts out of bounds.
    for (int columns = 2; columns <= 90; ++columns) {
      const std::vector<NoticeLine> notice = tooSmallNotice(rows, columns, false);
      const std::string now = std::to_string(columns) + "x" + std::to_string(rows);
      bool shown = false;
      for (const NoticeLine& line : notice) {
        EXPECT_LT(line.column + static_cast<int>(line.text.size()) - 1, columns)
            << rows << " x " << columns << ":\n" << noticeText(notice);
        std::string text = line.text;
        // Without blanks, "Now:    60 x 20" and "60x20" both contain "60x20", so one search finds
        // the size in either form and with or without its label.
        std::erase(text, ' ');
        shown |= text.find(now) != std::string::npos;
      }
      // A size wider than all but one column is cut as in any window.
      if (static_cast<int>(now.size()) < columns) {
        // With four columns, "4x9" has three characters and must show, but "4x10" needs all four
        // and is not asked for.
        EXPECT_TRUE(shown) << rows << " x " << columns << ":\n" << noticeText(notice);
      }
    }
  }
}

struct NoticeCase {
  const char* name;
  int rows, columns;
  const char* text;
};

TEST(TooSmallNotice, TheSmallestWindowsKeepTheSizeNowAndGiveTheLabelsUpFirst) {
  // Both labels and both sizes on lines of their own take four rows, so with three rows one line
  // has to go. At fourteen columns "Now:    14 x 3" just fits on one row, which leaves two rows
  // for "Needed:" and its size.
  const NoticeCase cases[] = {
      {"three rows of five columns: the label of the size needed gives way, and the size "
       "needed drops its blanks",
       3, 5, "80x24\nNow:\n5 x 3\n"},
      {"four rows of five columns: both labels", 4, 5, "Neede\n80x24\nNow:\n5 x 4\n"},
      {"three rows of six columns", 3, 6, "80x24\nNow:\n6 x 3\n"},
      {"three rows of twelve columns", 3, 12, "80 x 24\nNow:\n12 x 3\n"},
      {"three rows of fourteen: the size now beside its label", 3, 14,
       "Needed:\n80 x 24\nNow:    14 x 3\n"},
      {"four rows of twelve: both labels on lines of their own", 4, 12,
       "Needed:\n80 x 24\nNow:\n12 x 4\n"},
      {"two rows of twelve: the two sizes alone", 2, 12, "80 x 24\n12 x 2\n"},
      {"two rows of five", 2, 5, "80x24\n5 x 2\n"},
      {"one row, wide: the size now alone, with its label", 1, 40, "Now:    40 x 1\n"},
      {"one row of five columns: the size now alone", 1, 5, "5 x 1\n"},
      {"one row of three: the size now without its blanks", 1, 3, "3x1\n"},
      {"one row of two: the size now cut", 1, 2, "2x\n"},
      {"one cell: the size now cut to its first digit", 1, 1, "1\n"},
      {"three rows of three: every line cut", 3, 3, "80x\nNow\n3x3\n"},
      {"five columns, many rows: a size now longer than the width is cut", 1000, 5,
       "The\nwindo\nis\ntoo\nsmall\nNeede\n80x24\nNow:\n5x100\nMake\nit\nlarge\nto go\n"
       "on;\nkeys\ntyped\nuntil\nthen\nare\nignor\n"},
  };
  for (const NoticeCase& c : cases) {
    EXPECT_EQ(noticeText(tooSmallNotice(c.rows, c.columns)), c.text) << c.name;
  }
  // The table above compares text alone, so the positions are checked here for one window that the
  // notice fills completely.
  const std::vector<NoticeLine> notice = tooSmallNotice(3, 5);
  ASSERT_EQ(notice.size(), 3u);
  for (size_t i = 0; i < notice.size(); ++i) {
    EXPECT_EQ(notice[i].row, static_cast<int>(i) + 1) << "every row of the window";
    EXPECT_EQ(notice[i].column, 1) << "the widest line has all five columns";
  }
}

TEST(KeyLine, NamesTheKeysOfEachPhaseApartByDotsOrBars) {
  // The second argument picks the separator: a middle dot when true, a bar when false.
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
    // The text is UTF-32, so size() counts the dot as one character, as wide as it shows; in UTF-8
    // it would count as two. The dot and the bar are one character each, so the form with bars is
    // no longer than this one.
    EXPECT_LE(keyLine(phase, true).size(), static_cast<size_t>(kNeededColumns));
  }
}

}  // namespace

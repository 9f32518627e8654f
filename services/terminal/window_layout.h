// What a terminal window of a given size shows around the PC screen: the screen itself once the
// window is large enough, otherwise a notice that says so; and, in rows to spare below the
// screen, one line with the keys of the current phase. Pure: sizes and texts.
#pragma once

#include <string>
#include <vector>

#include "services/console/screen_model.h"
#include "services/console/terminal.h"

// The smallest window that shows the whole screen the program writes: row 25 is never written
// before the end, so 24 rows do.
constexpr int kNeededRows = kWindowRows;
constexpr int kNeededColumns = kScreenColumns;
// The row of the key line: the first below the PC screen.
constexpr int kKeyLineRow = kScreenRows + 1;

struct WindowLayout {
  bool showsScreen = true;  // false: the window is too small, and shows the notice instead
  int keyLineRow = 0;       // kKeyLineRow when the screen shows and the window has that row
  friend bool operator==(const WindowLayout&, const WindowLayout&) = default;
};

// The layout of a window of `rows` x `columns`.
WindowLayout windowLayout(int rows, int columns);

// One line of the notice, at its row and column (counted from 1).
struct NoticeLine {
  int row;
  int column;
  std::string text;  // ASCII
};

// The notice of a window too small: a title, the size needed and the size now, and what to do,
// wrapped at blanks to the window's width (a size never breaks, and where it is wider than the
// window it drops its blanks; a word still wider is cut) and set in the middle of the window as
// one block. Where rows are few, the advice, the title, the label of the size needed, that of
// the size now, and the size needed give way in that order: every window shows the size now.
// Without `lastColumnUsable` (a terminal that scrolls when the bottom-right cell is written)
// the lines keep out of the last column.
std::vector<NoticeLine> tooSmallNotice(int rows, int columns, bool lastColumnUsable = true);

// The keys of `phase`, as the key line shows them ("Up/Down move · + mark ..."); the parts are
// set apart by a middle dot when `unicode`, otherwise by a bar. Empty for kNone.
std::u32string keyLine(InputPhase phase, bool unicode);

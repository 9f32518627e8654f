// The list window's place on the PC screen and the limit on marks: the one home of these
// facts, for the drawing, the key loop and the tests. Positions only; no drawing here.
#pragma once

#include <cstdint>

// The window's first row, right under the four title rows.
constexpr int16_t kFirstListRow = 5;
// The window's last row; rows 24 and 25 stay outside it.
constexpr int16_t kLastListRow = 23;
// Entries the window shows at once, one per row, always all of them: 19.
constexpr int16_t kListRows = kLastListRow - kFirstListRow + 1;
// The column of the "->" mark's first character; the mark takes two columns.
constexpr int16_t kMarkColumn = 30;
// The column of a name's first character: the mark, one blank, then the name.
constexpr int16_t kNameColumn = 33;
// Entries that may be marked at once; a "+" that would mark one more only beeps.
constexpr int16_t kMarkLimit = 20;

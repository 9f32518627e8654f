// The terminal's colour economy: the attribute each cell of a row is drawn in, with as few
// changes of colour as it can. Pure: it knows only cells, not curses, which draws what it picks.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "services/console/screen_model.h"

// The attribute of curses' colour pair 0, which the terminal sets up as yellow on black: the
// list's colour and, while the bottom entry is unmarked, the mark's (while a line is typed,
// pair 0 is the line's colour instead). curses goes back to pair 0
// at the end of every update, so an update that ends in any other colour pays for that colour
// and again for the way back (some 35 bytes, more than the change itself when the "->" mark
// moves). Drawn in pair 0, most changes send no colour at all.
constexpr uint8_t kPairZeroAttribute = 0x0E;

// The attribute of a blank that needs no colour of its own on a terminal without colours:
// plain, the PC's grey on black.
constexpr uint8_t kPlainAttribute = 0x07;

// The characters that show as a blank on the terminal, by code: those whose glyph there is a
// space (the space itself, code 0, and whatever the glyph table turns into a space).
using BlankCharacters = std::bitset<256>;

// The attribute each cell of `row` is drawn in, column 1 first. A blank shows nothing of its
// foreground, so it may be drawn in any colour on its own background. A character that is not in
// `blanks` keeps its own attribute, and so does the blank under the visible cursor, which some
// terminals paint the cursor in (`cursorColumn`: its column in this row, 0 when it is not in
// this row). Any other blank keeps its background and takes:
// - the attribute of the text on both sides of it, when the nearest text to its left and to
//   its right have the same attribute on the blank's background: the run needs no change;
// - otherwise, on black, pair 0's attribute when the terminal has colours (`colours`), so that
//   runs of blanks need no colour of their own and the blank rows curses scrolls in already
//   match; kPlainAttribute when it has none;
// - otherwise its own.
// `pairZero`: the attribute of pair 0 on a terminal with colours (the edited line's colour
// while a line is typed, kPairZeroAttribute otherwise).
std::array<uint8_t, kScreenColumns> drawnAttributes(const std::array<Cell, kScreenColumns>& row,
                                                    const BlankCharacters& blanks, bool colours,
                                                    int cursorColumn,
                                                    uint8_t pairZero = kPairZeroAttribute);

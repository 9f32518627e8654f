// The colours the tests speak of, in one place and kept apart by name: the PC's sixteen text
// colours by their numbers (what the screen model holds), and the palette of the terminal
// emulator that the end-to-end tests read through (what a cell there reports), with the
// palette index each PC colour shows as. Header only; no drawing here.
#pragma once

// The PC's text colours, 0 to 15: the low four bits of a cell's attribute.
namespace pc_colour {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
// Added to a foreground colour (as the PC's colour statement takes it, 16 to 31): the same
// colour, blinking.
inline constexpr int kBlinking = 16;
}  // namespace pc_colour

// The terminal's palette indices, by the names of its own numbering (SGR 30 to 37, then the
// bright half): red is 1 and blue 4 here, the other way round from the PC.
namespace palette {
inline constexpr int kBlack = 0;
inline constexpr int kRed = 1;
inline constexpr int kGreen = 2;
inline constexpr int kYellow = 3;
inline constexpr int kBlue = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kCyan = 6;
inline constexpr int kWhite = 7;  // shown as a light grey
inline constexpr int kBrightBlack = 8;
inline constexpr int kBrightRed = 9;
inline constexpr int kBrightGreen = 10;
inline constexpr int kBrightYellow = 11;
inline constexpr int kBrightBlue = 12;
inline constexpr int kBrightMagenta = 13;
inline constexpr int kBrightCyan = 14;
inline constexpr int kBrightWhite = 15;
}  // namespace palette

// The palette index that the PC colour `pcColour` (0 to 15) shows as on a terminal of 16
// colours: the dark half by its colour, the bright half the same colour in the bright half.
constexpr int shownAs(int pcColour) {
  constexpr int kDarkHalf[8] = {palette::kBlack, palette::kBlue,    palette::kGreen,
                                palette::kCyan,  palette::kRed,     palette::kMagenta,
                                palette::kYellow, palette::kWhite};
  return kDarkHalf[pcColour & 7] + (pcColour & 8);
}

// The palette index that `pcColour` shows as on a terminal of 8 colours, where the bright half
// is its dark colour, drawn in bold.
constexpr int shownInEightColoursAs(int pcColour) { return shownAs(pcColour & 7); }

static_assert(shownAs(pc_colour::kYellow) == palette::kBrightYellow);
static_assert(shownAs(pc_colour::kBrown) == palette::kYellow);
static_assert(shownAs(pc_colour::kLightGrey) == palette::kWhite);
static_assert(shownInEightColoursAs(pc_colour::kLightRed) == palette::kRed);

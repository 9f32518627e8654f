// The PC keyboard's key texts: the character of each key that gives one, and the scan code that
// follows code 0 for each key that gives none. The one home of these codes: the key table makes
// key texts from them, the line editor and the key loop read them, the tests build keys with them.
// The codes are those of the PC's enhanced keyboard; where Alt, Ctrl and Shift meet, Alt counts
// first, then Ctrl, then Shift, as the PC's keyboard handler takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/dos/control_codes.h"

namespace pc_key {

// --- keys that give a character of their own ---

inline constexpr char kCtrlC = control_code::kCtrlC;
inline constexpr char kBackspace = control_code::kBackspace;
inline constexpr char kTab = control_code::kTab;
inline constexpr char kCtrlEnter = control_code::kLineFeed;
inline constexpr char kEnter = control_code::kCarriageReturn;
inline constexpr char kEsc = control_code::kEscape;
inline constexpr char kCtrlBackspace = control_code::kDelete;

// --- scan codes of the keys that give code 0 first ---

inline constexpr uint8_t kAltEsc = 1;
inline constexpr uint8_t kCtrlAt = 3;  // Ctrl-@ (Ctrl-2): the PC gives no character for it
inline constexpr uint8_t kAltBackspace = 14;
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kAltQ = 16;  // Alt-Q to Alt-P: 16 to 25
inline constexpr uint8_t kAltP = 25;
inline constexpr uint8_t kAltLeftBracket = 26;
inline constexpr uint8_t kAltRightBracket = 27;
inline constexpr uint8_t kAltEnter = 28;
inline constexpr uint8_t kAltA = 30;  // Alt-A to Alt-L: 30 to 38
inline constexpr uint8_t kAltL = 38;
inline constexpr uint8_t kAltSemicolon = 39;
inline constexpr uint8_t kAltQuote = 40;
inline constexpr uint8_t kAltBackquote = 41;
inline constexpr uint8_t kAltBackslash = 43;
inline constexpr uint8_t kAltZ = 44;  // Alt-Z to Alt-M: 44 to 50
inline constexpr uint8_t kAltM = 50;
inline constexpr uint8_t kAltComma = 51;
inline constexpr uint8_t kAltPeriod = 52;
inline constexpr uint8_t kAltSlash = 53;
inline constexpr uint8_t kAltKeypadStar = 55;
inline constexpr uint8_t kF1 = 59;  // F1 to F10: 59 to 68
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kAltKeypadMinus = 74;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kKeypad5 = 76;  // never given: the PC gives nothing for keypad 5 alone
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kAltKeypadPlus = 78;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kShiftF1 = 84;  // Shift-F1 to Shift-F10: 84 to 93
inline constexpr uint8_t kCtrlF1 = 94;   // Ctrl-F1 to Ctrl-F10: 94 to 103
inline constexpr uint8_t kAltF1 = 104;   // Alt-F1 to Alt-F10: 104 to 113
inline constexpr uint8_t kAltF10 = 113;
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlPgDn = 118;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kAlt1 = 120;  // Alt-1 to Alt-9, then Alt-0: 120 to 129
inline constexpr uint8_t kAlt0 = 129;
inline constexpr uint8_t kAltMinus = 130;
inline constexpr uint8_t kAltEquals = 131;
inline constexpr uint8_t kCtrlPgUp = 132;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
inline constexpr uint8_t kShiftF11 = 135;
inline constexpr uint8_t kShiftF12 = 136;
inline constexpr uint8_t kCtrlF11 = 137;
inline constexpr uint8_t kCtrlF12 = 138;
inline constexpr uint8_t kAltF11 = 139;
inline constexpr uint8_t kAltF12 = 140;
inline constexpr uint8_t kCtrlUp = 141;
inline constexpr uint8_t kCtrlKeypadMinus = 142;
inline constexpr uint8_t kCtrlKeypad5 = 143;
inline constexpr uint8_t kCtrlKeypadPlus = 144;
inline constexpr uint8_t kCtrlDown = 145;
inline constexpr uint8_t kCtrlIns = 146;
inline constexpr uint8_t kCtrlDel = 147;
inline constexpr uint8_t kCtrlTab = 148;
inline constexpr uint8_t kCtrlKeypadSlash = 149;
inline constexpr uint8_t kCtrlKeypadStar = 150;
inline constexpr uint8_t kAltHome = 151;
inline constexpr uint8_t kAltUp = 152;
inline constexpr uint8_t kAltPgUp = 153;
inline constexpr uint8_t kAltLeft = 155;
inline constexpr uint8_t kAltRight = 157;
inline constexpr uint8_t kAltEnd = 159;
inline constexpr uint8_t kAltDown = 160;
inline constexpr uint8_t kAltPgDn = 161;
inline constexpr uint8_t kAltIns = 162;
inline constexpr uint8_t kAltDel = 163;
inline constexpr uint8_t kAltKeypadSlash = 164;
inline constexpr uint8_t kAltTab = 165;
inline constexpr uint8_t kAltKeypadEnter = 166;

// The PC keyboard's three rows of letters and its row of digits: Alt with a key of a row gives
// code 0 and the scan code of the row's first key plus the key's place in the row (Alt-Q 16,
// Alt-P 25, Alt-A 30, Alt-M 50, Alt-1 120, Alt-0 129).
struct KeyRow {
  std::string_view keys;
  uint8_t firstScanCode;
};
inline constexpr KeyRow kAltRows[] = {
    {"qwertyuiop", kAltQ},
    {"asdfghjkl", kAltA},
    {"zxcvbnm", kAltZ},
    {"1234567890", kAlt1},
};

// The key text of a key that gives the character `code`.
inline std::string characterKey(char code) { return std::string(1, code); }
// The key text of a key that gives code 0 and `scanCode`.
inline std::string extendedKey(uint8_t scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

}  // namespace pc_key

// The key mapping from what curses reads to the PC's key texts, without a terminal.
#define NCURSES_NOMACROS
#include "services/console/key_table.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The codes a terminal's extended keys might have been given by curses.
constexpr int kCtrlLeftCode = 0x240;
// Like the other codes in this group it lies above KEY_MAX (octal 777, 511), so it cannot collide
// with a KEY_ constant used in the cases below.
constexpr int kCtrlRightCode = 0x241;
constexpr int kCtrlEndCode = 0x242;
constexpr int kCtrlPgDnCode = 0x243;
constexpr int kCtrlHomeCode = 0x244;
constexpr int kCtrlPgUpCode = 0x245;

// KeyTable asks this function for the code behind a terminfo capability name. The answer 0 means
// that the terminal has no such key.
int fakeCapabilityCode(const char* name) {
  const std::pair<const char*, int> known[] = {
      {"kLFT5", kCtrlLeftCode}, {"kRIT5", kCtrlRightCode}, {"kEND5", kCtrlEndCode},
      {"kNXT5", kCtrlPgDnCode}, {"kHOM5", kCtrlHomeCode},  {"kPRV5", kCtrlPgUpCode},
  };
  for (const auto& [capability, code] : known) {
    // Compares the characters, since equal names need not share one address.
    if (std::strcmp(capability, name) == 0) return code;
  }
  return 0;
}

// The flag separates curses key codes from typed characters, whose numbers overlap: 258 is
// KEY_DOWN as a code but the letter U+0102 as a character.
RawKey code(int value) { return RawKey{true, static_cast<uint32_t>(value)}; }
RawKey typed(char32_t value) { return RawKey{false, static_cast<uint32_t>(value)}; }
std::vector<RawKey> typedText(std::string_view text) {
  std::vector<RawKey> keys;
  // Each byte becomes one raw key, so this suits ASCII text only. The cast to unsigned char keeps
  // a byte above 127 from turning into a huge value by sign extension.
  for (const char c : text) keys.push_back(typed(static_cast<unsigned char>(c)));
  return keys;
}

// An extended key is a NUL followed by its scan code, for example 0 and 72 for the up arrow.
// Building it from a character list keeps the leading NUL.
std::string extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }
std::string character(int c) { return std::string(1, static_cast<char>(c)); }

// One row of the tables below: the raw keys offered, the kind of event expected and what must
// remain unread.
struct KeyCase {
  // Also becomes part of the test's name, so it must be unique within its table and use only
  // letters and digits.
  const char* name;
  std::vector<RawKey> input;
  KeyEvent::Kind kind;
  std::string text;  // the key text, for kKey
  // Rows that leave it out demand that the decoding uses up the whole input.
  size_t left = 0;   // raw keys the decoding must leave for the next key
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, not a
// dump of the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

constexpr auto kKey = KeyEvent::Kind::kKey;
constexpr auto kNone = KeyEvent::Kind::kNone;
constexpr auto kUnmappable = KeyEvent::Kind::kUnmappable;

class KeyTableTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, DecodesOneKey) {
  const KeyCase& c = GetParam();
  const KeyTable table(fakeCapabilityCode);
  // decode() removes what it used from the front of this queue, so the size afterwards tells how
  // many raw keys one call consumed.
  std::deque<RawKey> input(c.input.begin(), c.input.end());
  const KeyEvent key = table.decode(input);
  EXPECT_EQ(key.kind, c.kind);
  // The text is compared only for real keys; for the other kinds the rows leave it empty and it is
  // not checked.
  if (c.kind == kKey) {
    EXPECT_EQ(key.text, c.text);
  }
  EXPECT_EQ(input.size(), c.left);
}

// Scan codes are not one unbroken run: F1 to F10 are 59 to 68, but F11 and F12 jump to 133 and
// 134, and Ctrl-PgUp is 132 although its neighbours end at 119. Swallowed keys give kNone yet are
// still consumed, so they cannot block the keys behind them.
const KeyCase kCursesKeys[] = {
    {"Up", {code(KEY_UP)}, kKey, extended(72)},
    {"Down", {code(KEY_DOWN)}, kKey, extended(80)},
    {"Left", {code(KEY_LEFT)}, kKey, extended(75)},
    {"Right", {code(KEY_RIGHT)}, kKey, extended(77)},
    {"Home", {code(KEY_HOME)}, kKey, extended(71)},
    {"End", {code(KEY_END)}, kKey, extended(79)},
    {"PgUp", {code(KEY_PPAGE)}, kKey, extended(73)},
    {"PgDn", {code(KEY_NPAGE)}, kKey, extended(81)},
    {"Ins", {code(KEY_IC)}, kKey, extended(82)},
    {"Del", {code(KEY_DC)}, kKey, extended(83)},
    {"KeypadHome", {code(KEY_A1)}, kKey, extended(71)},
    {"KeypadPgDn", {code(KEY_C3)}, kKey, extended(81)},
    {"F1", {code(KEY_F(1))}, kKey, extended(59)},
    {"F10", {code(KEY_F(10))}, kKey, extended(68)},
    {"F11", {code(KEY_F(11))}, kKey, extended(133)},
    {"F12", {code(KEY_F(12))}, kKey, extended(134)},
    {"CtrlLeft", {code(kCtrlLeftCode)}, kKey, extended(115)},
    {"CtrlRight", {code(kCtrlRightCode)}, kKey, extended(116)},
    {"CtrlEnd", {code(kCtrlEndCode)}, kKey, extended(117)},
    {"CtrlPgDn", {code(kCtrlPgDnCode)}, kKey, extended(118)},
    {"CtrlHome", {code(kCtrlHomeCode)}, kKey, extended(119)},
    {"CtrlPgUp", {code(kCtrlPgUpCode)}, kKey, extended(132)},
    {"KeypadEnter", {code(KEY_ENTER)}, kKey, character(13)},
    {"BackspaceKey", {code(KEY_BACKSPACE)}, kKey, character(8)},
    {"Keypad5Swallowed", {code(KEY_B2)}, kNone, ""},
    {"MouseSwallowed", {code(KEY_MOUSE)}, kNone, ""},
    {"ResizeSwallowed", {code(KEY_RESIZE)}, kNone, ""},
    {"UnlistedFunctionKeySwallowed", {code(KEY_F(13))}, kNone, ""},
    {"OnlyTheFirstKeyIsTaken", {code(KEY_UP), code(KEY_DOWN)}, kKey, extended(72), 1},
};
// The lambda names each test after its row, as in CursesCodes/KeyTableTest.DecodesOneKey/Up, in
// place of a bare index.
INSTANTIATE_TEST_SUITE_P(CursesCodes, KeyTableTest, testing::ValuesIn(kCursesKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Typed Unicode characters become bytes of code page 437, such as 0x82 for é. The input 0x85 is a
// control character in Unicode and stays unmappable, although a byte 0x85 exists in the code page.
// Ctrl-@ gives NUL and 3, which keeps it apart from Ctrl-C, the single byte 3.
const KeyCase kCharacters[] = {
    {"Enter", {typed(13)}, kKey, character(13)},
    {"CtrlJ", {typed(10)}, kKey, character(10)},
    {"Tab", {typed(9)}, kKey, character(9)},
    {"CtrlH", {typed(8)}, kKey, character(8)},
    {"DeleteCharacterIsBackspace", {typed(127)}, kKey, character(8)},
    {"CtrlC", {typed(3)}, kKey, character(3)},
    {"CtrlZ", {typed(26)}, kKey, character(26)},
    {"CtrlAt", {typed(0)}, kKey, extended(3)},
    {"Letter", {typed('a')}, kKey, "a"},
    {"Blank", {typed(' ')}, kKey, " "},
    {"AccentedLetter", {typed(U'é')}, kKey, "\x82"},
    {"BoxDrawing", {typed(U'╔')}, kKey, "\xC9"},
    {"NoBreakSpace", {typed(U'\u00A0')}, kKey, "\xFF"},
    {"GlyphOfControlRange", {typed(U'↕')}, kKey, character(18)},
    {"EuroSignUnmappable", {typed(U'€')}, kUnmappable, ""},
    {"C1ControlUnmappable", {typed(0x85)}, kUnmappable, ""},
};
INSTANTIATE_TEST_SUITE_P(Characters, KeyTableTest, testing::ValuesIn(kCharacters),
                         [](const auto& info) { return std::string(info.param.name); });

// ESC directly followed by a letter or digit is read as Alt with that key, numbered by keyboard
// position: Q is 16 and P, nine keys along, is 25; Alt-1 is 120 and Alt-0, after the 9, is 129.
// With another follower ESC counts alone and the follower is left in the queue. ESC and O would
// also begin an SS3 sequence, so it is Alt-O only when nothing comes after it.
const KeyCase kEscapes[] = {
    {"LoneEsc", {typed(27)}, kKey, character(27)},
    {"AltQ", {typed(27), typed('q')}, kKey, extended(16)},
    {"AltP", {typed(27), typed('p')}, kKey, extended(25)},
    {"AltA", {typed(27), typed('a')}, kKey, extended(30)},
    {"AltL", {typed(27), typed('l')}, kKey, extended(38)},
    {"AltZ", {typed(27), typed('z')}, kKey, extended(44)},
    {"AltX", {typed(27), typed('x')}, kKey, extended(45)},
    {"AltM", {typed(27), typed('m')}, kKey, extended(50)},
    {"AltShiftQ", {typed(27), typed('Q')}, kKey, extended(16)},
    {"Alt1", {typed(27), typed('1')}, kKey, extended(120)},
    {"Alt0", {typed(27), typed('0')}, kKey, extended(129)},
    {"AltOAlone", {typed(27), typed('O')}, kKey, extended(24)},
    {"EscThenEsc", {typed(27), typed(27)}, kKey, character(27), 1},
    {"EscThenPunctuation", {typed(27), typed('.')}, kKey, character(27), 1},
    {"EscThenKeyCode", {typed(27), code(KEY_DOWN)}, kKey, character(27), 1},
    {"EscThenUnicode", {typed(27), typed(U'é')}, kKey, character(27), 1},
};
INSTANTIATE_TEST_SUITE_P(Escapes, KeyTableTest, testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes the vector by value, so the key is appended to a copy and the caller's stays unchanged.
// The extra key shows whether decoding stops exactly at the sequence's end.
std::vector<RawKey> followedBy(std::vector<RawKey> keys, RawKey next) {
  keys.push_back(next);
  return keys;
}

// Sequences curses did not recognise: dropped whole, and only they.
const KeyCase kUnknownSequences[] = {
    {"BracketedPasteStart", followedBy(typedText("\x1b[200~"), typed('a')), kNone, "", 1},
    {"SgrMouseReport", followedBy(typedText("\x1b[<0;12;5M"), typed('a')), kNone, "", 1},
    {"UnknownSs3", followedBy(typedText("\x1bOz"), typed('a')), kNone, "", 1},
    {"CsiCutShortByAKeyCode", {typed(27), typed('['), typed('1'), code(KEY_UP)}, kNone, "", 1},
    {"CsiCutShortByEnd", typedText("\x1b[1;5"), kNone, ""},
};
// The first three rows must leave the typed a behind. A key code cannot belong to a sequence, so
// KEY_UP cuts one short and remains as the next key; the end of the input cuts one short with
// nothing remaining.
INSTANTIATE_TEST_SUITE_P(UnknownSequences, KeyTableTest, testing::ValuesIn(kUnknownSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTable, ExtendedKeysTheTerminalLacksAreSwallowed) {
  // This lookup answers 0 for every name, as for a terminal without the Ctrl combinations, so the
  // code is unknown to the table and yields no key, but is still removed.
  const KeyTable table([](const char*) { return 0; });
  std::deque<RawKey> input{code(kCtrlLeftCode)};
  EXPECT_EQ(table.decode(input).kind, kNone);
  EXPECT_TRUE(input.empty());
}

TEST(KeyTable, KeysAfterAnUnknownSequenceKeepTheirOrder) {
  const KeyTable table(fakeCapabilityCode);
  // The sequence runs from ESC up to the x, its final character; the a and b after it are ordinary
  // typing.
  std::vector<RawKey> keys = typedText("\x1b[99xab");
  std::deque<RawKey> input(keys.begin(), keys.end());
  std::string decoded;
  // Ends only because every call removes at least one raw key, even when it yields none: the first
  // call drops the five of the sequence, the next two return a and b.
  while (!input.empty()) {
    const KeyEvent key = table.decode(input);
    if (key.kind == kKey) decoded += key.text;
  }
  EXPECT_EQ(decoded, "ab");
}

}  // namespace

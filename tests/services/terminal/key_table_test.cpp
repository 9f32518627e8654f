// The key mapping from the bytes a terminal sends to the PC's key texts, without a terminal:
// every form of every key, the Alt keys, the wait for the rest of a key, typed characters in
// the locale's encoding, and the descriptions of real terminal types.
#include "services/terminal/key_table.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "services/console/pc_keys.h"
#include "services/terminal/terminfo.h"

namespace {

using pc_key::characterKey;
using pc_key::extendedKey;

constexpr auto kKey = KeyEvent::Kind::kKey;
constexpr auto kNone = KeyEvent::Kind::kNone;
constexpr auto kUnmappable = KeyEvent::Kind::kUnmappable;

std::string noDescription(const char*) { return {}; }

// Decodes with the C.UTF-8 locale (or another) in force on this thread.
class UsingLocale {
 public:
  explicit UsingLocale(const char* name) : locale_(newlocale(LC_CTYPE_MASK, name, nullptr)) {
    if (locale_ != nullptr) previous_ = uselocale(locale_);
  }
  ~UsingLocale() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  bool loaded() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t previous_ = nullptr;
};

struct KeyCase {
  const char* name;
  std::string bytes;
  KeyEvent::Kind kind;
  std::string text;  // the key text, for kKey
  size_t left = 0;   // bytes the decoding must leave for the next key
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

KeyCase key(const char* name, std::string bytes, std::string text, size_t left = 0) {
  return {name, std::move(bytes), kKey, std::move(text), left};
}
KeyCase scan(const char* name, std::string bytes, uint8_t scanCode, size_t left = 0) {
  return key(name, std::move(bytes), extendedKey(scanCode), left);
}
KeyCase swallowed(const char* name, std::string bytes, size_t left = 0) {
  return {name, std::move(bytes), kNone, "", left};
}
KeyCase refused(const char* name, std::string bytes, size_t left = 0) {
  return {name, std::move(bytes), kUnmappable, "", left};
}

// Each case is decoded as it stands, all its bytes there at once and nothing more to come.
class KeyForms : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyForms, DecodeToThePcKey) {
  const KeyCase& c = GetParam();
  const UsingLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.loaded());
  KeyTable table(noDescription);
  const KeyTable::Decoded decoded = table.decode(c.bytes, false);
  EXPECT_EQ(decoded.key.kind, c.kind);
  if (c.kind == kKey) {
    EXPECT_EQ(decoded.key.text, c.text);
  }
  EXPECT_EQ(c.bytes.size() - decoded.length, c.left) << "bytes taken: " << decoded.length;
}

#define CASES(suite, ...)                                                                \
  INSTANTIATE_TEST_SUITE_P(suite, KeyForms, testing::ValuesIn(std::vector<KeyCase>{__VA_ARGS__}), \
                           [](const auto& info) { return std::string(info.param.name); })

using namespace pc_key;

CASES(CursorAndEditingKeys,
      scan("UpCsi", "\x1b[A", kUp), scan("UpSs3", "\x1bOA", kUp),
      scan("DownCsi", "\x1b[B", kDown), scan("DownSs3", "\x1bOB", kDown),
      scan("RightCsi", "\x1b[C", kRight), scan("RightSs3", "\x1bOC", kRight),
      scan("LeftCsi", "\x1b[D", kLeft), scan("LeftSs3", "\x1bOD", kLeft),
      scan("HomeCsi", "\x1b[H", kHome), scan("HomeSs3", "\x1bOH", kHome),
      scan("EndCsi", "\x1b[F", kEnd), scan("EndSs3", "\x1bOF", kEnd),
      scan("HomeVt220Find", "\x1b[1~", kHome), scan("HomeRxvt", "\x1b[7~", kHome),
      scan("EndVt220Select", "\x1b[4~", kEnd), scan("EndRxvt", "\x1b[8~", kEnd),
      scan("Ins", "\x1b[2~", kIns), scan("Del", "\x1b[3~", kDel),
      scan("PgUp", "\x1b[5~", kPgUp), scan("PgDn", "\x1b[6~", kPgDn),
      scan("ShiftTab", "\x1b[Z", kShiftTab),
      // Keypad 5 as a cursor key has no PC key.
      swallowed("CenterCsi", "\x1b[E"), swallowed("CenterSs3", "\x1bOE"),
      swallowed("CenterLinuxConsole", "\x1b[G"),
      scan("OnlyTheFirstKeyIsTaken", "\x1b[A\x1b[B", kUp, 3));

CASES(FunctionKeys,
      scan("F1Ss3", "\x1bOP", kF1), scan("F4Ss3", "\x1bOS", kF1 + 3),
      scan("F1Tilde", "\x1b[11~", kF1), scan("F4Tilde", "\x1b[14~", kF1 + 3),
      scan("F5", "\x1b[15~", kF1 + 4), scan("F6", "\x1b[17~", kF1 + 5),
      scan("F10", "\x1b[21~", kF10), scan("F11", "\x1b[23~", kF11), scan("F12", "\x1b[24~", kF12),
      scan("F1LinuxConsole", "\x1b[[A", kF1), scan("F5LinuxConsole", "\x1b[[E", kF1 + 4),
      swallowed("UnknownLinuxConsoleKey", "\x1b[[Z"),
      // The VT220's F13 to F20, which rxvt and the Linux console send for Shift-F3 on.
      scan("ShiftF3AsF13", "\x1b[25~", kShiftF1 + 2),
      scan("ShiftF10AsF20", "\x1b[34~", kShiftF1 + 9));

// xterm's modified keys: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8. Alt counts before Ctrl, Ctrl
// before Shift, as on the PC.
CASES(XtermModifiedKeys,
      scan("CtrlLeft", "\x1b[1;5D", kCtrlLeft), scan("CtrlRight", "\x1b[1;5C", kCtrlRight),
      scan("CtrlEnd", "\x1b[1;5F", kCtrlEnd), scan("CtrlHome", "\x1b[1;5H", kCtrlHome),
      scan("CtrlPgDn", "\x1b[6;5~", kCtrlPgDn), scan("CtrlPgUp", "\x1b[5;5~", kCtrlPgUp),
      scan("CtrlUp", "\x1b[1;5A", kCtrlUp), scan("CtrlDown", "\x1b[1;5B", kCtrlDown),
      scan("CtrlIns", "\x1b[2;5~", kCtrlIns), scan("CtrlDel", "\x1b[3;5~", kCtrlDel),
      scan("ShiftUpIsUp", "\x1b[1;2A", kUp), scan("ShiftDelIsDel", "\x1b[3;2~", kDel),
      scan("AltUp", "\x1b[1;3A", kAltUp), scan("AltLeft", "\x1b[1;3D", kAltLeft),
      scan("AltPgDn", "\x1b[6;3~", kAltPgDn), scan("AltShiftLeft", "\x1b[1;4D", kAltLeft),
      scan("CtrlShiftLeft", "\x1b[1;6D", kCtrlLeft), scan("CtrlAltLeft", "\x1b[1;7D", kAltLeft),
      scan("AllFourLeft", "\x1b[1;16D", kAltLeft), scan("MetaLeft", "\x1b[1;9D", kAltLeft),
      scan("CtrlMetaEnd", "\x1b[1;13F", kAltEnd),
      scan("ShiftF1", "\x1b[1;2P", kShiftF1), scan("CtrlF1", "\x1b[1;5P", kCtrlF1),
      scan("AltF4", "\x1b[1;3S", kAltF1 + 3), scan("ShiftF5", "\x1b[15;2~", kShiftF1 + 4),
      scan("CtrlF10", "\x1b[21;5~", kCtrlF1 + 9), scan("ShiftF11", "\x1b[23;2~", kShiftF11),
      scan("CtrlF12", "\x1b[24;5~", kCtrlF12), scan("AltF11", "\x1b[23;3~", kAltF11),
      // Older xterms: the modifier alone after SS3.
      scan("CtrlF1OldForm", "\x1bO5P", kCtrlF1), scan("CtrlLeftOldForm", "\x1bO5D", kCtrlLeft),
      scan("CtrlLeftWithoutTheOne", "\x1b[;5D", kCtrlLeft));

CASES(RxvtKeys,
      scan("ShiftUp", "\x1b[a", kUp), scan("ShiftLeft", "\x1b[d", kLeft),
      scan("CtrlUp", "\x1bOa", kCtrlUp), scan("CtrlDown", "\x1bOb", kCtrlDown),
      scan("CtrlRight", "\x1bOc", kCtrlRight), scan("CtrlLeft", "\x1bOd", kCtrlLeft),
      scan("CtrlHome", "\x1b[7^", kCtrlHome), scan("CtrlEnd", "\x1b[8^", kCtrlEnd),
      scan("CtrlPgUp", "\x1b[5^", kCtrlPgUp), scan("CtrlPgDn", "\x1b[6^", kCtrlPgDn),
      scan("CtrlDel", "\x1b[3^", kCtrlDel), scan("ShiftDel", "\x1b[3$", kDel),
      scan("ShiftEnd", "\x1b[8$", kEnd), scan("CtrlShiftIns", "\x1b[2@", kCtrlIns),
      scan("CtrlF1", "\x1b[11^", kCtrlF1), scan("ShiftF5", "\x1b[15$", kShiftF1 + 4),
      // Alt puts ESC before the key's own sequence.
      scan("AltUp", "\x1b\x1b[A", kAltUp), scan("AltF1", "\x1b\x1bOP", kAltF1),
      scan("AltCtrlLeft", "\x1b\x1bOd", kAltLeft), scan("AltDel", "\x1b\x1b[3~", kAltDel),
      swallowed("AltUnknownSequence", "\x1b\x1b[99x"));

// The numeric keypad in application mode gives what the PC's keypad gives with NumLock on;
// with Shift or Ctrl a digit is the cursor key of its place.
CASES(Keypad,
      key("Digit0", "\x1bOp", "0"), key("Digit1", "\x1bOq", "1"), key("Digit2", "\x1bOr", "2"),
      key("Digit3", "\x1bOs", "3"), key("Digit4", "\x1bOt", "4"), key("Digit5", "\x1bOu", "5"),
      key("Digit6", "\x1bOv", "6"), key("Digit7", "\x1bOw", "7"), key("Digit8", "\x1bOx", "8"),
      key("Digit9", "\x1bOy", "9"), key("Point", "\x1bOn", "."), key("Plus", "\x1bOk", "+"),
      key("Minus", "\x1bOm", "-"), key("Star", "\x1bOj", "*"), key("Slash", "\x1bOo", "/"),
      key("Enter", "\x1bOM", characterKey(kEnter)), key("Equals", "\x1bOX", "="),
      key("Comma", "\x1bOl", ","), key("Space", "\x1bO ", " "),
      key("Tab", "\x1bOI", characterKey(kTab)),
      key("ShiftPlus", "\x1bO2k", "+"), scan("CtrlPlus", "\x1bO5k", kCtrlKeypadPlus),
      scan("AltPlus", "\x1bO3k", kAltKeypadPlus), scan("AltMinus", "\x1bO3m", kAltKeypadMinus),
      scan("CtrlStar", "\x1bO5j", kCtrlKeypadStar), scan("AltSlash", "\x1bO3o", kAltKeypadSlash),
      key("CtrlEnter", "\x1bO5M", characterKey(kCtrlEnter)),
      scan("AltEnter", "\x1bO3M", kAltKeypadEnter), scan("ShiftDigit7", "\x1bO2w", kHome),
      scan("CtrlDigit8", "\x1bO5x", kCtrlUp), scan("ShiftPoint", "\x1bO2n", kDel),
      scan("CtrlDigit5", "\x1bO5u", kCtrlKeypad5), swallowed("AltDigit0", "\x1bO3p"),
      swallowed("ShiftDigit5", "\x1bO2u"));

CASES(Characters,
      key("Enter", "\r", characterKey(kEnter)), key("CtrlJ", "\n", "\n"),
      key("Tab", "\t", characterKey(kTab)), key("CtrlH", "\b", characterKey(kBackspace)),
      key("DeleteCharacterIsBackspace", "\x7f", characterKey(kBackspace)),
      key("CtrlC", "\x03", characterKey(kCtrlC)), key("CtrlZ", "\x1a", "\x1a"),
      scan("CtrlAt", std::string(1, '\0'), kCtrlAt), key("Letter", "a", "a"),
      key("Blank", " ", " "), key("AccentedLetter", "\xC3\xA9", "\x82"),
      key("BoxDrawing", "\xE2\x95\x94", "\xC9"), key("NoBreakSpace", "\xC2\xA0", "\xFF"),
      key("GlyphOfControlRange", "\xE2\x86\x95", "\x12"),
      key("OnlyTheFirstCharacter", "\xC3\xA9z", "\x82", 1),
      refused("EuroSignThePcLacks", "\xE2\x82\xAC"), refused("C1Control", "\xC2\x85"),
      // A byte the locale cannot decode is refused alone, and the next byte is a key again.
      refused("StrayContinuationByte", "\x80z", 1), refused("ByteFF", "\xFF" "d", 1),
      refused("LeadByteWithoutItsRest", "\xC3(", 1),
      refused("CharacterCutShortAtTheEnd", "\xE2\x82"));

// ESC and a key is that key with Alt, never a lone Esc and the key.
CASES(AltKeys,
      key("LoneEsc", "\x1b", characterKey(kEsc)), scan("AltQ", "\x1bq", kAltQ),
      scan("AltP", "\x1bp", kAltP), scan("AltA", "\x1b" "a", kAltA), scan("AltL", "\x1bl", kAltL),
      scan("AltZ", "\x1bz", kAltZ), scan("AltX", "\x1bx", kAltZ + 1), scan("AltM", "\x1bm", kAltM),
      scan("AltShiftQ", "\x1bQ", kAltQ), scan("Alt1", "\x1b" "1", kAlt1),
      scan("Alt0", "\x1b" "0", kAlt0), scan("AltShift1", "\x1b!", kAlt1),
      scan("AltEnter", "\x1b\r", kAltEnter), scan("AltBackspace", "\x1b\x7f", kAltBackspace),
      scan("AltCtrlH", "\x1b\b", kAltBackspace), scan("AltTab", "\x1b\t", kAltTab),
      scan("AltEsc", "\x1b\x1b", kAltEsc), key("AltSpaceIsTheBlank", "\x1b ", " "),
      scan("AltPeriod", "\x1b.", kAltPeriod), scan("AltMinus", "\x1b-", kAltMinus),
      scan("AltUnderscore", "\x1b_", kAltMinus), scan("AltEquals", "\x1b=", kAltEquals),
      scan("AltPlus", "\x1b+", kAltEquals), scan("AltComma", "\x1b,", kAltComma),
      scan("AltSlash", "\x1b/", kAltSlash), scan("AltSemicolon", "\x1b;", kAltSemicolon),
      scan("AltQuote", "\x1b'", kAltQuote), scan("AltBackquote", "\x1b`", kAltBackquote),
      scan("AltBackslash", "\x1b\\", kAltBackslash),
      scan("AltRightBracket", "\x1b]", kAltRightBracket),
      // ESC [ and ESC O, with nothing after them within the delay, are Alt-[ and Alt-O.
      scan("AltLeftBracketAlone", "\x1b[", kAltLeftBracket), scan("AltOAlone", "\x1bO", kAltQ + 8),
      scan("AltLeftBracketThenAControl", "\x1b[\r", kAltLeftBracket, 1),
      refused("AltWithACharacterThePcHasNoAltFor", "\x1b\xC3\xA9"),
      refused("AltWithAControlCharacter", "\x1b\x01"),
      refused("AltWithAnUndecodableByte", "\x1b\xFF" "a", 1));

// Sequences no key sends the program: dropped whole, and only they.
CASES(UnknownSequences,
      swallowed("BracketedPasteStart", "\x1b[200~a", 1),
      swallowed("SgrMouseReport", "\x1b[<0;12;5Ma", 1), swallowed("FocusIn", "\x1b[Ia", 1),
      swallowed("UnknownSs3", "\x1bOza", 1), swallowed("UnknownCsi", "\x1b[99xa", 1),
      swallowed("UnknownTildeNumber", "\x1b[99~a", 1),
      swallowed("OtherKeysModifiedForm", "\x1b[27;5;13~a", 1),
      swallowed("CsiCutShortByAControl", "\x1b[1\ra", 2),
      swallowed("CsiCutShortAtTheEnd", "\x1b[1;5"),
      // Longer than any key's: dropped whole all the same, up to its final byte.
      swallowed("OverlongParameters", "\x1b[" + std::string(40, '1') + "Ah", 1),
      swallowed("OverlongParametersAndIntermediates",
                "\x1b[" + std::string(30, '1') + std::string(10, ' ') + "qh", 1),
      swallowed("OverlongSs3", "\x1bO" + std::string(40, '5') + "Ph", 1),
      swallowed("OverlongCutShortByAControl", "\x1b[" + std::string(40, '1') + "\r", 1));

// A sequence too long for any key is dropped as its bytes come, however they are cut into
// reads, and none of it is kept meanwhile: each read is taken whole. Its end is its final byte,
// a byte that cannot go on it, or the delay passing without a byte.
TEST(KeyTable, AnOverlongSequenceIsDroppedAsItComes) {
  const UsingLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.loaded());
  std::string twentyPairs;
  for (int i = 0; i < 20; ++i) twentyPairs += "1;";
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::string after;  // the keys that follow it
  } cases[] = {
      {"EndedByItsFinalByte", {"\x1b[" + twentyPairs, "1;1;", "1~h"}, "h"},
      {"FinalByteInAReadOfItsOwn", {"\x1b[" + twentyPairs, "~", "h"}, "h"},
      {"IntermediateBytesAfterTheCut", {"\x1b[" + twentyPairs, "  ", " q1"}, "1"},
      {"ParameterAfterAnIntermediate", {"\x1b[" + twentyPairs + " ", "1A"}, "1A"},
      {"CutShortByAControl", {"\x1b[" + twentyPairs, "11\r"}, characterKey(kEnter)},
      {"CutShortByEsc", {"\x1b[" + twentyPairs, "\x1b[B"}, extendedKey(kDown)},
      {"Ss3", {"\x1bO" + std::string(33, '5'), "55", "Ph"}, "h"},
      {"AfterAlt", {"\x1b\x1b[" + twentyPairs, "~h"}, "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyTable table(noDescription);
    std::string pending;
    std::string keys;
    for (size_t read = 0; read < c.reads.size(); ++read) {
      pending += c.reads[read];
      const bool last = read + 1 == c.reads.size();
      while (!pending.empty()) {
        const KeyTable::Decoded d = table.decode(pending, !last);
        if (d.length == 0) break;  // the rest of a key to come
        if (d.key.kind == kKey) keys += d.key.text;
        pending.erase(0, d.length);
      }
      EXPECT_LT(pending.size(), 40u) << "kept after read " << read;
    }
    EXPECT_EQ(keys, c.after);
    EXPECT_FALSE(table.midSequence());
  }
}

TEST(KeyTable, AnOverlongSequenceEndsWhenNothingMoreComes) {
  KeyTable table(noDescription);
  const std::string begun = "\x1b[" + std::string(40, '1');
  EXPECT_EQ(table.decode(begun, true).length, begun.size());
  EXPECT_TRUE(table.midSequence());
  EXPECT_EQ(table.decode("11", true).length, 2u) << "still its bytes";
  table.nothingMoreCame();  // the delay passed
  EXPECT_FALSE(table.midSequence());
  EXPECT_EQ(table.decode("12", false).key.text, "1") << "typed after it";
  // And with its last bytes decoded once nothing more can come.
  EXPECT_EQ(table.decode(begun, true).length, begun.size());
  EXPECT_EQ(table.decode("11", false).length, 2u);
  EXPECT_FALSE(table.midSequence());
}

TEST(KeyTable, KeysAfterAnUnknownSequenceKeepTheirOrder) {
  KeyTable table(noDescription);
  std::string bytes = "\x1b[99xab\x1b[Bc";
  std::string decoded;
  while (!bytes.empty()) {
    const KeyTable::Decoded d = table.decode(bytes, false);
    ASSERT_GT(d.length, 0u);
    if (d.key.kind == kKey) decoded += d.key.text;
    bytes.erase(0, d.length);
  }
  EXPECT_EQ(decoded, "ab" + extendedKey(kDown) + "c");
}

// While more bytes may come, no beginning of a key is taken for another key: each prefix
// waits, and the whole gives the key.
TEST(KeyTable, TheBeginningOfAKeyWaitsForItsRest) {
  const UsingLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.loaded());
  KeyTable table(noDescription);
  const std::pair<std::string, std::string> keys[] = {
      {"\x1bOB", extendedKey(kDown)},         {"\x1b[1;5D", extendedKey(kCtrlLeft)},
      {"\x1b[6;5~", extendedKey(kCtrlPgDn)},   {"\x1b\x1b[A", extendedKey(kAltUp)},
      {"\x1b[[A", extendedKey(kF1)},           {"\x1bO5P", extendedKey(kCtrlF1)},
      {"\x1b\xC3\xA9", ""},                    {"\xE2\x95\x94", "\xC9"},
      {"\x1bx", extendedKey(kAltZ + 1)},
  };
  for (const auto& [bytes, text] : keys) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      EXPECT_EQ(table.decode(bytes.substr(0, cut), true).length, 0u) << "after " << cut;
    }
    const KeyTable::Decoded whole = table.decode(bytes, true);
    EXPECT_EQ(whole.length, bytes.size());
    EXPECT_EQ(whole.key.text, text);
  }
  // Nothing more came within the delay: what is there is decided.
  EXPECT_EQ(table.decode("\x1b", false).key.text, characterKey(kEsc));
  EXPECT_EQ(table.decode("\x1b\x1b[", false).length, 2u) << "Alt-Esc, then a [ of its own";
}

TEST(KeyTable, TypedCharactersFollowTheLocale) {
  KeyTable table(noDescription);
  // The C locale decodes ASCII only: each other byte is refused alone.
  const UsingLocale plain("C");
  ASSERT_TRUE(plain.loaded());
  EXPECT_EQ(table.decode("\xC3\xBC" "gel", false).key.kind, kUnmappable);
  EXPECT_EQ(table.decode("\xC3\xBC" "gel", false).length, 1u);
  EXPECT_EQ(table.decode("\xBC" "gel", false).length, 1u);
  EXPECT_EQ(table.decode("g", false).key.text, "g");
  // Latin-1, a locale no machine need have, is tried on the real program (tests/e2e/keys_test).
}

TEST(KeyTable, TheDescriptionsKeysComeFirstAndOnlyWholeSequencesCount) {
  KeyTable table([](const char* capability) -> std::string {
    if (std::string(capability) == "kf1") return "\x1b[99~";
    if (std::string(capability) == "kLFT5") return "\x1b[1;5D";
    if (std::string(capability) == "kcbt") return "\x1b\t";  // one byte after ESC: an Alt key
    if (std::string(capability) == "kcuu1") return "\x0b";   // no sequence at all
    return {};
  });
  EXPECT_EQ(table.decode("\x1b[99~", false).key.text, extendedKey(kF1));
  EXPECT_EQ(table.decode("\x1b[1;5D", false).key.text, extendedKey(kCtrlLeft));
  EXPECT_EQ(table.decode("\x1b\x1b[99~", false).key.text, extendedKey(kAltF1));
  EXPECT_EQ(table.decode("\x1b\t", false).key.text, extendedKey(kAltTab));
  EXPECT_EQ(table.decode("\x0b", false).key.text, "\x0b");
}

// The key strings of real terminal descriptions: under each terminal type, every key it
// describes gives the PC key, with the description and without it, so the same key gives
// the same PC key whatever TERM says.
TEST(KeyTable, EveryTerminalTypesKeysGiveThePcKeys) {
  struct Described {
    const char* capability;
    uint8_t scanCode;
  };
  const Described kDescribed[] = {
      {"kcuu1", kUp},      {"kcud1", kDown},     {"kcub1", kLeft},     {"kcuf1", kRight},
      {"khome", kHome},    {"kend", kEnd},       {"kpp", kPgUp},       {"knp", kPgDn},
      {"kich1", kIns},     {"kdch1", kDel},      {"kf1", kF1},         {"kf2", kF1 + 1},
      {"kf3", kF1 + 2},    {"kf4", kF1 + 3},     {"kf5", kF1 + 4},     {"kf6", kF1 + 5},
      {"kf7", kF1 + 6},    {"kf8", kF1 + 7},     {"kf9", kF1 + 8},     {"kf10", kF10},
      {"kf11", kF11},      {"kf12", kF12},       {"kri", kUp},         {"kind", kDown},
      {"kLFT", kLeft},     {"kRIT", kRight},     {"kHOM", kHome},      {"kEND", kEnd},
      {"kDC", kDel},       {"kIC", kIns},        {"kPRV", kPgUp},      {"kNXT", kPgDn},
      {"kLFT5", kCtrlLeft}, {"kRIT5", kCtrlRight}, {"kHOM5", kCtrlHome}, {"kEND5", kCtrlEnd},
      {"kPRV5", kCtrlPgUp}, {"kNXT5", kCtrlPgDn}, {"kUP5", kCtrlUp},   {"kDN5", kCtrlDown},
      {"kDC5", kCtrlDel},  {"kIC5", kCtrlIns},   {"kLFT3", kAltLeft},  {"kUP3", kAltUp},
      {"kEND3", kAltEnd},  {"kNXT3", kAltPgDn},  {"kLFT6", kCtrlLeft}, {"kLFT7", kAltLeft},
      {"kcbt", kShiftTab}, {"kf13", 0},          {"kf25", 0},          {"kf49", 0},
  };
  for (const char* type : {"xterm-256color", "screen", "screen-256color", "tmux-256color",
                           "linux", "rxvt-unicode", "vt220"}) {
    SCOPED_TRACE(type);
    const std::optional<TerminalDescription> description = TerminalDescription::load(type);
    ASSERT_TRUE(description) << "no description of " << type;
    const auto keyStringOf = [&](const char* name) { return description->string(name); };
    KeyTable described(keyStringOf);
    KeyTable plain(noDescription);
    int checked = 0;
    for (const Described& d : kDescribed) {
      const std::string bytes = keyStringOf(d.capability);
      if (bytes.empty()) continue;
      SCOPED_TRACE(d.capability);
      // The Linux console's ESC Tab is the same as Alt-Tab: one key after ESC is an Alt key.
      if (std::string(type) == "linux" && std::string(d.capability) == "kcbt") continue;
      std::string want = extendedKey(d.scanCode);
      const std::string f = d.capability;
      if (f == "kf13") want = extendedKey(bytes == "\x1b[1;2P" ? kShiftF1 : kShiftF1 + 2);
      if (f == "kf25") want = extendedKey(kCtrlF1);
      if (f == "kf49") want = extendedKey(kAltF1);
      EXPECT_EQ(described.decode(bytes, false).key.text, want);
      EXPECT_EQ(plain.decode(bytes, false).key.text, want) << "without the description";
      EXPECT_EQ(plain.decode(bytes, false).length, bytes.size());
      ++checked;
    }
    EXPECT_GE(checked, 20) << "the description names too few keys to tell";
  }
}

struct DelayCase {
  const char* name;
  const char* value;
  int ms;
};
void PrintTo(const DelayCase& c, std::ostream* out) { *out << c.name; }
class EscapeDelay : public testing::TestWithParam<DelayCase> {};
TEST_P(EscapeDelay, ComesFromEscDelay) {
  EXPECT_EQ(escapeDelayMs(GetParam().value), GetParam().ms);
}
INSTANTIATE_TEST_SUITE_P(
    Values, EscapeDelay,
    testing::Values(DelayCase{"Unset", nullptr, 25}, DelayCase{"Empty", "", 25},
                    DelayCase{"SlowLink", "200", 200}, DelayCase{"None", "0", 0},
                    DelayCase{"Longest", "60000", 60000}, DelayCase{"TooLong", "60001", 25},
                    DelayCase{"Huge", "99999999999999999999", 25},
                    DelayCase{"Negative", "-5", 25}, DelayCase{"WithAUnit", "40ms", 25},
                    DelayCase{"LeadingBlank", " 40", 25}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

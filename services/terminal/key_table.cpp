// The key mapping: the PC's forms of every terminal key alone and with Shift, Ctrl and Alt, the
// control sequences terminals send for those keys, the Alt keys, and the rules for typed
// characters.
#include "services/terminal/key_table.h"

#include <array>
#include <cwchar>
#include <iterator>
#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "services/dos/code_page_437.h"
#include "services/console/pc_keys.h"
#include "services/dos/control_codes.h"

namespace {

using namespace pc_key;

using control_code::kDelete;
using control_code::kEscape;

constexpr int kDefaultEscapeDelayMs = 25;
constexpr int kLongestEscapeDelayMs = 60000;
// Parameter and intermediate bytes of one control sequence beyond which it is dropped as noise.
constexpr size_t kLongestParameters = 32;

// Modifiers as xterm counts them in its modifier parameter (one more than their sum); Meta is
// taken as Alt.
constexpr uint8_t kShift = 1;
constexpr uint8_t kAlt = 2;
constexpr uint8_t kCtrl = 4;
constexpr uint8_t kMeta = 8;

// One form of a PC key: nothing (the PC gives no key), a character, or code 0 and a scan code.
struct PcForm {
  enum Kind : uint8_t { kNothing, kCharacter, kScan };
  Kind kind = kNothing;
  uint8_t code = 0;
};
constexpr PcForm nothing() { return {}; }
constexpr PcForm ch(char code) { return {PcForm::kCharacter, static_cast<uint8_t>(code)}; }
constexpr PcForm scan(uint8_t code) { return {PcForm::kScan, code}; }

// A key alone, and with Shift, with Ctrl, with Alt.
struct PcForms {
  PcForm plain, shift, ctrl, alt;
};

// The keys of a terminal that are no typed character, in the order of kForms.
enum Key : uint8_t {
  kUpKey,
  kDownKey,
  kRightKey,
  kLeftKey,
  kHomeKey,
  kEndKey,
  kPgUpKey,
  kPgDnKey,
  kInsKey,
  kDelKey,
  kCenterKey,  // keypad 5 as a cursor key (NumLock off), "begin"
  kBackTabKey,
  kF1Key,
  kF12Key = kF1Key + 11,
  kKeypad0,
  kKeypad9 = kKeypad0 + 9,
  kKeypadDot,
  kKeypadPlus,
  kKeypadMinus,
  kKeypadStar,
  kKeypadSlash,
  kKeypadEnter,
  kKeypadEquals,
  kKeypadComma,
  kKeypadTab,
  kKeypadSpace,
  kKeyCount
};

constexpr std::array<PcForms, kKeyCount> makeForms() {
  std::array<PcForms, kKeyCount> f{};
  // The grey cursor keys give the same code with Shift.
  f[kUpKey] = {scan(kUp), scan(kUp), scan(kCtrlUp), scan(kAltUp)};
  f[kDownKey] = {scan(kDown), scan(kDown), scan(kCtrlDown), scan(kAltDown)};
  f[kRightKey] = {scan(kRight), scan(kRight), scan(kCtrlRight), scan(kAltRight)};
  f[kLeftKey] = {scan(kLeft), scan(kLeft), scan(kCtrlLeft), scan(kAltLeft)};
  f[kHomeKey] = {scan(kHome), scan(kHome), scan(kCtrlHome), scan(kAltHome)};
  f[kEndKey] = {scan(kEnd), scan(kEnd), scan(kCtrlEnd), scan(kAltEnd)};
  f[kPgUpKey] = {scan(kPgUp), scan(kPgUp), scan(kCtrlPgUp), scan(kAltPgUp)};
  f[kPgDnKey] = {scan(kPgDn), scan(kPgDn), scan(kCtrlPgDn), scan(kAltPgDn)};
  f[kInsKey] = {scan(kIns), scan(kIns), scan(kCtrlIns), scan(kAltIns)};
  f[kDelKey] = {scan(kDel), scan(kDel), scan(kCtrlDel), scan(kAltDel)};
  // Keypad 5 gives nothing on its own: the PC swallows it.
  f[kCenterKey] = {nothing(), nothing(), scan(kCtrlKeypad5), nothing()};
  f[kBackTabKey] = {scan(kShiftTab), scan(kShiftTab), scan(kCtrlTab), scan(kAltTab)};
  for (int i = 0; i < 10; ++i) {
    const auto n = static_cast<uint8_t>(i);
    f[kF1Key + i] = {scan(kF1 + n), scan(kShiftF1 + n), scan(kCtrlF1 + n), scan(kAltF1 + n)};
  }
  f[kF1Key + 10] = {scan(kF11), scan(kShiftF11), scan(kCtrlF11), scan(kAltF11)};
  f[kF1Key + 11] = {scan(kF12), scan(kShiftF12), scan(kCtrlF12), scan(kAltF12)};
  // The keypad's digits and point as NumLock gives them; with Shift or Ctrl, the cursor key
  // that shares the place; with Alt, the start of a character typed by its code, which is not
  // taken up here.
  constexpr Key kSharedPlace[11] = {kInsKey, kEndKey,   kDownKey, kPgDnKey, kLeftKey, kCenterKey,
                                    kRightKey, kHomeKey, kUpKey,   kPgUpKey, kDelKey};
  for (int i = 0; i <= 10; ++i) {
    const PcForms& cursor = f[kSharedPlace[i]];
    const Key key = i < 10 ? static_cast<Key>(kKeypad0 + i) : kKeypadDot;
    f[key] = {ch(i < 10 ? static_cast<char>('0' + i) : '.'), cursor.plain, cursor.ctrl, nothing()};
  }
  f[kKeypadPlus] = {ch('+'), ch('+'), scan(kCtrlKeypadPlus), scan(kAltKeypadPlus)};
  f[kKeypadMinus] = {ch('-'), ch('-'), scan(kCtrlKeypadMinus), scan(kAltKeypadMinus)};
  f[kKeypadStar] = {ch('*'), ch('*'), scan(kCtrlKeypadStar), scan(kAltKeypadStar)};
  f[kKeypadSlash] = {ch('/'), ch('/'), scan(kCtrlKeypadSlash), scan(kAltKeypadSlash)};
  f[kKeypadEnter] = {ch(kEnter), ch(kEnter), ch(kCtrlEnter), scan(kAltKeypadEnter)};
  // Keys of other keypads that the PC's lacks: their characters.
  f[kKeypadEquals] = {ch('='), ch('='), nothing(), nothing()};
  f[kKeypadComma] = {ch(','), ch(','), nothing(), nothing()};
  f[kKeypadTab] = {ch(kTab), scan(kShiftTab), scan(kCtrlTab), scan(kAltTab)};
  f[kKeypadSpace] = {ch(' '), ch(' '), nothing(), ch(' ')};
  return f;
}
constexpr std::array<PcForms, kKeyCount> kForms = makeForms();

// Alt counts before Ctrl, Ctrl before Shift.
PcForm formWith(const PcForms& forms, uint8_t modifiers) {
  if ((modifiers & kAlt) != 0) return forms.alt;
  if ((modifiers & kCtrl) != 0) return forms.ctrl;
  if ((modifiers & kShift) != 0) return forms.shift;
  return forms.plain;
}

// --- the control sequences ---

// A key that a control sequence names by its final byte, with the modifiers the form itself
// stands for.
struct FinalKey {
  char final;
  Key key;
  uint8_t modifiers;
};

// CSI (ESC [) and a final byte: cursor keys in normal mode, xterm's modified keys (with the
// modifier as the second parameter: CSI 1;5D), rxvt's shifted arrows.
constexpr FinalKey kCsiFinals[] = {
    {'A', kUpKey, 0},          {'B', kDownKey, 0},         {'C', kRightKey, 0},
    {'D', kLeftKey, 0},        {'H', kHomeKey, 0},         {'F', kEndKey, 0},
    {'E', kCenterKey, 0},      {'G', kCenterKey, 0},  // the Linux console's keypad 5
    {'P', kF1Key, 0},          {'Q', Key(kF1Key + 1), 0},  {'R', Key(kF1Key + 2), 0},
    {'S', Key(kF1Key + 3), 0}, {'Z', kBackTabKey, 0},      {'a', kUpKey, kShift},
    {'b', kDownKey, kShift},   {'c', kRightKey, kShift},   {'d', kLeftKey, kShift},
};

// SS3 (ESC O) and a final byte: cursor keys in application mode, F1 to F4, the keypad in
// application mode, rxvt's Ctrl arrows; a parameter before the final byte is the modifier.
constexpr FinalKey kSs3Finals[] = {
    {'A', kUpKey, 0},           {'B', kDownKey, 0},          {'C', kRightKey, 0},
    {'D', kLeftKey, 0},         {'H', kHomeKey, 0},          {'F', kEndKey, 0},
    {'E', kCenterKey, 0},       {'P', kF1Key, 0},            {'Q', Key(kF1Key + 1), 0},
    {'R', Key(kF1Key + 2), 0},  {'S', Key(kF1Key + 3), 0},   {'a', kUpKey, kCtrl},
    {'b', kDownKey, kCtrl},     {'c', kRightKey, kCtrl},     {'d', kLeftKey, kCtrl},
    {'p', kKeypad0, 0},         {'q', Key(kKeypad0 + 1), 0}, {'r', Key(kKeypad0 + 2), 0},
    {'s', Key(kKeypad0 + 3), 0}, {'t', Key(kKeypad0 + 4), 0}, {'u', Key(kKeypad0 + 5), 0},
    {'v', Key(kKeypad0 + 6), 0}, {'w', Key(kKeypad0 + 7), 0}, {'x', Key(kKeypad0 + 8), 0},
    {'y', kKeypad9, 0},         {'n', kKeypadDot, 0},        {'k', kKeypadPlus, 0},
    {'m', kKeypadMinus, 0},     {'j', kKeypadStar, 0},       {'o', kKeypadSlash, 0},
    {'M', kKeypadEnter, 0},     {'X', kKeypadEquals, 0},     {'l', kKeypadComma, 0},
    {'I', kKeypadTab, 0},       {' ', kKeypadSpace, 0},
};

// CSI, a number and '~' (xterm, the VT220, the Linux console, rxvt): the editing keys and the
// function keys; xterm puts the modifier after the number (CSI 5;5~), rxvt ends with '$' for
// Shift, '^' for Ctrl and '@' for both. Numbers 25 to 34 are the VT220's F13 to F20, which
// these terminals send for Shift-F3 to Shift-F10.
struct NumberKey {
  int number;
  Key key;
  uint8_t modifiers;
};
constexpr NumberKey kTildeKeys[] = {
    {1, kHomeKey, 0},  // Find on the VT220
    {2, kInsKey, 0},
    {3, kDelKey, 0},
    {4, kEndKey, 0},  // Select on the VT220
    {5, kPgUpKey, 0},
    {6, kPgDnKey, 0},
    {7, kHomeKey, 0},  // rxvt
    {8, kEndKey, 0},   // rxvt
    {11, kF1Key, 0},
    {12, Key(kF1Key + 1), 0},
    {13, Key(kF1Key + 2), 0},
    {14, Key(kF1Key + 3), 0},
    {15, Key(kF1Key + 4), 0},
    {17, Key(kF1Key + 5), 0},
    {18, Key(kF1Key + 6), 0},
    {19, Key(kF1Key + 7), 0},
    {20, Key(kF1Key + 8), 0},
    {21, Key(kF1Key + 9), 0},
    {23, Key(kF1Key + 10), 0},
    {24, kF12Key, 0},
    {25, Key(kF1Key + 2), kShift},
    {26, Key(kF1Key + 3), kShift},
    {28, Key(kF1Key + 4), kShift},
    {29, Key(kF1Key + 5), kShift},
    {31, Key(kF1Key + 6), kShift},
    {32, Key(kF1Key + 7), kShift},
    {33, Key(kF1Key + 8), kShift},
    {34, Key(kF1Key + 9), kShift},
};

// The modifiers of xterm's modifier parameter.
uint8_t modifiersOf(int parameter) {
  if (parameter < 2) return 0;
  const int sum = parameter - 1;
  uint8_t modifiers = static_cast<uint8_t>(sum & (kShift | kAlt | kCtrl));
  if ((sum & kMeta) != 0) modifiers |= kAlt;
  return modifiers;
}

bool isParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }

// How far the control sequence at the front of `bytes` (ESC [ or ESC O first) reaches.
struct Extent {
  enum Status {
    kWhole,       // `length` bytes, the final byte included
    kIncomplete,  // the bytes end inside the sequence
    kCut,         // at `length` comes a byte that belongs to no control sequence
  };
  Status status;
  size_t length;
  bool overlong = false;  // more than kLongestParameters bytes between introducer and final
  ControlSequenceScan scan{};  // where the scan of its body stopped
};

Extent extentOf(std::string_view bytes) {
  ControlSequenceScan scan{bytes[1] == '[', false};
  // The Linux console's F1 to F5: ESC [ [ and a letter.
  if (scan.csi && bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() == 3) return {Extent::kIncomplete, 3};
    const auto c = static_cast<unsigned char>(bytes[3]);
    return c >= 0x40 && c <= 0x7E ? Extent{Extent::kWhole, 4} : Extent{Extent::kCut, 3};
  }
  // However long the body, its final byte is looked for: a sequence too long for any key is
  // dropped whole, never cut into bytes that would be taken for typed characters.
  size_t i = 2;
  while (i < bytes.size() && scan.takes(static_cast<unsigned char>(bytes[i]))) ++i;
  const bool overlong = i - 2 > kLongestParameters;
  if (i == bytes.size()) return {Extent::kIncomplete, i, overlong, scan};
  return scan.endsWith(static_cast<unsigned char>(bytes[i]))
             ? Extent{Extent::kWhole, i + 1, overlong, scan}
             : Extent{Extent::kCut, i, overlong, scan};
}

// The numbers between the introducer and the final byte; nothing when the sequence holds
// anything else (a private marker, an intermediate byte): no key sends such a sequence.
std::optional<std::vector<int>> parametersOf(std::string_view body) {
  std::vector<int> numbers{0};
  bool any = false;
  for (const char c : body) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
      any = true;
    } else {
      return std::nullopt;
    }
  }
  if (!any && numbers.size() == 1) numbers.clear();
  return numbers;
}

// --- typed characters ---

// A typed character as the PC gives it; nothing when code page 437 lacks it.
std::optional<PcForm> plainForm(char32_t typed) {
  // The Backspace key of most terminals sends DEL; the PC's Backspace gives 8.
  if (typed == kDelete) return ch(kBackspace);
  // Ctrl-@ (Ctrl-2) gives no character on the PC, but code 0 and a scan code.
  if (typed == 0) return scan(kCtrlAt);
  if (typed < 0x80) return ch(static_cast<char>(typed));  // Enter, Tab, Ctrl+letter, ASCII
  const auto byte = byteOf(typed);
  if (!byte || *byte == 0) return std::nullopt;
  return ch(static_cast<char>(*byte));
}

// Alt with the keys of the PC's main block other than letters and digits, unshifted and shifted
// as a US keyboard has them.
struct AltPunctuation {
  std::string_view keys;
  uint8_t scanCode;
};
constexpr AltPunctuation kAltPunctuation[] = {
    {"-_", kAltMinus},        {"=+", kAltEquals},       {"[{", kAltLeftBracket},
    {"]}", kAltRightBracket}, {";:", kAltSemicolon},    {"'\"", kAltQuote},
    {"`~", kAltBackquote},    {"\\|", kAltBackslash},   {",<", kAltComma},
    {".>", kAltPeriod},       {"/?", kAltSlash},
};
// The digit row shifted: Alt-Shift-1 is Alt-1 on the PC.
constexpr std::string_view kShiftedDigits = "!@#$%^&*()";

// A typed character with Alt; nothing when the PC has no Alt code for it.
std::optional<PcForm> altForm(char32_t typed) {
  switch (typed) {
    case kEscape:
      return scan(kAltEsc);
    case kEnter:
      return scan(kAltEnter);
    case kBackspace:
    case kDelete:
      return scan(kAltBackspace);
    case kTab:
      return scan(kAltTab);
    case ' ':
      return ch(' ');  // Alt-Space gives the blank
    default:
      break;
  }
  if (typed <= 0x20 || typed >= 0x7F) return std::nullopt;
  char key = static_cast<char>(typed);
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');  // Alt-Shift-Q is Alt-Q
  if (const size_t place = kShiftedDigits.find(key); place != std::string_view::npos) {
    return scan(static_cast<uint8_t>(kAlt1 + place));
  }
  for (const KeyRow& row : kAltRows) {
    const size_t place = row.keys.find(key);
    if (place != std::string_view::npos) {
      return scan(static_cast<uint8_t>(row.firstScanCode + place));
    }
  }
  for (const AltPunctuation& punctuation : kAltPunctuation) {
    if (punctuation.keys.find(key) != std::string_view::npos) return scan(punctuation.scanCode);
  }
  return std::nullopt;
}

KeyEvent eventOf(std::optional<PcForm> form) {
  if (!form) return KeyEvent{KeyEvent::Kind::kUnmappable, {}};
  switch (form->kind) {
    case PcForm::kCharacter:
      return KeyEvent{KeyEvent::Kind::kKey, characterKey(static_cast<char>(form->code))};
    case PcForm::kScan:
      return KeyEvent{KeyEvent::Kind::kKey, extendedKey(form->code)};
    case PcForm::kNothing:
      break;
  }
  return KeyEvent{};  // swallowed
}

// --- the terminal's description ---

// Key capabilities with one fixed meaning. (The description's names for the keypad's keys and
// for F13 on mean different keys on different terminals; the forms known without it serve.)
struct DescribedKey {
  const char* capability;
  Key key;
  uint8_t modifiers;
};
constexpr DescribedKey kDescribedKeys[] = {
    {"kcuu1", kUpKey, 0},       {"kcud1", kDownKey, 0},      {"kcuf1", kRightKey, 0},
    {"kcub1", kLeftKey, 0},     {"khome", kHomeKey, 0},      {"kend", kEndKey, 0},
    {"kpp", kPgUpKey, 0},       {"knp", kPgDnKey, 0},        {"kich1", kInsKey, 0},
    {"kdch1", kDelKey, 0},      {"kcbt", kBackTabKey, 0},    {"kent", kKeypadEnter, 0},
    {"kri", kUpKey, kShift},    {"kind", kDownKey, kShift},  {"kf1", kF1Key, 0},
    {"kf2", Key(kF1Key + 1), 0}, {"kf3", Key(kF1Key + 2), 0}, {"kf4", Key(kF1Key + 3), 0},
    {"kf5", Key(kF1Key + 4), 0}, {"kf6", Key(kF1Key + 5), 0}, {"kf7", Key(kF1Key + 6), 0},
    {"kf8", Key(kF1Key + 7), 0}, {"kf9", Key(kF1Key + 8), 0}, {"kf10", Key(kF1Key + 9), 0},
    {"kf11", Key(kF1Key + 10), 0}, {"kf12", kF12Key, 0},
};
// Keys whose capability names carry the modifier: the name alone is the key with Shift, and
// with a digit from 3 to 7 it is the key with the modifiers of that xterm parameter (kLFT5 is
// Ctrl-Left).
struct ModifiedKey {
  const char* name;
  Key key;
};
constexpr ModifiedKey kModifiedKeys[] = {
    {"kUP", kUpKey},    {"kDN", kDownKey},  {"kRIT", kRightKey}, {"kLFT", kLeftKey},
    {"kHOM", kHomeKey}, {"kEND", kEndKey},  {"kPRV", kPgUpKey},  {"kNXT", kPgDnKey},
    {"kIC", kInsKey},   {"kDC", kDelKey},
};

bool isWholeSequence(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != kEscape || (bytes[1] != '[' && bytes[1] != 'O')) {
    return false;
  }
  const Extent extent = extentOf(bytes);
  return extent.status == Extent::kWhole && !extent.overlong && extent.length == bytes.size();
}

}  // namespace

bool ControlSequenceScan::takes(unsigned char c) {
  if (!intermediates && isParameterByte(c)) return true;
  // rxvt's '$' after the number is its final byte, not an intermediate one; SS3 has none.
  if (csi && c != '$' && isIntermediateByte(c)) {
    intermediates = true;
    return true;
  }
  return false;
}

bool ControlSequenceScan::endsWith(unsigned char c) const {
  return csi ? (c >= 0x40 && c <= 0x7E) || c == '$' : c >= 0x20 && c <= 0x7E;
}

// What the front of the bytes holds, before it is given its PC form.
struct KeyTable::Parsed {
  enum class Kind {
    kNamed,       // `named`: a key that is no character, with its modifiers
    kCharacter,   // `character` as typed, with Alt when `alt`
    kSwallowed,   // no PC form: dropped
    kUnmappable,  // bytes the locale cannot decode
    kIncomplete,  // the beginning of a longer key
  };
  Kind kind = Kind::kSwallowed;
  Described named{};
  char32_t character = 0;
  bool alt = false;
  size_t length = 0;
  // Set when the bytes end inside an over-long control sequence: where its scan stands.
  std::optional<ControlSequenceScan> dropping{};

  static Parsed incomplete() { return Parsed{Kind::kIncomplete, {}, 0, false, 0}; }
  static Parsed swallowed(size_t length) { return Parsed{Kind::kSwallowed, {}, 0, false, length}; }
  static Parsed unmappable(size_t length) {
    return Parsed{Kind::kUnmappable, {}, 0, false, length};
  }
  static Parsed typed(char32_t character, size_t length, bool alt = false) {
    return Parsed{Kind::kCharacter, {}, character, alt, length};
  }
  static Parsed key(Described named, size_t length) {
    return Parsed{Kind::kNamed, named, 0, false, length};
  }
};

int escapeDelayMs(const char* escDelay) {
  if (escDelay == nullptr || *escDelay == '\0') return kDefaultEscapeDelayMs;
  int delay = 0;
  for (const char* c = escDelay; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultEscapeDelayMs;
    delay = delay * 10 + (*c - '0');
    if (delay > kLongestEscapeDelayMs) return kDefaultEscapeDelayMs;
  }
  return delay;
}

KeyTable::KeyTable(const std::function<std::string(const char*)>& keyStringOf) {
  const auto describe = [&](const std::string& capability, Key key, uint8_t modifiers) {
    const std::string bytes = keyStringOf(capability.c_str());
    if (isWholeSequence(bytes)) described_.emplace(bytes, Described{key, modifiers});
  };
  for (const DescribedKey& entry : kDescribedKeys) {
    describe(entry.capability, entry.key, entry.modifiers);
  }
  for (const ModifiedKey& entry : kModifiedKeys) {
    describe(entry.name, entry.key, kShift);
    for (int parameter = 3; parameter <= 7; ++parameter) {
      describe(entry.name + std::to_string(parameter), entry.key, modifiersOf(parameter));
    }
  }
}

size_t KeyTable::restOfDroppedSequence(std::string_view bytes, bool moreMayCome) {
  ControlSequenceScan& scan = *dropping_;
  size_t i = 0;
  while (i < bytes.size() && scan.takes(static_cast<unsigned char>(bytes[i]))) ++i;
  if (i == bytes.size()) {
    if (!moreMayCome) dropping_.reset();
    return i;
  }
  const bool final = scan.endsWith(static_cast<unsigned char>(bytes[i]));
  dropping_.reset();
  return final ? i + 1 : i;
}

KeyTable::Decoded KeyTable::decode(std::string_view bytes, bool moreMayCome) {
  if (dropping_) {
    if (const size_t taken = restOfDroppedSequence(bytes, moreMayCome); taken > 0) {
      return {KeyEvent{}, taken};
    }
  }
  const Parsed parsed = parse(bytes, moreMayCome);
  dropping_ = parsed.dropping;
  switch (parsed.kind) {
    case Parsed::Kind::kIncomplete:
      return {KeyEvent{}, 0};
    case Parsed::Kind::kSwallowed:
      return {KeyEvent{}, parsed.length};
    case Parsed::Kind::kUnmappable:
      return {eventOf(std::nullopt), parsed.length};
    case Parsed::Kind::kNamed:
      return {eventOf(formWith(kForms[parsed.named.key], parsed.named.modifiers)), parsed.length};
    case Parsed::Kind::kCharacter:
      break;
  }
  return {eventOf(parsed.alt ? altForm(parsed.character) : plainForm(parsed.character)),
          parsed.length};
}

KeyTable::Parsed KeyTable::parse(std::string_view bytes, bool moreMayCome) const {
  if (bytes[0] == kEscape) return parseEscape(bytes, moreMayCome);
  return parseCharacter(bytes, moreMayCome);
}

KeyTable::Parsed KeyTable::parseCharacter(std::string_view bytes, bool moreMayCome) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first < 0x80) return Parsed::typed(first, 1);
  std::mbstate_t state{};
  wchar_t wide = 0;
  const size_t length = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
  if (length == static_cast<size_t>(-2)) {
    // The bytes end inside one character: its rest may still be on the way.
    return moreMayCome ? Parsed::incomplete() : Parsed::unmappable(bytes.size());
  }
  // A byte the locale cannot decode is refused alone; what follows it is decoded anew.
  if (length == static_cast<size_t>(-1) || length == 0) return Parsed::unmappable(1);
  return Parsed::typed(static_cast<char32_t>(wide), length);
}

KeyTable::Parsed KeyTable::parseEscape(std::string_view bytes, bool moreMayCome) const {
  if (bytes.size() == 1) return moreMayCome ? Parsed::incomplete() : Parsed::typed(kEscape, 1);
  if (bytes[1] == '[' || bytes[1] == 'O') return parseSequence(bytes, moreMayCome);
  if (bytes[1] == kEscape) {
    // Alt with a key that sends a sequence of its own (ESC ESC [ A is rxvt's Alt-Up), or
    // Alt-Esc.
    if (bytes.size() == 2 && moreMayCome) return Parsed::incomplete();
    if (bytes.size() > 2 && (bytes[2] == '[' || bytes[2] == 'O')) {
      Parsed inner = parseSequence(bytes.substr(1), moreMayCome);
      if (inner.kind == Parsed::Kind::kIncomplete) return inner;
      if (inner.kind != Parsed::Kind::kCharacter) {
        inner.named.modifiers |= kAlt;
        inner.length += 1;
        return inner;
      }
    }
    return Parsed::typed(kEscape, 2, true);
  }
  // ESC and a typed character: that key with Alt.
  Parsed typed = parseCharacter(bytes.substr(1), moreMayCome);
  if (typed.kind == Parsed::Kind::kIncomplete) return typed;
  typed.alt = true;
  typed.length += 1;
  return typed;
}

KeyTable::Parsed KeyTable::parseSequence(std::string_view bytes, bool moreMayCome) const {
  const Extent extent = extentOf(bytes);
  if (extent.overlong) {
    // Noise, not a key: dropped whole. What has come of it goes now; while its end is still to
    // come, its rest goes as it comes (decode).
    Parsed dropped = Parsed::swallowed(extent.length);
    if (extent.status == Extent::kIncomplete && moreMayCome) dropped.dropping = extent.scan;
    return dropped;
  }
  if (extent.status == Extent::kIncomplete && moreMayCome) return Parsed::incomplete();
  if (extent.status != Extent::kWhole) {
    // ESC [ or ESC O and nothing more, or a byte that cannot go on a control sequence: Alt-[
    // or Alt-O. A longer sequence cut short is dropped, and only it.
    if (extent.length == 2) return Parsed::typed(static_cast<unsigned char>(bytes[1]), 2, true);
    return Parsed::swallowed(extent.length);
  }
  const std::string_view sequence = bytes.substr(0, extent.length);
  if (const auto found = described_.find(sequence); found != described_.end()) {
    return Parsed::key(found->second, extent.length);
  }
  const char final = sequence.back();
  if (sequence.size() == 4 && sequence[2] == '[') {  // the Linux console's F1 to F5
    if (final >= 'A' && final <= 'E') {
      return Parsed::key(Described{static_cast<uint8_t>(kF1Key + (final - 'A')), 0}, 4);
    }
    return Parsed::swallowed(4);
  }
  const auto parameters = parametersOf(sequence.substr(2, sequence.size() - 3));
  if (!parameters) return Parsed::swallowed(extent.length);  // a mouse report, a reply ...
  const auto parameter = [&](size_t index) {
    return index < parameters->size() ? (*parameters)[index] : 1;
  };
  const bool csi = sequence[1] == '[';
  if (csi && (final == '~' || final == '$' || final == '^' || final == '@')) {
    if (parameters->empty()) return Parsed::swallowed(extent.length);
    for (const NumberKey& entry : kTildeKeys) {
      if (entry.number != (*parameters)[0]) continue;
      uint8_t modifiers = entry.modifiers;
      if (final == '~') modifiers |= modifiersOf(parameter(1));
      if (final == '$') modifiers |= kShift;
      if (final == '^') modifiers |= kCtrl;
      if (final == '@') modifiers |= kCtrl | kShift;
      return Parsed::key(Described{entry.key, modifiers}, extent.length);
    }
    return Parsed::swallowed(extent.length);
  }
  const std::span<const FinalKey> finals =
      csi ? std::span<const FinalKey>(kCsiFinals) : std::span<const FinalKey>(kSs3Finals);
  for (const FinalKey& entry : finals) {
    if (entry.final != final) continue;
    // xterm puts the modifier second after CSI (CSI 1;5D), and alone after SS3 (ESC O 5P).
    const uint8_t modifiers = entry.modifiers | modifiersOf(parameter(csi ? 1 : 0));
    return Parsed::key(Described{entry.key, modifiers}, extent.length);
  }
  return Parsed::swallowed(extent.length);
}

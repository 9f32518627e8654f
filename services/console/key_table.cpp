// The key mapping: one table from curses key codes and extended key names to PC key texts,
// the PC keyboard's rows for the Alt keys, and the rules for typed characters.
#define NCURSES_NOMACROS
#include "services/console/key_table.h"

#include <curses.h>

#include <optional>
#include <string_view>

#include "services/console/code_page_437.h"

namespace {

// A key without a character: code 0, then its scan code.
std::string extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// A key that gives a character of its own.
std::string character(int code) { return std::string(1, static_cast<char>(code)); }

KeyEvent keyOf(std::string text) { return KeyEvent{KeyEvent::Kind::kKey, std::move(text)}; }

// Not constexpr: clang (the fuzzing build) cannot make a std::string member constant.
const KeyEvent kSwallowed{};

// Where a key comes from: a fixed curses code, or an extended capability of the terminal
// whose code curses assigns when it loads the terminal description.
struct KeySource {
  int cursesCode;          // 0 when the key is named by `capability`
  const char* capability;  // nullptr when the key has a fixed code
};

struct KeyEntry {
  KeySource source;
  bool isCharacter;  // the PC gives a character (Enter 13) rather than code 0 and a scan code
  int pcCode;
};

constexpr KeySource code(int cursesCode) { return {cursesCode, nullptr}; }
constexpr KeySource named(const char* capability) { return {0, capability}; }

// Every key with a curses code that the PC has. Keys not listed (keypad 5, mouse reports,
// resizes, shifted function keys ...) have no PC form and are swallowed.
// clang-format off
const KeyEntry kKeyTable[] = {
    {code(KEY_UP), false, 72},       {code(KEY_DOWN), false, 80},
    {code(KEY_LEFT), false, 75},     {code(KEY_RIGHT), false, 77},
    {code(KEY_HOME), false, 71},     {code(KEY_END), false, 79},
    {code(KEY_PPAGE), false, 73},    {code(KEY_NPAGE), false, 81},
    {code(KEY_IC), false, 82},       {code(KEY_DC), false, 83},
    // The keypad's corner keys, where the terminal tells them apart from the grey ones.
    {code(KEY_A1), false, 71},       {code(KEY_A3), false, 73},
    {code(KEY_C1), false, 79},       {code(KEY_C3), false, 81},
    {code(KEY_F(1)), false, 59},     {code(KEY_F(2)), false, 60},
    {code(KEY_F(3)), false, 61},     {code(KEY_F(4)), false, 62},
    {code(KEY_F(5)), false, 63},     {code(KEY_F(6)), false, 64},
    {code(KEY_F(7)), false, 65},     {code(KEY_F(8)), false, 66},
    {code(KEY_F(9)), false, 67},     {code(KEY_F(10)), false, 68},
    {code(KEY_F(11)), false, 133},   {code(KEY_F(12)), false, 134},
    {code(KEY_BTAB), false, 15},  // Shift-Tab
    {named("kLFT5"), false, 115},    {named("kRIT5"), false, 116},
    {named("kEND5"), false, 117},    {named("kNXT5"), false, 118},
    {named("kHOM5"), false, 119},    {named("kPRV5"), false, 132},
    {code(KEY_ENTER), true, 13},     {code(KEY_BACKSPACE), true, 8},
};
// clang-format on

// The PC keyboard's rows of letters and the digit row: Alt with a key of a row gives the scan
// code of the row's first key plus the key's place in the row.
struct AltRow {
  std::string_view keys;
  int firstScanCode;
};
constexpr AltRow kAltRows[] = {
    {"qwertyuiop", 16},
    {"asdfghjkl", 30},
    {"zxcvbnm", 44},
    {"1234567890", 120},
};

std::optional<int> altScanCode(uint32_t typed) {
  if (typed >= 0x80) return std::nullopt;
  char key = static_cast<char>(typed);
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');  // Alt-Shift-Q is Alt-Q
  for (const AltRow& row : kAltRows) {
    const size_t place = row.keys.find(key);
    if (place != std::string_view::npos) return row.firstScanCode + static_cast<int>(place);
  }
  return std::nullopt;
}

constexpr uint32_t kEscape = 27;

}  // namespace

KeyTable::KeyTable(const std::function<int(const char*)>& codeOfCapability) {
  for (const KeyEntry& entry : kKeyTable) {
    const int cursesCode = entry.source.capability != nullptr
                               ? codeOfCapability(entry.source.capability)
                               : entry.source.cursesCode;
    if (cursesCode <= 0) continue;  // this terminal has no such key
    keyOfCode_.emplace(static_cast<uint32_t>(cursesCode),
                       entry.isCharacter ? character(entry.pcCode) : extended(entry.pcCode));
  }
}

KeyEvent KeyTable::decode(std::deque<RawKey>& input) const {
  const RawKey first = input.front();
  if (!first.isKeyCode && first.value == kEscape) return decodeEscape(input);
  input.pop_front();
  if (first.isKeyCode) {
    const auto found = keyOfCode_.find(first.value);
    return found == keyOfCode_.end() ? kSwallowed : keyOf(found->second);
  }
  return decodeCharacter(first.value);
}

KeyEvent KeyTable::decodeEscape(std::deque<RawKey>& input) const {
  input.pop_front();  // the ESC
  if (input.empty() || input.front().isKeyCode || input.front().value == kEscape) {
    return keyOf(character(kEscape));
  }
  const uint32_t next = input.front().value;
  // A sequence curses did not know reaches us as ESC and its remaining characters: drop the
  // control sequence up to its final character, and keep whatever follows it.
  if (next == '[') {
    input.pop_front();
    while (!input.empty() && !input.front().isKeyCode) {
      const uint32_t c = input.front().value;
      if (c < 0x20 || c > 0x7E) break;  // not part of a control sequence
      input.pop_front();
      if (c >= 0x40) break;  // the final character
    }
    return kSwallowed;
  }
  if (next == 'O' && input.size() >= 2 && !input[1].isKeyCode && input[1].value >= 0x20 &&
      input[1].value <= 0x7E) {
    input.pop_front();
    input.pop_front();
    return kSwallowed;
  }
  if (const auto scanCode = altScanCode(next)) {
    input.pop_front();
    return keyOf(extended(*scanCode));
  }
  return keyOf(character(kEscape));  // a lone Esc; what followed is a key of its own
}

KeyEvent KeyTable::decodeCharacter(uint32_t typed) const {
  // The Backspace key of most terminals sends DEL; the PC's Backspace gives 8.
  if (typed == 127) return keyOf(character(8));
  // Ctrl-@ (Ctrl-2) gives no character on the PC, but code 0 and scan code 3.
  if (typed == 0) return keyOf(extended(3));
  if (typed < 0x20) return keyOf(character(static_cast<int>(typed)));  // Enter, Tab, Ctrl+letter
  const auto byte = byteOf(static_cast<char32_t>(typed));
  if (!byte || *byte == 0) return KeyEvent{KeyEvent::Kind::kUnmappable, {}};
  return keyOf(character(*byte));
}

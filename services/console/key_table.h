// The keys of a Linux terminal, as curses reads them, turned into their PC form (a character,
// or code 0 and a scan code). Pure: it reads no terminal; the curses backend feeds it what
// get_wch returned and asks curses for the codes of the extended keys.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "services/console/terminal.h"

// One thing get_wch returned: a curses key code (KEY_UP ...) or a typed character.
struct RawKey {
  bool isKeyCode = false;
  uint32_t value = 0;
  friend bool operator==(const RawKey&, const RawKey&) = default;
};

class KeyTable {
 public:
  // `codeOfCapability` gives the key code curses assigned to an extended key capability of the
  // terminal ("kLFT5" for Ctrl-Left ...), or 0 when the terminal has no such key.
  explicit KeyTable(const std::function<int(const char* capability)>& codeOfCapability);

  // Takes the raw keys of one key from the front of `input` (what curses has read so far, in
  // order; not empty) and gives its PC form:
  // - kKey with the key text, for a key the PC has;
  // - kUnmappable for a typed character that code page 437 lacks;
  // - kNone for a key the PC has no form for (keypad 5, a mouse report, a resize, a sequence
  //   curses did not know): it is swallowed, and only it.
  // ESC followed at once by a letter or digit is that Alt key; ESC followed by '[' (or 'O' and
  // one more character) is the start of an unknown sequence and is dropped with the sequence.
  KeyEvent decode(std::deque<RawKey>& input) const;

 private:
  KeyEvent decodeEscape(std::deque<RawKey>& input) const;
  KeyEvent decodeCharacter(uint32_t character) const;

  std::map<uint32_t, std::string> keyOfCode_;  // curses key code -> PC key text
};

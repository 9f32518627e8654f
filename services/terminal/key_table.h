// The keys of a terminal, as its bytes arrive, turned into their PC form (a character, or code 0
// and a scan code). Pure: it reads no terminal; the real terminal feeds it what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "services/console/terminal.h"

// How long the rest of a key whose first bytes have arrived (an ESC, the start of a control
// sequence or of a multibyte character) is waited for, in milliseconds: `escDelay` (the
// ESCDELAY environment variable) when it is a whole number from 0 to 60000, 25 otherwise.
int escapeDelayMs(const char* escDelay);

// Where the scan of a control sequence's body (the bytes between its introducer and its final
// byte) stands: after CSI (ESC [) or SS3 (ESC O), and whether its intermediate bytes have begun,
// after which no parameter byte may come.
struct ControlSequenceScan {
  bool csi = true;
  bool intermediates = false;
  // Takes the next byte of the body: false when `c` cannot go on it (its final byte, or one that
  // belongs to no control sequence).
  bool takes(unsigned char c);
  // True when `c`, coming where the body ends, is the sequence's final byte.
  bool endsWith(unsigned char c) const;
};

// The decoder of a terminal's key bytes into PC keys, one table for every terminal type. The
// forms common terminals send (xterm's modified keys, rxvt's, CSI and SS3 cursor keys, the
// numeric keypad, the Linux console's function keys) are known without the terminal's
// description, so that a key gives the same PC key under any terminal type; the description's
// own key strings are taken first. It holds the state of one key stream (an over-long sequence
// being dropped), so each terminal has its own.
class KeyTable {
 public:
  // `keyStringOf` gives the bytes the terminal's description names for a key capability
  // ("kcuu1", "kLFT5" ...), empty when it names none. Only strings that are whole CSI or SS3
  // sequences are taken; each comes before the form known without the description.
  explicit KeyTable(const std::function<std::string(const char* capability)>& keyStringOf);

  struct Decoded {
    // kKey with the key text; kUnmappable for a key the PC lacks that a person meant (a byte
    // the locale cannot decode, a character code page 437 lacks, an Alt key the PC has no
    // code for); kNone for a key without a PC form that is swallowed (keypad 5, an unknown
    // control sequence, a mouse report).
    KeyEvent key;
    // The bytes the key took, at least one; 0 only while `moreMayCome`: the bytes begin a
    // longer key, and the rest is to be waited for.
    size_t length = 0;
  };

  // Decodes the key at the front of `bytes` (not empty). Typed characters are in the encoding
  // of the current locale (LC_CTYPE); a byte it cannot decode is refused alone. An ESC followed
  // by more bytes is never a lone ESC: ESC and a key is that key with Alt. With `moreMayCome`
  // false (the escape delay has passed since the last byte), what is there is all there is:
  // a lone ESC is the Esc key, a control sequence cut short is swallowed.
  // A control sequence with more parameter and intermediate bytes than any key sends is noise,
  // dropped whole up to its final byte. Its bytes are taken as they come, none kept waiting
  // (however long it grows, what the caller holds stays small): while its end is still to come
  // (midSequence), the next bytes decoded are taken as its rest.
  Decoded decode(std::string_view bytes, bool moreMayCome);
  // True while the bytes decoded last ended inside such a sequence: the caller waits for its
  // rest as for the rest of any key.
  bool midSequence() const { return dropping_.has_value(); }
  // The escape delay passed without a byte: a sequence being dropped has ended.
  void nothingMoreCame() { dropping_.reset(); }

 private:
  // A key of the terminal that is no character, and the modifiers it came with.
  struct Described {
    uint8_t key = 0;
    uint8_t modifiers = 0;
  };
  struct Parsed;

  // The front of `bytes` that belongs to the sequence being dropped; 0 when none does.
  size_t restOfDroppedSequence(std::string_view bytes, bool moreMayCome);
  Parsed parse(std::string_view bytes, bool moreMayCome) const;
  Parsed parseEscape(std::string_view bytes, bool moreMayCome) const;
  Parsed parseSequence(std::string_view bytes, bool moreMayCome) const;
  static Parsed parseCharacter(std::string_view bytes, bool moreMayCome);

  std::map<std::string, Described, std::less<>> described_;  // the description's key strings
  // The over-long sequence whose rest is being dropped.
  std::optional<ControlSequenceScan> dropping_;
};

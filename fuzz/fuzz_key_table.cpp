// The key decoding over arbitrary input: whatever curses hands over, decoding takes at least
// one raw key and never more than there are, so the key wait always moves on; and every key it
// gives has a PC form: one character, or code 0 and a scan code.
//
// The input bytes become raw keys as curses would hand them over: 0xFF and a byte is a curses
// key code from KEY_MIN on, 0xFE and a byte a code from 512 on (where curses puts the extended
// keys of the terminal's description), a UTF-8 sequence is one typed character (malformed ones
// included, as any value), and every other byte is a typed character of its own.
#define NCURSES_NOMACROS
#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "fuzz/fuzz_input.h"
#include "services/console/key_table.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key decoding: %s\n", what);
  std::abort();
}

int extendedKeyCode(const char* capability) {
  const char* const names[] = {"kLFT5", "kRIT5", "kEND5", "kNXT5", "kHOM5", "kPRV5"};
  for (int i = 0; i < 6; ++i) {
    if (std::strcmp(names[i], capability) == 0) return 512 + 1 + i;
  }
  return 0;
}

uint32_t utf8Character(FuzzInput& input, uint8_t lead) {
  const int following = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  uint32_t value = lead & (0x3F >> following);
  for (int i = 0; i < following; ++i) value = value << 6 | (input.byte() & 0x3F);
  return value;
}

std::deque<RawKey> rawKeysOf(FuzzInput& input) {
  std::deque<RawKey> keys;
  while (!input.empty()) {
    const uint8_t byte = input.byte();
    if (byte == 0xFF) {
      keys.push_back(RawKey{true, static_cast<uint32_t>(KEY_MIN + input.byte())});
    } else if (byte == 0xFE) {
      keys.push_back(RawKey{true, static_cast<uint32_t>(512 + input.byte())});
    } else if (byte >= 0xC0) {
      keys.push_back(RawKey{false, utf8Character(input, byte)});
    } else {
      keys.push_back(RawKey{false, byte});
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const KeyTable table(extendedKeyCode);
  FuzzInput input(data, size);
  std::deque<RawKey> pending = rawKeysOf(input);
  while (!pending.empty()) {
    const size_t before = pending.size();
    const KeyEvent key = table.decode(pending);
    if (pending.size() >= before) fail("a decoding that took no raw key");
    switch (key.kind) {
      case KeyEvent::Kind::kKey:
        if (key.text.size() == 1 && key.text[0] != '\0') break;
        if (key.text.size() == 2 && key.text[0] == '\0') break;
        fail("a key without a PC form");
      case KeyEvent::Kind::kNone:
      case KeyEvent::Kind::kUnmappable:
        if (!key.text.empty()) fail("a key text where none belongs");
        break;
      case KeyEvent::Kind::kGone:
        fail("decoding said the terminal is gone");
    }
  }
  return 0;
}

// The key decoding over arbitrary bytes from the terminal: a decoding takes at least one byte
// once nothing more can come, and never more than there are, so the key wait always moves on;
// every key it gives has a PC form (one character, or code 0 and a scan code); and the keys do
// not depend on how the bytes were cut into reads, as long as each read comes within the delay.
//
// The first input byte picks the size of the reads (1 to 16 bytes); the rest are the bytes the
// terminal sent, decoded under C.UTF-8.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "services/terminal/key_table.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key decoding: %s\n", what);
  std::abort();
}

// A small terminal description, so that its strings are looked up too.
std::string keyStringOf(const char* capability) {
  const std::string name = capability;
  if (name == "kcuu1") return "\x1bOA";
  if (name == "kLFT5") return "\x1b[1;5D";
  if (name == "kf1") return "\x1b[11~";
  if (name == "kcbt") return "\x1b\t";
  return {};
}

std::string describe(const KeyEvent& key) {
  switch (key.kind) {
    case KeyEvent::Kind::kKey:
      if (key.text.size() == 1 && key.text[0] != '\0') break;
      if (key.text.size() == 2 && key.text[0] == '\0') break;
      fail("a key without a PC form");
    case KeyEvent::Kind::kNone:
    case KeyEvent::Kind::kUnmappable:
      if (!key.text.empty()) fail("a key text where none belongs");
      return key.kind == KeyEvent::Kind::kNone ? "-" : "?";
    case KeyEvent::Kind::kGone:
      fail("decoding said the terminal is gone");
  }
  return key.text;
}

// Decodes `bytes` as they arrive `readSize` at a time, each read within the delay of the last,
// and nothing more after the last one, with a table of its own (a decoding remembers an
// over-long sequence it is dropping).
std::vector<std::string> keysOf(KeyTable table, const std::string& bytes, size_t readSize) {
  std::vector<std::string> keys;
  std::string pending;
  size_t arrived = 0;
  for (;;) {
    const bool moreMayCome = arrived < bytes.size();
    if (pending.empty()) {
      if (!moreMayCome) return keys;
      const size_t next = std::min(readSize, bytes.size() - arrived);
      pending += bytes.substr(arrived, next);
      arrived += next;
      continue;
    }
    const KeyTable::Decoded decoded = table.decode(pending, moreMayCome);
    if (decoded.length > pending.size()) fail("a decoding that took more bytes than there were");
    if (decoded.length == 0) {
      if (!moreMayCome) fail("a decoding that took nothing once nothing more could come");
      const size_t next = std::min(readSize, bytes.size() - arrived);
      pending += bytes.substr(arrived, next);
      arrived += next;
      continue;
    }
    // Swallowed bytes are no key: how many decodings a dropped sequence takes depends on the
    // reads (an over-long one goes as it comes), and the key wait never hands them out.
    const std::string described = describe(decoded.key);
    if (decoded.key.kind != KeyEvent::Kind::kNone) keys.push_back(described);
    pending.erase(0, decoded.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool localeSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!localeSet) fail("no C.UTF-8 locale");
  static const KeyTable table(keyStringOf);
  FuzzInput input(data, size);
  const size_t readSize = static_cast<size_t>(input.inRange(1, 16));
  const std::string bytes = input.rest();
  if (keysOf(table, bytes, readSize) != keysOf(table, bytes, bytes.size() + 1)) {
    fail("the keys depend on how the bytes were cut into reads");
  }
  return 0;
}

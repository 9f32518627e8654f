// The filter for text shown on the user's terminal outside the PC screen.
#include "services/process/printable_text.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of texts through printableText and compares the results, in which a '?' replaces
// what must not reach the terminal. A well-formed but unwanted character gives one '?', whatever
// its length, while malformed UTF-8 gives one for each byte.
TEST(PrintableText, ReplacesEveryControlAndKeepsPrintableText) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain ASCII", "/srv/planes/F16.PLN", "/srv/planes/F16.PLN"},
      {"UTF-8 letters and glyphs", "/tmp/fl\u00fcgel/\u2195", "/tmp/fl\u00fcgel/\u2195"},
      {"ESC and BEL", "a\x1b]0;x\x07z", "a?]0;x?z"},
      {"CR, LF, TAB and DEL", "a\r\n\t\x7f", "a????"},
      {"raw C1 CSI, acted on by 8-bit terminals", "c1\x9b" "2J", "c1?2J"},
      {"C1 CSI in UTF-8", "c1\xc2\x9b" "6n", "c1?6n"},
      {"first printable after C1", "\xc2\xa0", "\xc2\xa0"},
      {"Latin-1 byte, no UTF-8", "caf\xe9", "caf?"},
      {"overlong ESC", "x\xc0\x9b", "x??"},
      {"character cut short", "x\xe2\x86", "x??"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"right-to-left override", "evil\u202Egnp.fly", "evil?gnp.fly"},
      {"isolates and marks", "a\u2066b\u2069c\u200Fd\u061Ce", "a?b?c?d?e"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a?b?c"},
      {"zero widths, soft hyphen, byte order mark", "\uFEFFa\u200Bb\u00ADc\u2060d", "?a?b?c?d"},
  };
  for (const auto& each : cases) {
    // The case name identifies the failing row.
    EXPECT_EQ(printableText(each.text), each.shown) << each.name;
  }
}

}  // namespace

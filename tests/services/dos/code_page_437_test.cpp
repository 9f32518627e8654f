// Code page 437: the glyph table, the ASCII stand-ins and the way back from Unicode and UTF-8.
#include "services/dos/code_page_437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// The IBM PC's published chart of code page 437 as Unicode code points, written out apart from
// the module's table: the display glyphs throughout, the control range (01-1F) and 7F
// included, which the host's character maps give as control characters instead. Byte 0 shows
// as a blank, as the module says.
constexpr char32_t kPublishedChart[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20-27
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28-2F
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30-37
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38-3F
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40-47
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48-4F
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50-57
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58-5F
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60-67
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68-6F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70-77
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78-7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// Lets the comparisons fail with readable text such as U+263A instead of a decimal number. At
// least four digits are written, so 0x20 gives U+0020; the longest 32-bit value needs 11
// characters with its terminator and fits the buffer.
std::string codePoint(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

// Expects 0 to 255, which gives two digits: 7 becomes 0x07.
std::string byteName(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

TEST(CodePage437, EveryGlyphIsThatOfThePublishedChart) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(codePoint(glyphOf(static_cast<uint8_t>(byte))), codePoint(kPublishedChart[byte]))
        << "byte " << byteName(byte);
  }
}

// byteOf promises the way back for every glyph but the blank of byte 0, which is the typed
// blank, 32.
TEST(CodePage437, EveryCharacterOfThePublishedChartLeadsBackToItsByte) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::optional<uint8_t> back = byteOf(kPublishedChart[byte]);
    // Must be an ASSERT: it leaves the test when there is no byte, before the optional is
    // dereferenced below.
    ASSERT_TRUE(back.has_value()) << "byte " << byteName(byte) << ", "
                                  << codePoint(kPublishedChart[byte]);
    EXPECT_EQ(byteName(*back), byteName(byte)) << codePoint(kPublishedChart[byte]);
  }
  // Entries 0 and 32 of the chart are both U+0020, so only one of the two bytes can be the answer.
  EXPECT_EQ(byteOf(kPublishedChart[0]), 32) << "byte 0 shows as a blank, and a typed blank is 32";
}

// Host names carry the upper half as the chart's characters, and the lower half unchanged.
TEST(CodePage437, Utf8OfEveryByteIsThatOfThePublishedChartAboveAscii) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string expected;
    // Control characters and 7F are expected as raw bytes, although the chart has glyphs for them:
    // byte 1 stays 01 and does not become the smiley U+263A.
    if (byte < 0x80) {
      expected = std::string(1, static_cast<char>(byte));
    } else {
      // Takes only the code point from the chart and leaves the encoding to appendUtf8. The
      // literal name in the round-trip test checks encoded characters without that helper.
      appendUtf8(expected, kPublishedChart[byte]);
    }
    EXPECT_EQ(toUtf8(std::string(1, static_cast<char>(byte))), expected)
        << "byte " << byteName(byte) << ", " << codePoint(kPublishedChart[byte]);
    if (byte >= 0x80) {
      EXPECT_EQ(fromUtf8(expected), std::string(1, static_cast<char>(byte)))
          << "byte " << byteName(byte) << ", " << codePoint(kPublishedChart[byte]);
    }
  }
}

// A small sample written with character literals, which does not depend on the chart above. It
// covers both blanks, 0 and 32, and both sides of the edges at 31/32, 126/127 and 127/128.
TEST(CodePage437, KnownGlyphs) {
  struct {
    int byte;
    char32_t glyph;
  } const cases[] = {
      {0, U' '},       {1, U'\u263A'},  {2, U'\u263B'},  {3, U'\u2665'},  {7, U'\u2022'},
      {13, U'\u266A'}, {18, U'\u2195'}, {20, U'\u00B6'}, {24, U'\u2191'}, {25, U'\u2193'},
      {26, U'\u2192'}, {27, U'\u2190'}, {31, U'\u25BC'}, {32, U' '},      {65, U'A'},
      {126, U'~'},     {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {158, U'\u20A7'},
      {176, U'\u2591'}, {179, U'\u2502'}, {196, U'\u2500'}, {201, U'\u2554'}, {219, U'\u2588'},
      {224, U'\u03B1'}, {225, U'\u00DF'}, {227, U'\u03C0'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyphOf(static_cast<uint8_t>(c.byte)), c.glyph) << "byte " << c.byte;
  }
}

// Uses the module's own two functions against each other, without the chart. It would fail if two
// bytes from 1 to 255 shared a glyph, since byteOf can return only one of them.
TEST(CodePage437, EveryGlyphButTheBlankOfByte0LeadsBackToItsByte) {
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(byteOf(glyphOf(static_cast<uint8_t>(byte))), byte) << "byte " << byte;
  }
  EXPECT_EQ(byteOf(glyphOf(0)), 32) << "byte 0 shows as a blank, and a typed blank is 32";
}

TEST(CodePage437, TypedControlCharactersStayThemselvesAndForeignCharactersHaveNoByte) {
  // Two characters can lead to one byte: the control character U+0003 gives 3, and so does the
  // heart U+2665 in the chart.
  for (const char32_t control : {U'\x01', U'\x03', U'\x0d', U'\x1b', U'\x1f'}) {
    EXPECT_EQ(byteOf(control), static_cast<int>(control));
  }
  // The capital U+00C0 has no byte although its small form U+00E0 is 0x85, so letter case must not
  // be folded. The last character needs more than 16 bits.
  for (const char32_t foreign : {U'\u20AC', U'\u00C0', U'\u4E2D', U'\U0001F600'}) {
    EXPECT_FALSE(byteOf(foreign).has_value()) << "U+" << std::hex << static_cast<int>(foreign);
  }
}

TEST(CodePage437, AsciiStandInsArePrintableLookAlikes) {
  for (int byte = 0; byte < 256; ++byte) {
    const char standIn = asciiStandIn(static_cast<uint8_t>(byte));
    EXPECT_TRUE(standIn >= 32 && standIn <= 126) << "byte " << byte;
    // Printable ASCII must map to itself. Byte 127 lies outside this range and must get another
    // character, as the check before it allows nothing above 126.
    if (byte >= 32 && byte <= 126) {
      EXPECT_EQ(standIn, byte);
    }
  }
  struct {
    int byte;
    char standIn;
  } const cases[] = {{0, ' '},   {24, '^'},  {25, 'v'},  {26, '>'},  {27, '<'},  {130, 'e'},
                     {142, 'A'}, {154, 'U'}, {164, 'n'}, {179, '|'}, {186, '|'}, {196, '-'},
                     {205, '-'}, {197, '+'}, {201, '+'}, {255, ' '}};
  for (const auto& c : cases) {
    EXPECT_EQ(asciiStandIn(static_cast<uint8_t>(c.byte)), c.standIn) << "byte " << c.byte;
  }
}

TEST(CodePage437, Utf8RoundTripOfAllBytes) {
  std::string all;
  // Appends single characters so that byte 0 becomes part of the string instead of ending it.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string utf8 = toUtf8(all);
  // Each byte below 128 takes one byte in UTF-8, so the first 128 bytes line up in both strings;
  // beyond them a character takes two or three bytes.
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128)) << "bytes below 128 pass unchanged";
  EXPECT_EQ(fromUtf8(utf8), all);
  EXPECT_EQ(toUtf8("PL\x82N\xe1.PLN"), "PL\u00e9N\u00df.PLN");
}

// One bad or unmapped character refuses the whole text: "ab\xc3" gives no value, not "ab". The
// overlong case would decode to a slash if its length were not checked. The smiley is refused
// although byteOf gives 1 for it, because here byte 1 travels as the raw character 01.
TEST(CodePage437, FromUtf8RefusesMalformedTextAndCharactersTheCodePageLacks) {
  struct {
    const char* name;
    std::string utf8;
  } const cases[] = {
      {"truncated sequence", "ab\xc3"},
      {"lone continuation byte", "\x80"},
      {"lead byte without continuation", "\xe2" "a" "\x94"},
      {"overlong slash", "\xc0\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
      {"invalid lead byte", "\xff"},
      {"euro sign", "\u20ac"},
      {"smiley of the control range", "\u263a.pln"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(fromUtf8(c.utf8).has_value()) << c.name;
  }
  // A valid text shows that the refusals are not general: three box characters of three bytes each
  // shrink to one byte each, and the ASCII after them is kept.
  EXPECT_EQ(fromUtf8("\u2554\u2550\u2557 ok"), "\xc9\xcd\xbb ok");
}

}  // namespace

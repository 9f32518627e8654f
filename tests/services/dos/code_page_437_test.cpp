// Code page 437: the glyph table, the ASCII stand-ins and the way back from Unicode and UTF-8.
#include "services/dos/code_page_437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST(CodePage437, EveryGlyphButTheBlankOfByte0LeadsBackToItsByte) {
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(byteOf(glyphOf(static_cast<uint8_t>(byte))), byte) << "byte " << byte;
  }
  EXPECT_EQ(byteOf(glyphOf(0)), 32) << "byte 0 shows as a blank, and a typed blank is 32";
}

TEST(CodePage437, TypedControlCharactersStayThemselvesAndForeignCharactersHaveNoByte) {
  for (const char32_t control : {U'\x01', U'\x03', U'\x0d', U'\x1b', U'\x1f'}) {
    EXPECT_EQ(byteOf(control), static_cast<int>(control));
  }
  for (const char32_t foreign : {U'\u20AC', U'\u00C0', U'\u4E2D', U'\U0001F600'}) {
    EXPECT_FALSE(byteOf(foreign).has_value()) << "U+" << std::hex << static_cast<int>(foreign);
  }
}

TEST(CodePage437, AsciiStandInsArePrintableLookAlikes) {
  for (int byte = 0; byte < 256; ++byte) {
    const char standIn = asciiStandIn(static_cast<uint8_t>(byte));
    EXPECT_TRUE(standIn >= 32 && standIn <= 126) << "byte " << byte;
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
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string utf8 = toUtf8(all);
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128)) << "bytes below 128 pass unchanged";
  EXPECT_EQ(fromUtf8(utf8), all);
  EXPECT_EQ(toUtf8("PL\x82N\xe1.PLN"), "PL\u00e9N\u00df.PLN");
}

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
  EXPECT_EQ(fromUtf8("\u2554\u2550\u2557 ok"), "\xc9\xcd\xbb ok");
}

}  // namespace

// Code page 437 against Unicode: one table of the 256 glyphs and one of their ASCII stand-ins.
#include "services/dos/code_page_437.h"

#include <array>
#include <string_view>

namespace {

// What the PC screen shows for each byte. The control range has glyphs too: the screen draws
// every byte, and only printing gives some of them a control meaning. Byte 0 shows as a blank.
constexpr std::u32string_view kGlyphs =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"  //   0- 15
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"  //  16- 31
    U" !\"#$%&'()*+,-./"  //  32- 47
    U"0123456789:;<=>?"  //  48- 63
    U"@ABCDEFGHIJKLMNO"  //  64- 79
    U"PQRSTUVWXYZ[\\]^_"  //  80- 95
    U"`abcdefghijklmno"  //  96-111
    U"pqrstuvwxyz{|}~⌂"  // 112-127
    U"ÇüéâäàåçêëèïîìÄÅ"  // 128-143
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"  // 144-159
    U"áíóúñÑªº¿⌐¬½¼¡«»"  // 160-175
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"  // 176-191
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"  // 192-207
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"  // 208-223
    U"αßΓπΣσµτΦΘΩδ∞φε∩"  // 224-239
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // 240-255

// The same bytes drawn with printable ASCII for terminals without UTF-8: each character a
// look-alike of its glyph (arrows, box drawing, accented letters), '?' where nothing resembles it.
constexpr std::string_view kStandIns =
    " oo****.#o#????*"  //   0- 15
    "><|!PS-|^v><L-^v"  //  16- 31
    " !\"#$%&'()*+,-./"  //  32- 47
    "0123456789:;<=>?"  //  48- 63
    "@ABCDEFGHIJKLMNO"  //  64- 79
    "PQRSTUVWXYZ[\\]^_"  //  80- 95
    "`abcdefghijklmno"  //  96-111
    "pqrstuvwxyz{|}~?"  // 112-127
    "CueaaaaceeeiiiAA"  // 128-143
    "EaAooouuyOUcLYPf"  // 144-159
    "aiounNao?--?\?!<>"  // 160-175
    "###|++++++|+++++"  // 176-191
    "++++-++++++++-++"  // 192-207
    "+++++++++++#####"  // 208-223
    "aBGnEoutOOOd8oen"  // 224-239
    "=+><?\?/~o..vn2# ";  // 240-255

static_assert(kGlyphs.size() == 256, "one glyph for every byte");
static_assert(kStandIns.size() == 256, "one stand-in for every byte");

// Decodes one character of well-formed UTF-8 at `at`, advancing it; nothing for a malformed,
// overlong or truncated sequence, a surrogate, or a value beyond U+10FFFF.
std::optional<char32_t> nextUtf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  int length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < static_cast<size_t>(length)) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return value;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t glyphOf(uint8_t byte) { return kGlyphs[byte]; }

char asciiStandIn(uint8_t byte) { return kStandIns[byte]; }

std::optional<uint8_t> byteOf(char32_t character) {
  // Typed control characters are keys in their own right (Enter, Esc, Ctrl-C ...), and plain
  // ASCII is itself; only the remaining glyphs need the table.
  if (character < 0x80) return static_cast<uint8_t>(character);
  for (int byte = 1; byte < 256; ++byte) {
    if (kGlyphs[byte] == character) return static_cast<uint8_t>(byte);
  }
  return std::nullopt;
}

std::string toUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    appendUtf8(out, byte < 0x80 ? char32_t{byte} : kGlyphs[byte]);
  }
  return out;
}

std::optional<std::string> fromUtf8(std::string_view utf8) {
  // The exact inverse of toUtf8: ASCII stays, and only the characters of the upper half come
  // back as bytes. A host name holding a glyph of the control range (a smiley, an arrow) has
  // no DOS name, since toUtf8 would never give that host name back.
  std::string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    const auto character = nextUtf8(utf8, at);
    if (!character) return std::nullopt;
    if (*character < 0x80) {
      out += static_cast<char>(*character);
      continue;
    }
    const auto byte = byteOf(*character);
    if (!byte || *byte < 0x80) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

// The PC's character set, code page 437, against Unicode: the glyph each byte shows, an ASCII
// stand-in for terminals without UTF-8, and the way back for typed characters and host names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The character the PC screen shows for `byte`, 0 to 255 (0 shows as a blank, 1 as U+263A,
// 18 as U+2195, 127 as U+2302 ...).
char32_t glyphOf(uint8_t byte);
// A printable ASCII character that stands for `byte` where the terminal cannot show Unicode.
char asciiStandIn(uint8_t byte);
// The byte of code page 437 whose glyph is `character`, if it has one. ASCII maps to itself;
// for the control range, the glyphs of bytes 1 to 31 map back to them.
std::optional<uint8_t> byteOf(char32_t character);

// Appends the UTF-8 form of one Unicode character to `out`.
void appendUtf8(std::string& out, char32_t character);

// Host names and texts: code-page-437 bytes to UTF-8 (ASCII unchanged, 128 up as their
// Unicode characters), and back. fromUtf8 gives nothing when the UTF-8 is malformed or holds
// a character code page 437 lacks (the glyphs of the control range count as lacking: toUtf8
// never produces them, so fromUtf8 stays its exact inverse).
std::string toUtf8(std::string_view cp437);
std::optional<std::string> fromUtf8(std::string_view utf8);

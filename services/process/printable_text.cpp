// The filter that keeps terminal controls out of text shown on the user's terminal.
#include "services/process/printable_text.h"

#include <cstdint>

namespace {

constexpr char kReplacement = '?';

// The length of the well-formed UTF-8 character at the start of `text` and its code point,
// or length 0 when the bytes there are no such character (overlong forms and surrogates
// included).
struct Decoded {
  size_t length = 0;
  char32_t character = 0;
};

Decoded decodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  char32_t character = 0;
  char32_t smallest = 0;
  if (lead < 0x80) return {1, lead};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, character = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, character = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, character = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return {};
    character = (character << 6) | (byte & 0x3F);
  }
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (character < smallest || character > 0x10FFFF || surrogate) return {};
  return {length, character};
}

// The characters a terminal acts on (C0, DEL, C1), and the invisible ones that change how the
// text around them shows (bidirectional overrides and isolates, joiners, line and paragraph
// separators, the soft hyphen, the byte order mark): a name holding one could pass for another.
bool isControl(char32_t character) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kHidden[] = {
      {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F},
      {0x2028, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},
  };
  if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) return true;
  for (const Range& range : kHidden) {
    if (character >= range.first && character <= range.last) return true;
  }
  return false;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const Decoded decoded = decodeUtf8(text);
    if (decoded.length == 0 || isControl(decoded.character)) {
      shown += kReplacement;
      text.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
      continue;
    }
    shown.append(text.substr(0, decoded.length));
    text.remove_prefix(decoded.length);
  }
  return shown;
}

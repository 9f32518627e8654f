// Text from outside the program (host paths, arguments, the terminal type, an interpreter's
// words) made safe to write onto the user's terminal outside the PC screen. It only filters;
// where the text goes is the caller's.
#pragma once

#include <string>
#include <string_view>

// `text` with every character that a terminal could act on replaced by "?": the C0 controls
// (ESC, BEL, CR ...), DEL, the C1 controls (bytes 128 to 159, which 8-bit terminals take as
// controls, and their UTF-8 forms U+0080 to U+009F), the invisible characters that change how
// the text around them shows (bidirectional overrides, separators, joiners, the soft hyphen),
// and every byte that is not part of a well-formed UTF-8 character. Printable UTF-8 stays as
// it is.
std::string printableText(std::string_view text);

// The end of a line in the DOS text that the system services write: the listing, the built-in
// interpreter's messages and the error report.
#pragma once

#include <string_view>

// DOS ends a line with carriage return and line feed.
inline constexpr std::string_view kNewLine = "\r\n";

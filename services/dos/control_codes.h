// The control codes of the PC's character set that the program gives a meaning to, and the end
// of a line in DOS text (the listing, the built-in interpreter's messages, the error report).
// Only the codes: what each does on the screen or in the line editor belongs to those.
#pragma once

#include <string_view>

namespace control_code {

inline constexpr char kCtrlC = 3;
inline constexpr char kBell = 7;
inline constexpr char kBackspace = 8;
inline constexpr char kTab = 9;
inline constexpr char kLineFeed = 10;
inline constexpr char kHome = 11;      // the teletype's cursor home
inline constexpr char kFormFeed = 12;  // the teletype's clear screen
inline constexpr char kCarriageReturn = 13;
inline constexpr char kCtrlZ = 26;  // the end of a DOS text file
inline constexpr char kEscape = 27;
// The teletype's cursor motions, one cell each.
inline constexpr char kCursorRight = 28;
inline constexpr char kCursorLeft = 29;
inline constexpr char kCursorUp = 30;
inline constexpr char kCursorDown = 31;
inline constexpr char kDelete = 127;

}  // namespace control_code

// DOS ends a line with carriage return and line feed.
inline constexpr std::string_view kNewLine = "\r\n";

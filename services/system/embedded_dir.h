// The command interpreter built into the program for a host without the DOS one: `dir PATTERN >
// FILE`, its line, pattern and directory. The layout is dir_listing's, the writing host_files'.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Receives what the interpreter shows on the terminal (CR LF ended lines).
using TerminalOutput = std::function<void(std::string_view)>;

// A command line taken apart.
struct ParsedCommand {
  std::string word;         // the command word: up to the first blank, tab or ">"
  std::string pattern;      // for `dir`: what follows the word, blanks inside kept
  bool redirected = false;  // a ">" follows the word
  std::string target;       // the text after the last ">"
};
// Takes `commandLine` apart; blanks and tabs around each part are dropped.
ParsedCommand parseCommandLine(std::string_view commandLine);

// The DOS listing (dir_listing's layout) of the regular files, links to them included, in the
// pattern's directory whose names are valid 8.3 names fitting the pattern; "File not found"
// when none fits or the directory is missing. The directory goes through the DOS-name
// resolver; a pattern without a dot gets ".*", as DIR gives it, and a pattern that names a
// directory lists all of it.
std::string directoryListing(std::string_view pattern);

// Runs `commandLine` as the built-in interpreter: `dir` (any letter case) writes its listing
// into the redirection target (written whole by replaceFileWhole, so that a link planted there
// is replaced, never followed) or onto the terminal without one. A target that cannot be
// written is said on the terminal in one line ("File creation error", or "Insufficient disk
// space" when the bytes did not fit), and nothing is written; an unknown command answers "Bad
// command or file name"; an empty line does nothing.
void runEmbeddedCommand(std::string_view commandLine, const TerminalOutput& show);

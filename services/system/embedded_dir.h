// The command interpreter built into the program, standing for the DOS one this host lacks.
// It knows one command, `dir PATTERN > FILE`, and writes nothing but the redirection target.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Receives what the interpreter shows on the terminal (CR LF ended lines).
using TerminalOutput = std::function<void(std::string_view)>;

// A command line taken apart: the command word, and for `dir` the pattern and the
// redirection target (the text after the last ">"), blanks around each dropped.
struct ParsedCommand {
  std::string word;
  std::string pattern;
  bool redirected = false;
  std::string target;
};
ParsedCommand parseCommandLine(std::string_view commandLine);

// The DOS listing of the regular files (links to them included) in the pattern's directory
// whose names are valid 8.3 names fitting the pattern: 4 header lines, one line per file in
// name order, one summary line; "File not found" in place of the files and the summary when
// none fits or the directory is missing. Lines end in CR LF. The directory goes through the
// DOS-name resolver; a pattern without a dot gets ".*", as DIR gives it.
std::string directoryListing(std::string_view pattern);

// Runs `commandLine` as the built-in interpreter: `dir` (any letter case) writes its listing
// into the redirection target (through a temporary file renamed over the target, so that a
// link planted there is replaced, never followed) or onto the terminal without one. A
// target that cannot be written is said on the terminal in one line, and nothing is written;
// an unknown command answers "Bad command or file name".
void runEmbeddedCommand(std::string_view commandLine, const TerminalOutput& show);

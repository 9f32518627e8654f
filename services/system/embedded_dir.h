// The command interpreter built into the program for a host without the DOS one: `dir PATTERN >
// FILE`, its line, pattern and directory. The layout is dir_listing's, the writing host_files'.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/process/program_end.h"
#include "services/system/host_files.h"
#include "services/system/run_record.h"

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
// when none fits or the directory is missing. The directory is the one the resolver reaches
// (openDosDirectory), read through the descriptor it holds, so that the names listed are
// resolved again in that very directory; a pattern without a dot gets ".*", as DIR gives it,
// and a pattern that names a directory lists all of it. Each DOS name is listed once, as the file it stands for (the
// resolver's choice among case twins such as a.pln and A.PLN), so that a line always names the
// file it describes; a DOS name that stands for something else than a file is not listed.
std::string directoryListing(std::string_view pattern);

// The directory the `dir` of `commandLine` lists, as the built-in dir finds it, without reading
// it: there, missing (with the way as far as it came), no directory, or not to be entered.
// Nothing for a command that is no `dir`. For a COMSPEC interpreter's command, whose listing
// cannot say why it is empty.
std::optional<ListedDirectory> directoryNamedBy(std::string_view commandLine);

// What the built-in interpreter did with a command line.
struct EmbeddedOutcome {
  std::optional<HostName> written;  // the file its redirection wrote, when it wrote one
  std::string message;              // the line it said about its own failure, if any
  std::optional<DosError> failure;  // why the redirection target could not be written
  // For a redirected `dir`: its directory as found, and the files the pattern is meant for that
  // the listing leaves out (names that are no 8.3 names, entries that are no plain files, the
  // case twins a DOS name does not stand for), counted, the first few kept by name.
  std::optional<ListedDirectory> listed;
  // A temporary file of the listing's that could not be removed: its path and why.
  std::optional<LeftBehind> leftBehind;
};

// Runs `commandLine` as the built-in interpreter: `dir` (any letter case) writes its listing
// into the redirection target, or onto the terminal without one. The target is written
// relative to the directory held as its name was resolved (openDosName), as a rename is made,
// and whole, by replaceFileWhole (so that a link planted there is replaced, never followed);
// where no temporary file can be made beside it, or the disk is too full for a second copy, an
// existing target is written in place instead, as a shell's redirection would. A target that
// cannot be written at all is said on the terminal in one line ("File creation error", or
// "Insufficient disk space" when the bytes did not fit), comes back as the failure, with the
// host's cause, and is left holding no part of the listing; an unknown command answers "Bad
// command or file name"; an empty line does nothing.
EmbeddedOutcome runEmbeddedCommand(std::string_view commandLine, const TerminalOutput& show);

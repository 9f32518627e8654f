// Where a refusal of the host system (an errno) becomes the program's error number: one table
// per kind of operation, all of them here; the operations themselves are their callers'.
#pragma once

#include <string>

#include "services/process/program_end.h"
#include "services/dos/error_table.h"

// The kinds of host operation whose refusals are mapped, each by a table of its own. No errno
// becomes an error number anywhere else in the program: every DosError that carries an errno
// is made by hostRefusal. (The built-in interpreter's messages, such as "Insufficient disk
// space", are its own words in the listing, not error numbers.)
enum class HostOperation {
  kOpen,    // opening the listing file for reading
  kRename,  // renaming a file
  kRead,    // reading the open listing file
  kWrite,   // writing the listing file (the built-in interpreter's redirection)
  kLink,    // the hard link of a rename, where the file system has no no-replace rename
  kStart,   // starting the command interpreter
  kWorkingDirectory,  // finding the current directory, where DOS names are resolved from
  kEnterDirectory,    // opening a directory on the way of a DOS name
  kExamine,  // looking at the opened listing file: what it is (a file that is no regular file
             // is the program's refusal: EISDIR for a directory, 0 for a pipe or a device)
};

// The error number for `errnoValue` refused by `operation`. A name that is not there
// (ENOENT) gives "File not found" when its directory exists and "Path not found" when not;
// a value the operation's table lacks gives that operation's catch-all number.
ErrorNumber dosErrorFor(HostOperation operation, int errnoValue, bool directoryExists = true);

// The DosError to raise for that refusal, carrying `errnoValue` and the host path `hostPath`
// that it concerned, so that the host's own cause is known beside the number.
DosError hostRefusal(HostOperation operation, int errnoValue, std::string hostPath,
                     bool directoryExists = true);

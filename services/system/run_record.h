// What a run did that its user may want to know once the full screen has gone: the files
// renamed, what the built-in interpreter said, what the listing left out, and how the run
// ended. The system services keep it as they go; the summary after the run (run_summary) reads
// it. Nothing here is ever shown on the PC screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/system/left_out.h"

// The directory a listing command named, as the resolver found it when the command ran: the
// built-in dir's, or the one a COMSPEC interpreter's command names (looked up, not read).
struct ListedDirectory {
  enum class State {
    kThere,          // it exists (and the built-in dir read it)
    kMissing,        // it, or a directory on the way to it, does not exist
    kNotADirectory,  // something that is no directory stands in its place
    kUnreachable,    // it exists but may not be entered or read
  };
  State state = State::kThere;
  // Its host path; when it is missing, the way as far as it came (the DOS text when the way
  // came to no host path: ".." above the root).
  std::string path;
  int error = 0;  // for kUnreachable: the host's errno, where it said one
  bool builtIn = false;  // the built-in dir listed it, and `leftOut` is what it could not show
  LeftOutFiles leftOut;  // the files the pattern is meant for that the listing does not hold
  // The files listed whose size and time could not be read: listed with size 0 and the DOS
  // epoch (1-01-80 12:00a) instead, and named here with why.
  LeftOutFiles unstamped;
};

// What the list took from the listing once it was read to its end. The system services cannot
// tell a listing's lines apart: the entry point fills this in from the program's state.
struct ListTaken {
  bool read = false;      // the listing was read to its end
  int entries = 0;        // the entries the list holds
  int capacity = 0;       // the most it can hold
  uint64_t past = 0;      // the file lines after those, read and kept nowhere
  std::string firstPast;  // the first of them, as the host names its file
};

struct RunRecord {
  enum class Ending {
    kNone,      // not ended through the system services (the terminal went away)
    kEnd,       // endProgram
    kReport,    // the error report
    kUserStop,  // Ctrl-C at the prompt
  };
  struct Rename {
    std::string from;  // host paths, as spelled on disk
    std::string to;
  };

  std::vector<Rename> renamed;  // every rename made, in order
  // The lines the built-in interpreter showed on the terminal, without their line ends.
  std::vector<std::string> interpreterLines;
  // The directory the last listing command named, when it was a `dir`.
  std::optional<ListedDirectory> listed;
  ListTaken list;
  Ending ending = Ending::kNone;
  // For kReport: the report's message; the program's words for why (DosError::cause), and the
  // host's refusal behind it when there was one.
  std::string failure;
  std::string cause;
  int hostErrno = 0;
  std::string hostPath;
  // For kNone: why the terminal was lost to the run, where it did not simply go away.
  std::string terminalLost;
  // A temporary file of the listing's that could not be removed, and the host's errno: the one
  // file besides the listing and the renamed ones that a run may leave.
  std::string temporaryLeft;
  int temporaryLeftErrno = 0;
};

// What a run did that its user may want to know once the full screen has gone: the files
// renamed, what the built-in interpreter said, and how the run ended. The system services keep
// it as they go; the summary after the run (run_summary) reads it. Nothing here is ever shown
// on the PC screen.
#pragma once

#include <string>
#include <vector>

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
  Ending ending = Ending::kNone;
  // For kReport: the report's message, and the host's refusal behind it when there was one.
  std::string failure;
  int hostErrno = 0;
  std::string hostPath;
  // For kNone: why the terminal was lost to the run, where it did not simply go away.
  std::string terminalLost;
};

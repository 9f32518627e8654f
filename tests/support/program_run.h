// Runs the whole main sequence in-process against the scripted terminal, in a temporary
// directory of its own, and keeps what a test needs to look at afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "selection/selection_state.h"
#include "services/system/run_record.h"
#include "services/console/screen_model.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_terminal.h"

// A temporary directory that the test runs in: created and entered on construction, left and
// removed on destruction.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `contents` to the file `name` (relative to the directory).
  void write(const std::string& name, const std::string& contents) const;
  // The contents of `name`, or "<missing>" when there is no such file.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names in the directory `folder` (relative), sorted.
  std::vector<std::string> list(const std::string& folder = ".") const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

struct ProgramRun {
  SelectionState state;
  ScreenModel screen;    // the console's model when the program ended
  int bells = 0;         // bells the terminal sounded
  std::string output;    // what went to standard output when it was redirected
  size_t keysLeft = 0;   // script entries never read
  RunRecord record;      // what the system services kept of the run
  std::string firstPastFile;  // AirplaneSelection::firstPastFile once the run ended
};

// Runs the program with the keys scripted in `terminal`; `environment` holds the entries the
// program sees ("COMSPEC=..." for a fixture interpreter). Standard output is the console unless
// `redirectOutput` is set. The run must end (ProgramEnd); a script that runs out fails the test.
ProgramRun runProgram(ScriptedTerminal& terminal, const std::vector<std::string>& environment = {},
                      bool redirectOutput = false);

// Runs the whole main sequence in-process against the scripted terminal.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "selection/airplane_selection.h"
#include "services/console.h"
#include "services/process/program_end.h"
#include "services/system.h"

namespace fs = std::filesystem;

// Gives a test a scratch working directory for as long as an object lives, and plays one program
// run to its end. The working directory belongs to the whole process, so relative paths opened
// during the run land in the scratch folder if the caller constructed a TemporaryDirectory first;
// runProgram makes none itself. ProgramEnd, thrown through the program, is the expected way out,
// after which the results are copied from the services still alive.
TemporaryDirectory::TemporaryDirectory() : previous_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "quortaxe-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::current_path(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Left before removal, so the process does not stand in a deleted folder; the error_code
  // overloads keep failures from throwing out of the destructor.
  fs::current_path(previous_, ignored);
  // Tests may leave read-only folders behind; make them writable so they can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so links are excluded lest a folder outside be changed.
    // Permissions are added before the increment that descends into the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

void TemporaryDirectory::write(const std::string& name, const std::string& contents) const {
  const fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << contents;
}

std::string TemporaryDirectory::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool TemporaryDirectory::exists(const std::string& name) const {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ignored));
}

std::vector<std::string> TemporaryDirectory::list(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_ / folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

ProgramRun runProgram(ScriptedTerminal& terminal, const std::vector<std::string>& environment,
                      bool redirectOutput) {
  ProgramRun run;
  HostStreams streams;
  streams.outputIsConsole = !redirectOutput;
  streams.writeOutput = [&run](std::string_view bytes) { run.output.append(bytes); };

  Console console(terminal, streams);
  System system(console, streams, environment);
  AirplaneSelection program(console, system);
  bool ended = false;
  try {
    // Other exceptions pass through to the caller.
    system.run([&] { program.run(); });
  } catch (const ProgramEnd&) {
    ended = true;
  }
  // Not fatal: the results below are still filled in.
  EXPECT_TRUE(ended) << "the main sequence returned instead of ending the program";
  run.state = program.state();
  run.screen = console.screen();
  run.bells = terminal.bells();
  run.keysLeft = terminal.pending();
  run.record = system.record();
  run.firstPastFile = program.firstPastFile();
  return run;
}

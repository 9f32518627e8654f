// The program's entry point: takes over the terminal, runs the main sequence, and hands the
// terminal back as it found it. The program takes no arguments and always ends with 0.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "selection/airplane_selection.h"
#include "services/console.h"
#include "services/console/curses_terminal.h"
#include "services/process/program_end.h"
#include "services/system.h"

extern char** environ;

namespace {

// Writes all of `bytes` to `fd`, through short writes and interruptions.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

const char kUsage[] =
    "Usage: quortaxe\n"
    "Pick airplane files (.pln) from a list and rename the marked ones to .fly.\n"
    "\n"
    "Type the directory at the prompt (C:\\PLANES, planes or /home/me/planes), then:\n"
    "  Up, Down   move the \"->\" mark (the list scrolls at its edges)\n"
    "  +          mark the entry (at most 20)\n"
    "  -          unmark it\n"
    "  ESC        rename every marked NAME.pln to NAME.fly and end\n"
    "\n"
    "Files written:\n"
    "  planes.pck   the listing of the directory's plane files, in the current directory\n"
    "  NAME.fly     each marked plane file, renamed from NAME.pln (never replacing a file)\n"
    "\n"
    "COMSPEC, when set, names the command interpreter that writes planes.pck.\n"
    "\n"
    "Options (the program takes no others; they are ignored):\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

const char kVersion[] = "quortaxe " QUORTAXE_VERSION "\n";

// Runs the whole program on the terminal; returns what to show once the terminal is back.
std::string runOn(CursesTerminal& terminal, const HostStreams& streams) {
  Console console(terminal, streams);
  System system(console, streams, environmentEntries());
  AirplaneSelection program(console, system);
  try {
    system.run([&] { program.run(); });
  } catch (const ProgramEnd& end) {
    return end.farewell;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // These two answer at once without touching the terminal; every other argument is
  // ignored, as the program takes none for its job.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "--version") {
      writeAll(STDOUT_FILENO, argument == "--help" ? kUsage : kVersion);
      return 0;
    }
  }

  std::setlocale(LC_ALL, "");
  try {
    std::unique_ptr<CursesTerminal> terminal;
    try {
      terminal = std::make_unique<CursesTerminal>();
    } catch (const NoTerminal& error) {
      writeAll(STDERR_FILENO, std::string("quortaxe: ") + error.what() + "\n");
      return 0;
    }
    HostStreams streams;
    streams.inputIsConsole = terminal->leadsHere(STDIN_FILENO);
    streams.outputIsConsole = terminal->leadsHere(STDOUT_FILENO);
    streams.writeOutput = [](std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); };

    const std::string farewell = runOn(*terminal, streams);
    terminal.reset();  // the user's terminal back, exactly as it was found

    // The report line went to the full-screen session; show it again where it stays.
    if (!farewell.empty()) writeAll(STDOUT_FILENO, farewell + "\n");
  } catch (const std::bad_alloc&) {
    writeAll(STDOUT_FILENO, "\r\nOut of memory");
  }
  return 0;
}

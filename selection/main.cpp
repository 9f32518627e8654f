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
#include "services/curses_terminal.h"
#include "services/program_end.h"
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

int main() {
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

// The program's entry point: answers the command line's options, or takes over the terminal,
// runs the main sequence, and hands the terminal back as it found it. A run always ends with 0;
// the options answer without touching the terminal, and a wrong argument ends with 2.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "selection/airplane_selection.h"
#include "services/console.h"
#include "services/dos/control_codes.h"
#include "services/dos/error_table.h"
#include "services/terminal/host_terminal.h"
#include "services/process/printable_text.h"
#include "services/process/process_start.h"
#include "services/process/retried.h"
#include "services/process/program_end.h"
#include "services/process/write_all.h"
#include "services/system.h"
#include "services/system/run_summary.h"

extern char** environ;

namespace {

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

// The answer to --help, in lines that fit 80 columns; its "Leaving" part says the same as
// the manual page's section.
const char kUsage[] =
    "Usage: quortaxe [-h | --help | -V | --version]\n"
    "Pick airplane files (.pln) from a list and rename the marked ones to .fly.\n"
    "\n"
    "Type the directory at the prompt (C:\\PLANES, planes or /home/me/planes); the\n"
    "line starts in overwrite mode, as on the PC, and Ins switches to insert.\n"
    "~ at the start is your home directory ($HOME): ~/fs/PLANES or ~\\FS\\PLANES.\n"
    "Then:\n"
    "  Up, Down   move the \"->\" mark (the list scrolls at its edges)\n"
    "  +          mark the entry (at most 20)\n"
    "  -          unmark it\n"
    "  ESC        rename the marked NAME.pln to NAME.fly in list order and end;\n"
    "             the first that fails stops them: it and those after keep .pln\n"
    "\n"
    "Leaving:\n"
    "  ESC in the list renames the marked files and ends the program. To leave\n"
    "  without renaming anything, unmark every entry (or mark none) and press ESC.\n"
    "  Ctrl-C at the prompt stops the program (\"*Break*\", then any key); in the\n"
    "  list it is ignored. Ctrl-Z does not suspend: it is a key like any other\n"
    "  (typed into the line at the prompt, ignored in the list).\n"
    "  From outside: SIGTERM, SIGHUP or SIGINT ends the program at once in any\n"
    "  phase, with the terminal restored and no rename half made (the files\n"
    "  renamed before it stay renamed); kill -TSTP stops it with the terminal\n"
    "  handed back, and fg takes the screen up again where it was.\n"
    "  After ESC the program waits ESCDELAY milliseconds (default 25) to tell the\n"
    "  key from the start of an escape sequence.\n"
    "\n"
    "The window: 80 x 24 or larger. A smaller one shows a notice with the size\n"
    "needed, and keys typed meanwhile are dropped; rows below row 25 show the keys.\n"
    "\n"
    "After the run, when standard error is a terminal, a summary there says which\n"
    "files were renamed, with lines to paste into a shell that rename them back;\n"
    "after a failure also its cause and the files left as they were. The report\n"
    "line of a failure is written again to standard output when that is the\n"
    "terminal.\n"
    "\n"
    "Files written:\n"
    "  planes.pck   the listing of the directory's plane files (current directory)\n"
    "  NAME.fly     each marked NAME.pln, renamed (never replacing a file)\n"
    "\n"
    "COMSPEC, when set, names the command interpreter that writes planes.pck.\n"
    "NO_COLOR, when set and not empty, draws the screen without colours.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a run, a failed one too (the failure is reported on the\n"
    "screen); 2 for any other argument. The manual: man quortaxe.\n";

const char kVersion[] = "quortaxe " QUORTAXE_VERSION "\n";

// What to show once the terminal is back: the report line again on standard output, and the
// summary of the run for standard error.
struct AfterRun {
  std::string farewell;
  std::string summary;
};

// Runs the whole program on the terminal.
AfterRun runOn(HostTerminal& terminal, const HostStreams& streams) {
  Console console(terminal, streams);
  System system(console, streams, environmentEntries());
  AirplaneSelection program(console, system);
  AfterRun after;
  try {
    system.run([&] { program.run(); });
  } catch (const ProgramEnd& end) {
    after.farewell = end.farewell;
  }
  // The marked files that the renames did not reach, which go in order.
  RunRecord record = system.record();
  if (record.ending == RunRecord::Ending::kNone && record.terminalLost.empty()) {
    record.terminalLost = terminal.lostBecause();
  }
  const SelectionState& state = program.state();
  if (state.listingRead == 1) {
    record.list.read = true;
    record.list.entries = std::max(0, state.lastIndex + 1);
    record.list.capacity = kPlaneSlots;
    record.list.past = static_cast<uint64_t>(state.entriesPast);
    if (state.entriesPast > 0) record.list.firstPast = system.hostPathOf(program.firstPastFile());
  }
  const std::vector<std::string> marked = program.markedPlaneFiles();
  std::vector<std::string> left;
  for (size_t i = record.renamed.size(); i < marked.size(); ++i) {
    left.push_back(system.hostPathOf(marked[i]));
  }
  // The current directory, for the undo lines' whole paths (none when it is gone).
  std::error_code unknown;
  const std::string current = std::filesystem::current_path(unknown).string();
  after.summary = runSummary(record, left) + undoLines(record, current);
  return after;
}

// Answers the command line when it holds anything: the first argument decides. Returns the
// exit code then, and nothing when the program is to run.
std::optional<int> answerArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view argument = argv[1];
  const bool help = argument == "-h" || argument == "--help";
  if (help || argument == "-V" || argument == "--version") {
    const int error = writeAll(STDOUT_FILENO, help ? kUsage : kVersion);
    if (error == 0) return 0;
    writeAll(STDERR_FILENO,
             std::string("quortaxe: cannot write the answer: ") + std::strerror(error) + "\n");
    return 1;
  }
  writeAll(STDERR_FILENO, "quortaxe: unknown argument '" + printableText(argument) +
                              "'; 'quortaxe --help' shows the usage\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file or changes a signal: closed standard streams taken up,
  // and the signals as the program found them noted for the command interpreter.
  prepareProcess();

  // The program takes no arguments for its job: the options answer at once, without
  // touching the terminal, and anything else is refused before the terminal is taken.
  if (const std::optional<int> code = answerArguments(argc, argv)) return *code;

  // A run that could not open its files half-way would end in a report that blames them.
  if (const std::optional<std::string> shortage = descriptorShortage()) {
    writeAll(STDERR_FILENO, *shortage + "\n");
    return 0;
  }

  // The user's character set, for the terminal and the keys, and the language of the host's
  // error texts in the summary; the run uses no other part of the locale, so none is loaded.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  try {
    std::unique_ptr<HostTerminal> terminal;
    try {
      terminal = std::make_unique<HostTerminal>();
    } catch (const NoTerminal& error) {
      writeAll(STDERR_FILENO, "quortaxe: " + printableText(error.what()) + "\n");
      return 0;
    }
    HostStreams streams;
    streams.inputIsConsole = terminal->leadsHere(STDIN_FILENO);
    streams.outputIsConsole = terminal->leadsHere(STDOUT_FILENO);
    streams.writeOutput = [](std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); };

    const AfterRun after = runOn(*terminal, streams);
    // The user's terminal back, exactly as it was found, or a word on what is not.
    const std::string notGivenBack = terminal->giveBack();
    terminal.reset();

    // The report line went to the full-screen session; show it again where it stays.
    if (!after.farewell.empty()) writeAll(STDOUT_FILENO, after.farewell + "\n");
    // What happened, for a person who sees standard error; nothing into a file or a pipe.
    if (isTerminal(STDERR_FILENO)) writeAll(STDERR_FILENO, after.summary);
    // A terminal left raw or on the program's screen is said to be so wherever the words go.
    if (!notGivenBack.empty()) {
      writeAll(STDERR_FILENO, "quortaxe: the terminal was not given back as it was found: " +
                                  printableText(notGivenBack) +
                                  "; 'stty sane' or 'reset' mends it\n");
    }
  } catch (const std::bad_alloc&) {
    writeAll(STDOUT_FILENO, std::string(kNewLine) +
                                std::string(errorMessage(numberOf(ErrorNumber::kOutOfMemory))));
  }
  return 0;
}

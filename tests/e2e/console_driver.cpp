// A small program that drives the console on the real terminal through a fixed script, for the
// end-to-end tests and the idle benchmark: a cleared screen with coloured text and glyphs at
// known places, one edited line, then keys shown as their codes until Esc, and a bell.
#include <unistd.h>

#include <clocale>
#include <string>
#include <string_view>

#include "services/console.h"
#include "services/terminal/host_terminal.h"
#include "services/process/program_end.h"
#include "services/process/write_all.h"
#include "tests/support/pc_palette.h"

namespace {

// "Key 3: 0 45": the number of the key since the start, then the codes of its key text.
std::string describeKey(int number, const std::string& key) {
  std::string text = "Key " + std::to_string(number) + ":";
  for (const char c : key) text += " " + std::to_string(static_cast<unsigned char>(c));
  text.resize(40, ' ');  // covers what the key before left
  return text;
}

void runScript(Console& console) {
  console.clearScreen();
  console.setForeground(pc_colour::kYellow);
  console.moveCursor(1, 1);
  console.printText("Yellow \x12 arrow");  // code 18 is a glyph, not a control
  console.setForeground(pc_colour::kLightGreen);
  console.moveCursor(3, 10);
  console.printText("\xC9\xCD\xBB");  // a small double-lined box in columns 10 to 12
  console.moveCursor(4, 10);
  console.printText("\xBA \xBA");
  console.moveCursor(5, 10);
  console.printText("\xC8\xCD\xBC");
  console.setForeground(pc_colour::kYellow + pc_colour::kBlinking);
  console.moveCursor(6, 1);
  console.printText("Blinking");
  console.setForeground(pc_colour::kLightRed);
  console.moveCursor(7, 1);
  console.printText("Light red");
  console.setForeground(pc_colour::kLightGrey);
  console.moveCursor(25, 1);
  console.printText("Row 25 stays");

  console.moveCursor(9, 1);
  const std::string line = console.promptLine("Type a line: ");
  console.printLine("You typed [" + line + "]");
  console.printLine("Keys until Esc:");
  for (int number = 1;; ++number) {
    std::string key;
    while (key.empty()) key = console.pollKey();
    console.moveCursor(12, 1);
    console.printText(describeKey(number, key));
    if (key == pc_key::characterKey(pc_key::kEsc)) break;
  }
  console.beep();
  console.moveCursor(14, 1);
  console.printLine("Done");
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  try {
    HostTerminal terminal;
    HostStreams streams;
    streams.inputIsConsole = terminal.leadsHere(STDIN_FILENO);
    streams.outputIsConsole = terminal.leadsHere(STDOUT_FILENO);
    streams.writeOutput = [](std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); };
    Console console(terminal, streams);
    try {
      runScript(console);
    } catch (const ProgramEnd&) {
      return 0;  // the terminal is gone
    } catch (const UserStop&) {
    }
    console.finish();
  } catch (const NoTerminal& error) {
    writeAll(STDERR_FILENO, std::string("console_driver: ") + error.what() + "\n");
  }
  return 0;
}

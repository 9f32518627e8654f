// Makes the README's picture of the selection screen from a real run: the program runs in a
// pseudo-terminal on a directory of sample planes, is driven with a few keys, and the screen as
// the terminal emulator shows it, colours included, is written out as an SVG.
//
// Usage: screen_picture PROGRAM OUTPUT.svg
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/pty_session.h"

namespace fs = std::filesystem;

namespace {

// The terminal's 16 colours as the PC's text screen showed them.
const char* const kPalette[16] = {"#000000", "#AA0000", "#00AA00", "#AA5500",
                                  "#0000AA", "#AA00AA", "#00AAAA", "#AAAAAA",
                                  "#555555", "#FF5555", "#55FF55", "#FFFF55",
                                  "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"};
constexpr double kCellWidth = 9.6;
constexpr double kCellHeight = 19.0;

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string colourOf(const ScreenCell& cell) {
  int index = cell.foreground < 0 ? 7 : cell.foreground;
  if (cell.bold && index < 8) index += 8;
  return index < 16 ? kPalette[index] : kPalette[7];
}

std::string svgOf(const PtySession& session) {
  const int rows = session.rows(), columns = session.columns();
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" +
                    std::to_string(static_cast<int>(columns * kCellWidth + 16)) + "' height='" +
                    std::to_string(static_cast<int>(rows * kCellHeight + 16)) + "'>\n" +
                    "<rect width='100%' height='100%' fill='#000000'/>\n" +
                    "<g font-family='DejaVu Sans Mono, Consolas, monospace' font-size='16' "
                    "xml:space='preserve'>\n";
  for (int row = 1; row <= rows; ++row) {
    // One text element per run of cells in the same colour, without its outer blanks.
    int column = 1;
    while (column <= columns) {
      const std::string colour = colourOf(session.cell(row, column));
      int start = column;
      while (column <= columns && colourOf(session.cell(row, column)) == colour) ++column;
      int end = column;
      while (start < end && session.cell(row, start).text == " ") ++start;
      while (end > start && session.cell(row, end - 1).text == " ") --end;
      if (start == end) continue;
      std::string text;
      for (int c = start; c < end; ++c) text += session.cell(row, c).text;
      char place[64];
      std::snprintf(place, sizeof place, "x='%.1f' y='%.1f'", 8 + (start - 1) * kCellWidth,
                    8 + row * kCellHeight - 5);
      svg += std::string("<text ") + place + " fill='" + colour + "' textLength='" +
             std::to_string(static_cast<int>((end - start) * kCellWidth)) + "'>" +
             escaped(text) + "</text>\n";
    }
  }
  return svg + "</g>\n</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: screen_picture PROGRAM OUTPUT.svg\n";
    return 2;
  }
  const fs::path work = fs::temp_directory_path() / ("quortaxe-picture-" + std::to_string(::getpid()));
  fs::create_directories(work / "PLANES");
  for (const char* name : {"CESSNA", "CUB", "F16", "GLIDER", "JET", "MUSTANG", "SPITFIRE"}) {
    std::ofstream(work / "PLANES" / (std::string(name) + ".PLN")) << name << '\n';
  }
  ::unsetenv("COMSPEC");

  PtyProgram program;
  program.path = fs::absolute(argv[1]).string();
  program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  program.workingDirectory = work.string();
  bool ok = false;
  {
    PtySession session(program);
    if (session.waitForText("-> ")) {
      session.send("PLANES\r");
      if (session.waitForText("Thandoravelisquarnex")) {
        // Mark the second and the fourth entry, and leave the cursor on the fifth.
        session.sendKey(VTERM_KEY_DOWN);
        session.send("+");
        session.sendKey(VTERM_KEY_DOWN);
        session.sendKey(VTERM_KEY_DOWN);
        session.send("+");
        session.sendKey(VTERM_KEY_DOWN);
        session.settle();
        std::ofstream(argv[2]) << svgOf(session);
        ok = true;
      }
    }
    if (!ok) std::cerr << session.screenText() << '\n';
    session.kill(SIGTERM);
    session.waitExit();
  }
  fs::remove_all(work);
  if (!ok) std::cerr << "screen_picture: the program did not reach the selection screen\n";
  return ok ? 0 : 1;
}

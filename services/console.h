// The console operations the program's logic calls: the PC text screen, colours, cursor,
// printing, the edited input line, key polling and the bell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/process/host_streams.h"
#include "services/console/screen_model.h"
#include "services/console/pc_keys.h"  // the key texts pollKey and promptLine's editor deal in

class Terminal;

// The console of one run. Every operation works on the screen model; the terminal is brought up
// to date only when the program is about to wait, and not while keys typed ahead are still to
// be read: those act first, and one update shows where they led. A failure (an argument out of
// range) raises DosError kIllegalFunctionCall ("Illegal function call"); nothing here returns a
// status.
class Console {
 public:
  Console(Terminal& terminal, HostStreams streams);

  // All 25 rows blank in the current attribute; the cursor to row 1, column 1.
  void clearScreen();
  // Foreground colour 0 to 31 for later output; outside that: DosError kIllegalFunctionCall
  // ("Illegal function call").
  void setForeground(int16_t colour);
  // Row 1 to 25, column 1 to 80; outside that: DosError kIllegalFunctionCall ("Illegal
  // function call").
  void moveCursor(int16_t row, int16_t column);
  // Writes the text at the cursor by the teletype rules of the screen model.
  void printText(const std::string& text);
  // printText, then a new line.
  void printLine(const std::string& text);
  // Shows the prompt, then reads one edited line of at most 255 characters; returns exactly
  // the characters typed, without the Enter. Ctrl-C shows "*Break*" and raises UserStop.
  std::string promptLine(const std::string& prompt);
  // The next key: one character, or code 0 and a scan code (pc_keys.h names them). Empty for a
  // key the PC could not have sent (a character code page 437 lacks). When no key is waiting it
  // waits for one: a pass of the caller's polling loop without a key would change nothing, and
  // waiting costs nothing while nobody types. Never holds a key back.
  std::string pollKey();
  // Character 7 to standard output: the terminal's bell, or a byte into the redirection.
  void beep();

  // --- for the system services ---

  // Writes bytes as standard output: onto the screen when it is the console, otherwise into
  // the redirection.
  void writeStandardOutput(std::string_view bytes);
  // The error report's wait: a short fixed pause, the keyboard emptied, one key awaited with
  // no echo. Raises ProgramEnd when the terminal is gone.
  void waitForAnyKey();
  // Around a command that runs on the terminal: hands the terminal over with the cursor shown
  // at the current position, and takes it back with the cursor hidden and every cell repainted.
  void suspendForCommand();
  void resumeAfterCommand();
  // The end of the program: the hardware cursor visible, row 25 blank, the screen shown.
  void finish();

  // The screen model as the operations left it, whether or not the terminal shows it yet.
  const ScreenModel& screen() const { return screen_; }

 private:
  void present();
  void presentUnlessKeyWaiting();
  void soundBells();

  Terminal& terminal_;
  HostStreams streams_;
  ScreenModel screen_;
};

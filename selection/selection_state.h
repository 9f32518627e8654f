// The program's whole state: one record that lives for the run, zero and empty at start.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Both tables hold entries 0 to 100; an entry and its mark share the index.
constexpr int kPlaneSlots = 101;

struct SelectionState {
  std::string planePath;    // the typed directory; ends in a backslash after the listing
  std::string listCommand;  // the command line handed to the command interpreter
  std::string listLine;     // the listing line read last
  std::array<std::string, kPlaneSlots> planeNames;  // first 8 characters of lines 5 on
  std::array<int16_t, kPlaneSlots> planeMarks{};    // 1 marked, 0 not
  int16_t lastIndex = 0;    // lines read; then the index of the last selectable entry
  int16_t cursorIndex = 0;  // the entry beside the "->" mark
  int16_t topIndex = 0;     // the entry on the list window's first row
  std::string keyText;      // the last key polled: empty, one or two characters
  int16_t markedCount = 0;  // entries marked, 0 to 20
  int16_t quitRequested = 0;
  int16_t keyCode = 0;  // the second character's code of the last two-character key
  // For the summary after the run, never shown on the PC screen: 1 once the listing was read
  // to its end; then the file lines past the last slot (read and kept nowhere), and the first
  // of them.
  int16_t listingRead = 0;
  int64_t entriesPast = 0;
  std::string firstPastLine;
};

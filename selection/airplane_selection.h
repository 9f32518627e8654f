// The program's own logic: the main sequence over its one state record, divided into the
// operations that read and change that record. Each operation's body lives in the file
// named for its phase (plane_listing, selection_screen, key_loop, renaming).
#pragma once

#include <string>
#include <vector>

#include "selection/selection_state.h"

class Console;
class System;

class AirplaneSelection {
 public:
  AirplaneSelection(Console& console, System& system) : console_(console), system_(system) {}

  // The main sequence: clear, list, draw, select, rename, end. Never returns: it ends in
  // endProgram, or in the error report when an operation fails.
  [[noreturn]] void run();

  // Asks for the directory, has the command interpreter write "planes.pck", reads the names.
  void readPlaneList();
  // Rows 1 to 4: title, credit, help and the hyphen row.
  void drawTitle() const;
  // Rows 5 to 23: 19 entries from topIndex, grey when marked, yellow when not.
  void drawList() const;
  // Moves the "->" mark, scrolls, marks and unmarks, until ESC.
  void runKeyLoop();
  // Renames every marked entry's file from ".pln" to ".fly", in index order.
  void applyMarks();

  const SelectionState& state() const { return state_; }
  // The DOS names of the marked entries' files, in the order applyMarks renames them.
  std::vector<std::string> markedPlaneFiles() const;
  // The DOS name of the file of the first listing line past the list's last entry, named as an
  // entry's file is; empty when the list held every file line.
  std::string firstPastFile() const;

 private:
  Console& console_;
  System& system_;
  SelectionState state_;
};

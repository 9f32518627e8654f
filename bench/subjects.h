// The programs that the whole-program figures drive in an 80 x 25 pseudo-terminal as a person
// would: this program over a directory of 30 plane files with its built-in interpreter, and
// each installed peer showing a checklist of 100 entries; plus the waits those figures share.
// It judges nothing: the figures do.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"

using Clock = std::chrono::steady_clock;

// Milliseconds from `from` to `to`.
double millisecondsBetween(Clock::time_point from, Clock::time_point to);

// A program under measurement and how a person gets it to its list.
struct Subject {
  std::string name;  // kOwnProgram or a peer's name
  PtyProgram program;
  std::string answer;        // typed on the first screen to reach the list (may be empty)
  int downsToBottomRow = 0;  // Down presses from the first entry to the window's last row
};

// A temporary directory holding PLANES/ with 30 plane files of varied names; the working
// directory of every subject. Removed with everything in it on destruction.
class PlaneFixture {
 public:
  PlaneFixture();
  const std::string& path() const { return path_; }

 private:
  TemporaryDirectory directory_;
  std::string path_;
};

// This program, then every peer that is installed. A missing peer is named in a note under
// the table (once per run). COMSPEC is removed from this process's environment, so that the
// program uses its built-in interpreter.
std::vector<Subject> subjects(const PlaneFixture& fixture);
// This program alone.
Subject ownSubject(const PlaneFixture& fixture);

// Pumps until no output has come for `quiet`: the time the last output arrived, or nothing
// when no output came at all before `timeout`.
std::optional<Clock::time_point> lastOutputTime(PtySession& session,
                                                std::chrono::milliseconds quiet,
                                                std::chrono::milliseconds timeout);

// Starts `subject` and waits until its first screen is complete (no output for a while).
// Throws std::runtime_error when nothing appears.
std::unique_ptr<PtySession> startSubject(const Subject& subject);
// Starts `subject`, types its answer, and waits until its list is complete on the screen.
std::unique_ptr<PtySession> openList(const Subject& subject);

// Milliseconds from now until the program of `session` has ended, or nothing when it still
// runs after `timeout`. Its exit is seen at once (not at the next poll of waitpid).
std::optional<double> millisecondsUntilExit(PtySession& session, std::chrono::milliseconds timeout);

// What the emulator shows, cell by cell, to compare screens by.
struct Snapshot {
  int rows = 0;
  int columns = 0;
  std::vector<ScreenCell> cells;  // row by row
};
Snapshot snapshotOf(const PtySession& session);
// True when two cells look the same: the character and background, and for all but a blank
// the foreground, bold and blink.
bool sameCell(const ScreenCell& a, const ScreenCell& b);

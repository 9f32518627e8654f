// The programs that the whole-program figures drive in an 80 x 25 pseudo-terminal as a person
// would: this program over a directory of 100 plane files with its built-in interpreter, and
// each installed peer showing a checklist of the same 100 names; plus the waits those figures
// share. It judges nothing: the figures do.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  std::string markKey;       // marks the entry at the cursor: "+", or Space for a peer
  std::string unmarkKey;     // takes the mark away again: "-", or Space
  bool own() const;          // this program
};

// The prompt this program shows first.
inline constexpr char kPrompt[] = "Enter path for airplane files (d:<path>) -> ";

// The entries every program is given.
inline constexpr int kEntries = 100;

// A temporary directory holding PLANES/ with plane files; the working directory of every
// subject. Removed with everything in it on destruction.
class PlaneFixture {
 public:
  // kEntries plane files of varied names, each holding its name.
  PlaneFixture();
  // `files` empty plane files named P0000000.PLN, P0000001.PLN ...: the fixture at scale.
  explicit PlaneFixture(int files);
  const std::string& path() const { return path_; }
  std::string planesPath() const { return path_ + "/PLANES"; }
  // The plane files' names without their extension, in the order of the listing.
  const std::vector<std::string>& names() const { return names_; }
  // Gives every renamed file (NAME.FLY) its .PLN again; the number of files it renamed back.
  int renameBack() const;

 private:
  TemporaryDirectory directory_;
  std::string path_;
  std::vector<std::string> names_;
};

// This program, then every peer that is installed. A missing peer is named in a note under
// the table (once per run). COMSPEC is removed from this process's environment, so that the
// program uses its built-in interpreter. The peers' checklists hold the fixture's names.
std::vector<Subject> subjects(const PlaneFixture& fixture);
// This program alone.
Subject ownSubject(const PlaneFixture& fixture);
// The floor (bench/floor): a minimal curses program given the fixture's names.
Subject floorSubject(const PlaneFixture& fixture);
// `subject` run behind a slow line (bench/relay): the session's process is then the relay,
// which passes output through at full speed until it gets SIGUSR1, and from then on at
// `bytesPerSecond`; the program's terminal says 9600 baud throughout.
Subject behindSlowLine(Subject subject, int bytesPerSecond);

// Pumps until no output has come for `quiet`: the time the last output arrived, or nothing
// when no output came at all before `timeout`.
std::optional<Clock::time_point> lastOutputTime(PtySession& session,
                                                std::chrono::milliseconds quiet,
                                                std::chrono::milliseconds timeout);

// Starts `subject` and waits until its first screen is complete (no output for a while).
// Throws std::runtime_error when nothing appears.
std::unique_ptr<PtySession> startSubject(const Subject& subject);
// Waits until the list of `subject` is complete on the screen: for this program the "->" mark
// in the window's first row, then no output for a while; for a peer no output for a while.
// The time its last output came. Throws std::runtime_error when no list came in `timeout`.
Clock::time_point waitForList(PtySession& session, const Subject& subject,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Starts `subject`, types its answer as soon as its prompt shows, and waits until its list is
// complete on the screen.
std::unique_ptr<PtySession> openList(const Subject& subject);

// Sends `keys` and waits until the output they caused has stopped (no output for `quiet`):
// the bytes they brought, or nothing when they brought none within a second.
std::optional<double> bytesFor(PtySession& session, std::string_view keys,
                               std::chrono::milliseconds quiet = std::chrono::milliseconds(40));
std::optional<double> bytesFor(PtySession& session, VTermKey key,
                               std::chrono::milliseconds quiet = std::chrono::milliseconds(40));

// The peak resident set of `pid` (VmHWM) in MiB, or nothing when /proc does not say.
std::optional<double> peakMebibytes(pid_t pid);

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
// True when the session shows `expected`, cell for cell as sameCell sees them.
bool showsSnapshot(const PtySession& session, const Snapshot& expected);

// A cell of the screen, counted from 1.
struct Position {
  int row;
  int column;
};
// The cells in which two screens of the same size differ.
std::vector<Position> differences(const Snapshot& a, const Snapshot& b);
// True when the session shows the cells `where` as `expected` has them.
bool shows(const PtySession& session, const Snapshot& expected, const std::vector<Position>& where);

// Every subject behind a slow line of `bytesPerSecond`, with the screen each is to end on
// (`finalScreen` of it, on a line at full speed), or why it could not be had.
struct SlowLineSubjects {
  std::vector<Subject> subjects;
  std::map<std::string, Snapshot> expected;
  std::map<std::string, std::string> failed;
};
SlowLineSubjects slowLineSubjects(const PlaneFixture& fixture, int bytesPerSecond,
                                  const std::function<Snapshot(const Subject&)>& finalScreen);

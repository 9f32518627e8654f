// One whole session of build/quortaxe in a pseudo-terminal, driven the same way every time so
// that a run with one fault can be set beside a run without: the tree it works on, the keys,
// and what was seen before each key. It judges nothing (fault_verdict.h does).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/tree_snapshot.h"

// The command interpreter of a session: the built-in dir (COMSPEC unset) or a script named by
// COMSPEC that writes the listing as the built-in dir would.
enum class Interpreter { kBuiltIn, kComspec };
const char* nameOf(Interpreter interpreter);
std::optional<Interpreter> interpreterNamed(const std::string& name);

// The directory a session runs in: eight plane files under PLANES/ in mixed letter case, each
// with a fixed time stamp, and an old planes.pck whose entries are none of them. With a COMSPEC
// interpreter, its script is there too.
class SweepTree {
 public:
  // Made under `parent` (a fresh directory of a fixed-length name each time, so that paths on
  // the screen wrap alike in every run).
  SweepTree(const std::string& parent, Interpreter interpreter);
  ~SweepTree();
  SweepTree(const SweepTree&) = delete;
  SweepTree& operator=(const SweepTree&) = delete;

  const std::string& root() const { return root_; }
  // The script COMSPEC names (empty for the built-in dir).
  const std::string& interpreterScript() const { return script_; }
  // Writes a script beside the interpreter that runs it under `wrapper` (its words first,
  // the interpreter's arguments after), and gives its path: for COMSPEC, when the fault is
  // the interpreter's.
  std::string wrappedInterpreter(const std::vector<std::string>& wrapper) const;

  // The entries of the old listing planted before the run.
  static const std::vector<std::string>& oldListingNames();
  // The plane files' names on disk, in the order a listing gives them.
  static const std::vector<std::string>& planeFiles();

 private:
  std::string root_;
  std::string script_;
};

// What the session showed at one moment: the screen through the emulator, and the terminal's
// modes.
struct Snapshot {
  std::vector<std::string> rows;     // each row's text
  std::vector<std::string> colours;  // each row's cells: foreground, background, bold
  bool alternateScreen = false;
  bool cursorVisible = true;
  int cursorRow = 0;
  int cursorColumn = 0;
  std::string modes;  // the slave side's termios, as text; empty when unreadable

  bool operator==(const Snapshot&) const = default;
  // The rows joined into one text, for searching across wrapped lines.
  std::string joinedText() const;
};

// How one session went.
struct SessionRecord {
  std::string root;                  // the tree's path in that run
  std::vector<Snapshot> steps;       // before each key that was sent, in order
  std::vector<std::string> keys;     // the keys sent, by name, in order
  Snapshot final;                    // once the program had ended (or was killed)
  bool ended = false;                // within the time allowed
  // Why the run was given up when it did not end: stopped by a job control signal, asleep in
  // its key wait with a key sent never read, waiting for a key once every key was sent, or
  // still running when the time was up. Each would have lasted for ever.
  std::string unended;
  bool signalled = false;
  int exitCode = 0;
  int signal = 0;
  bool keyboardModesReset = true;    // cursor and keypad keys as a freshly reset emulator's
  bool modesAsAtStart = true;        // stty -g of the slave as before the run
  std::string modeDifference;
  TreeSnapshot treeBefore;
  TreeSnapshot treeAfter;
  double seconds = 0;

  // Written to and read from a file of lines, so that the sweep's points compare with one
  // baseline run made once.
  void save(const std::string& path) const;
  static SessionRecord load(const std::string& path);
};

// How to start the program for one session.
struct SessionLaunch {
  std::string quortaxe;                 // the program
  std::vector<std::string> wrapper;     // words before it (strace and its options), or none
  std::vector<std::string> environment; // set over the usual TERM, LANG and LC_ALL
  std::string comspec;                  // the interpreter COMSPEC names; empty: unset
};

// Runs one session in `tree`: waits until the program sits idle in its key wait (blocked in
// poll without a timeout, nothing typed left unread, and the screen quiet), then sends the next
// key: the directory "PLANES" and Enter, then in the list "+", Down, Down, "+", Down, Down,
// Down, "+" (marking the first, third and sixth entries), ESC; after that a key whenever the
// program waits again (the report's key). Gives up after `limitSeconds`, killing what is left.
SessionRecord runSession(const SweepTree& tree, const SessionLaunch& launch, double limitSeconds);

// The rows of the list window in a snapshot: the names shown, and whether each shows in the
// colour of a marked entry (`markedColours` as a marked row's colours read in a baseline).
struct ShownEntry {
  std::string name;  // trailing blanks removed
  std::string colours;
};
std::vector<ShownEntry> shownEntries(const Snapshot& snapshot);

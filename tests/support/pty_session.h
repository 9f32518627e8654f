// Runs a program in a pseudo-terminal and reads its screen through a terminal emulator, as a
// person would see it: the characters, their colours, the cursor. Keys are sent the way the
// emulator's keyboard sends them. Raw escape bytes are never for tests to look at.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PtyProgram {
  std::string path;
  std::vector<std::string> arguments;    // after the program's name
  std::vector<std::string> environment;  // "NAME=value" entries set over the inherited ones
  std::string workingDirectory;          // empty: the current one
  int rows = 25;
  int columns = 80;
  // The window size the kernel reports to the program, when it is to differ from the
  // emulator's (0: the same): a window far larger than an emulator need hold.
  int windowRows = 0;
  int windowColumns = 0;
  // The line's speed the terminal's modes say (B9600 ...); 0: the pty's own (38,400 baud).
  speed_t lineSpeed = 0;
  std::vector<int> ignoredSignals;  // ignored from the start, as under nohup
  // Started as a job-control shell starts a job: in a process group of its own, in the
  // foreground, under a parent in the terminal's session that waits for it and ends as it ends.
  // Only then does a stop signal stop it: the kernel drops one sent to a group that has no such
  // parent.
  bool asJob = false;
};

// How the program ended.
struct ExitStatus {
  bool signalled = false;
  int code = 0;    // the exit code, when not signalled
  int signal = 0;  // the signal that ended it, when signalled
};

// One cell as the emulator shows it.
struct ScreenCell {
  std::string text;     // UTF-8; a blank for an empty cell
  int foreground = -1;  // palette index, -1 for the terminal's default colour
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;  // foreground and background swapped
  bool underline = false;
};

class PtySession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the program in a new pseudo-terminal of the given size, as the leader of its own
  // session with the terminal as its controlling terminal. LINES and COLUMNS are removed from
  // the environment so that the program asks the terminal for its size.
  explicit PtySession(const PtyProgram& program);
  // Kills the program if it still runs and closes the terminal.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // --- keys ---
  // Bytes as typed (UTF-8 for characters beyond ASCII).
  void send(std::string_view bytes);
  // A key of the emulator's keyboard, with modifiers, in the form the program asked for
  // (cursor keys in application mode once the program enabled the keypad).
  void sendKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  // A character key, with modifiers (Alt sends ESC before it).
  void sendCharacter(uint32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
  // Whether the emulator's keyboard sends the cursor and keypad keys as a freshly reset
  // emulator does: the program has left the application cursor-key and keypad modes it set.
  // Nothing is sent to the program for this.
  bool keyboardModesAsAtReset();

  // --- the screen (rows and columns counted from 1) ---
  // Reads what the program wrote so far, waiting at most `wait` for the first of it.
  void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Pumps until `ready` holds; false when `timeout` passed first.
  bool waitFor(const std::function<bool()>& ready,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Pumps until `text` shows somewhere on the screen.
  bool waitForText(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Pumps until no output has come for `quiet`, or `timeout` passed.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
              std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::string rowText(int row) const;
  // The text of `length` cells of `row` from `column` on, stopping at the last column.
  std::string textAt(int row, int column, int length) const;
  // The column where `text` first starts in `row`; 0 when it is nowhere in the row.
  int columnOf(int row, std::string_view text) const;
  // The whole screen, rows joined by new lines, for failure messages.
  std::string screenText() const;
  bool screenContains(std::string_view text) const;
  // The first of `lines` that the screen does not show after the ones before it, its rows run
  // together (so that a line the terminal wrapped reads whole); nothing when it shows them all
  // in that order.
  std::optional<std::string> firstLineNotShown(const std::vector<std::string>& lines) const;
  ScreenCell cell(int row, int column) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  bool alternateScreen() const { return alternateScreen_; }
  int bells() const { return bells_; }
  // Every byte the program wrote to the terminal so far.
  size_t bytesReceived() const { return bytesReceived_; }
  // Hands every byte the program writes to `watcher` as well, as it is read: for a terminal of
  // another kind to follow (immediate_wrap_terminal.h), never for a test to match. Output is
  // read only while the session pumps, so a watcher set right after the start misses nothing.
  void watchOutput(std::function<void(std::string_view)> watcher) {
    watcher_ = std::move(watcher);
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // --- the terminal ---
  // Changes the size; the kernel tells the program with SIGWINCH. The emulator takes the new
  // size at once or, when the output read so far ends inside an escape sequence, right after it.
  void resize(int rows, int columns);
  // Changes only the size the kernel reports (SIGWINCH), the emulator's staying as it is.
  void resizeWindowOnly(int rows, int columns);
  // Closes the terminal's master side: the program's terminal is gone.
  void closeMaster();
  // The slave side's modes when the program was started, and now.
  const termios& modesAtStart() const { return modesAtStart_; }
  std::optional<termios> modesNow() const;
  // What a shell does while its job is stopped: sets the terminal's modes back to those of the
  // start (keys echoed and held until Enter) and writes `text` on the terminal, where the
  // program's screen was.
  void actAsTheShell(std::string_view text);

  // --- the program ---
  pid_t pid() const { return pid_; }
  // Sends `signal` to the program.
  void kill(int signal) const;
  // Pumps until the program is stopped (by a job control signal); false when `timeout` passed.
  bool waitStopped(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits for the program to end, pumping its output meanwhile; nothing when `timeout` passed.
  std::optional<ExitStatus> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  static void onOutput(const char* bytes, size_t length, void* self);
  static int onTermProp(VTermProp property, VTermValue* value, void* self);
  static int onBell(void* self);
  bool readOnce(int waitMs);
  void writeToMaster(std::string_view bytes);
  void feed(const char* bytes, size_t length);
  void applySize();

  // Follows the program's output byte by byte to tell whether libvterm's parser stands between
  // two escape sequences: only there may the harness write sequences of its own.
  class Boundary {
   public:
    void take(unsigned char byte);
    bool reached() const { return state_ == State::Text; }

   private:
    enum class State { Text, Escape, ControlSequence, String, StringEscape };
    State state_ = State::Text;
  };

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  int slave_ = -1;  // kept open to read the modes after the program ended
  pid_t pid_ = -1;
  pid_t waited_ = -1;  // the child: the program, or the parent of the job
  std::optional<ExitStatus> exit_;
  termios modesAtStart_{};
  int rows_;
  int columns_;
  bool sizePending_ = false;  // rows_ and columns_ not yet given to the emulator
  Boundary boundary_;
  bool cursorVisible_ = true;
  bool alternateScreen_ = false;
  int bells_ = 0;
  size_t bytesReceived_ = 0;
  std::function<void(std::string_view)> watcher_;
  // The first bytes of a UTF-8 character that a read cut short, held for the next read.
  std::string partialCharacter_;
};

// True when two sets of terminal modes are the same in every field.
bool sameModes(const termios& a, const termios& b);
// The fields in which two sets of modes differ, for failure messages.
std::string describeModeDifference(const termios& a, const termios& b);
// Success when the terminal is as the program found it: every mode of the slave side, the
// cursor shown, the user's own screen back (not the alternate one).
::testing::AssertionResult terminalRestored(const PtySession& session);

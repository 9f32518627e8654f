// One session of the program, driven key by key once it waits for each.
#include "tests/faults/sweep_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "selection/list_window.h"
#include "tests/support/process_stat.h"
#include "tests/support/pty_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The plane files, by their names on disk, in the listing's order (by the upper-case name).
const std::vector<std::string> kPlaneFiles = {"AIRLINER.PLN", "balloon.pln", "Cessna.pln",
                                              "DART.PLN",     "eagle.pln",   "FALCON.PLN",
                                              "glider.pln",   "HAWK.PLN"};
// What the old listing names: none of them is a plane file here.
const std::vector<std::string> kOldListingNames = {"OLDJET", "ZEPPELIN", "ROCKET"};

// The time stamp of every planted file: 5 March 2024, 14:07 (UTC), shown as " 3-05-24   2:07p".
constexpr time_t kStamp = 1709647620;

void writeFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.close();
  const timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  return text;
}

std::string padded(const std::string& text, size_t width, bool right = false) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

// One line of a listing in the built-in dir's layout, for a file of `size` bytes stamped
// kStamp.
std::string listingLine(const std::string& name, size_t size) {
  const size_t dot = name.find('.');
  return padded(upper(name.substr(0, dot)), 8) + " " + padded(upper(name.substr(dot + 1)), 3) +
         padded(std::to_string(size), 9, true) + "   3-05-24   2:07p";
}

// A whole listing of `lines` in the built-in dir's layout, each line ended by CR LF.
std::string listingOf(const std::vector<std::string>& lines) {
  std::string text = "\r\n Volume in drive C has no label\r\n Directory of  C:\\PLANES\r\n\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  text += "        " + std::to_string(lines.size()) + " File(s)      1024 bytes free\r\n";
  return text;
}

std::string contentsOf(const std::string& name) { return name + " holds a plane\n"; }

// A shell word that stands for `text` as it is.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

const char* nameOf(Interpreter interpreter) {
  return interpreter == Interpreter::kBuiltIn ? "builtin" : "comspec";
}

std::optional<Interpreter> interpreterNamed(const std::string& name) {
  if (name == "builtin") return Interpreter::kBuiltIn;
  if (name == "comspec") return Interpreter::kComspec;
  return std::nullopt;
}

SweepTree::SweepTree(const std::string& parent, Interpreter interpreter) {
  std::string pattern = (fs::path(parent) / "qxf-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  root_ = pattern;
  fs::create_directory(fs::path(root_) / "PLANES");
  std::vector<std::string> lines;
  for (const std::string& name : kPlaneFiles) {
    writeFile(fs::path(root_) / "PLANES" / name, contentsOf(name));
    lines.push_back(listingLine(name, contentsOf(name).size()));
  }
  std::vector<std::string> oldLines;
  for (const std::string& name : kOldListingNames) oldLines.push_back(listingLine(name + ".PLN", 99));
  writeFile(fs::path(root_) / "planes.pck", listingOf(oldLines));
  if (interpreter == Interpreter::kComspec) {
    // One process, the shell alone: printf is built in. Its listing is the one the built-in
    // dir writes for the same files, but for the free bytes.
    std::string body = "#!/bin/sh\nprintf '%s' " + quoted(listingOf(lines)) + " > planes.pck\n";
    script_ = root_ + "/interpreter.sh";
    writeFile(script_, body);
    fs::permissions(script_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

SweepTree::~SweepTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  fs::remove(root_ + "-wrapped-interpreter.sh", ignored);
}

std::string SweepTree::wrappedInterpreter(const std::vector<std::string>& wrapper) const {
  std::string body = "#!/bin/sh\nexec";
  for (const std::string& word : wrapper) body += " " + quoted(word);
  body += " /bin/sh " + quoted(script_) + " \"$@\"\n";
  // Beside the tree, not in it: the tree holds only what a run may look at or change.
  const std::string path = root_ + "-wrapped-interpreter.sh";
  writeFile(path, body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

const std::vector<std::string>& SweepTree::oldListingNames() { return kOldListingNames; }
const std::vector<std::string>& SweepTree::planeFiles() { return kPlaneFiles; }

std::string Snapshot::joinedText() const {
  std::string text;
  for (const std::string& row : rows) text += row;
  return text;
}

// --- the record as lines ----------------------------------------------------------------

namespace {

std::string escaped(const std::string& text) {
  std::ostringstream out;
  for (const unsigned char c : text) {
    if (c == '\\') {
      out << "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int{c} << std::dec;
    } else {
      out << c;
    }
  }
  return out.str();
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
    } else if (text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    }
  }
  return out;
}

void saveSnapshot(std::ostream& out, const std::string& tag, const Snapshot& snapshot) {
  out << tag << " " << snapshot.alternateScreen << " " << snapshot.cursorVisible << " "
      << snapshot.cursorRow << " " << snapshot.cursorColumn << " " << snapshot.rows.size()
      << "\n";
  out << escaped(snapshot.modes) << "\n";
  for (size_t row = 0; row < snapshot.rows.size(); ++row) {
    out << escaped(snapshot.rows[row]) << "\n" << escaped(snapshot.colours[row]) << "\n";
  }
}

Snapshot loadSnapshot(std::istream& in, const std::string& header) {
  std::istringstream fields(header);
  std::string tag;
  size_t rows = 0;
  Snapshot snapshot;
  fields >> tag >> snapshot.alternateScreen >> snapshot.cursorVisible >> snapshot.cursorRow >>
      snapshot.cursorColumn >> rows;
  std::string line;
  std::getline(in, line);
  snapshot.modes = unescaped(line);
  for (size_t row = 0; row < rows; ++row) {
    std::getline(in, line);
    snapshot.rows.push_back(unescaped(line));
    std::getline(in, line);
    snapshot.colours.push_back(unescaped(line));
  }
  return snapshot;
}

}  // namespace

void SessionRecord::save(const std::string& path) const {
  std::ofstream out(path);
  out << "root " << escaped(root) << "\n";
  out << "unended " << escaped(unended) << "\n";
  out << "outcome " << ended << " " << signalled << " " << exitCode << " "
      << signal << " " << keyboardModesReset << " " << modesAsAtStart << " " << seconds << "\n";
  out << "modeDifference " << escaped(modeDifference) << "\n";
  for (const std::string& key : keys) out << "key " << escaped(key) << "\n";
  for (const Snapshot& step : steps) saveSnapshot(out, "step", step);
  saveSnapshot(out, "final", final);
  for (const auto& [entry, description] : treeBefore) {
    out << "before " << escaped(entry) << "\n" << escaped(description) << "\n";
  }
  for (const auto& [entry, description] : treeAfter) {
    out << "after " << escaped(entry) << "\n" << escaped(description) << "\n";
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

SessionRecord SessionRecord::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  SessionRecord record;
  for (std::string line; std::getline(in, line);) {
    const std::string tag = line.substr(0, line.find(' '));
    const std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
    if (tag == "root") {
      record.root = unescaped(rest);
    } else if (tag == "outcome") {
      std::istringstream(rest) >> record.ended >> record.signalled >>
          record.exitCode >> record.signal >> record.keyboardModesReset >>
          record.modesAsAtStart >> record.seconds;
    } else if (tag == "unended") {
      record.unended = unescaped(rest);
    } else if (tag == "modeDifference") {
      record.modeDifference = unescaped(rest);
    } else if (tag == "key") {
      record.keys.push_back(unescaped(rest));
    } else if (tag == "step") {
      record.steps.push_back(loadSnapshot(in, line));
    } else if (tag == "final") {
      record.final = loadSnapshot(in, line);
    } else if (tag == "before" || tag == "after") {
      std::string description;
      std::getline(in, description);
      (tag == "before" ? record.treeBefore : record.treeAfter)[unescaped(rest)] =
          unescaped(description);
    }
  }
  return record;
}

// --- the session --------------------------------------------------------------------------

namespace {

// A key of the script: its name for the record, and how the emulator's keyboard sends it.
struct ScriptKey {
  const char* name;
  uint32_t character;  // 0 for a special key
  VTermKey key;
};

const std::vector<ScriptKey> kScript = {
    {"P", 'P', VTERM_KEY_NONE},          {"L", 'L', VTERM_KEY_NONE},
    {"A", 'A', VTERM_KEY_NONE},          {"N", 'N', VTERM_KEY_NONE},
    {"E", 'E', VTERM_KEY_NONE},          {"S", 'S', VTERM_KEY_NONE},
    {"Enter", 0, VTERM_KEY_ENTER},       {"+", '+', VTERM_KEY_NONE},
    {"Down", 0, VTERM_KEY_DOWN},         {"Down", 0, VTERM_KEY_DOWN},
    {"+", '+', VTERM_KEY_NONE},          {"Down", 0, VTERM_KEY_DOWN},
    {"Down", 0, VTERM_KEY_DOWN},         {"Down", 0, VTERM_KEY_DOWN},
    {"+", '+', VTERM_KEY_NONE},          {"ESC", 0, VTERM_KEY_ESCAPE},
};
// After the script, whenever the program waits again: the report's key.
const ScriptKey kAnyKey = {"x", 'x', VTERM_KEY_NONE};
constexpr int kMostAnyKeys = 3;
// How long a key may wait unread while the program sleeps on in its key wait.
constexpr auto kNeverRead = 2s;
// How long the program may stay stopped before it counts as stopped for good.
constexpr auto kStopped = 1500ms;

std::string readLink(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

// The program among `top` and its descendants: the first process, oldest first and nearest
// first, that runs `program` (a wrapper such as strace stands above it). Its forked children
// run the same image until they execute the interpreter, so the nearest is the one.
pid_t findProgram(pid_t top, const std::string& program) {
  std::vector<pid_t> level{top};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<pid_t> next;
    for (const pid_t pid : level) {
      if (readLink("/proc/" + std::to_string(pid) + "/exe") == program) return pid;
      for (const pid_t child : childrenOf(pid)) next.push_back(child);
    }
    level = next;
  }
  return -1;
}

long voluntarySwitches(pid_t pid) {
  std::istringstream status(procFileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
  }
  return -1;
}

// True while `pid` sleeps in poll(2) (or ppoll) with no timeout: the key wait.
bool inKeyWait(pid_t pid) {
  if (processStateOf(pid) != 'S') return false;
  std::istringstream fields(procFileText("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  if (!(fields >> number)) return false;
  std::string argument;
  std::vector<unsigned long long> arguments;
  while (fields >> argument && arguments.size() < 6) {
    arguments.push_back(std::stoull(argument, nullptr, 16));
  }
  if (arguments.size() < 3) return false;
#ifdef SYS_poll
  if (number == SYS_poll) return (arguments[2] & 0xffffffffULL) == 0xffffffffULL;
#endif
  if (number == SYS_ppoll) return arguments[2] == 0;
  return false;
}

std::string modesText(const termios& modes) {
  std::ostringstream out;
  out << std::hex << modes.c_iflag << ":" << modes.c_oflag << ":" << modes.c_cflag << ":"
      << modes.c_lflag << ":" << cfgetispeed(&modes) << ":" << cfgetospeed(&modes);
  for (int i = 0; i < NCCS; ++i) out << ":" << int{modes.c_cc[i]};
  return out.str();
}

Snapshot snapshotOf(const PtySession& session) {
  Snapshot snapshot;
  for (int row = 1; row <= session.rows(); ++row) {
    std::string colours;
    for (int column = 1; column <= session.columns(); ++column) {
      const ScreenCell cell = session.cell(row, column);
      colours += std::to_string(cell.foreground) + "/" + std::to_string(cell.background) +
                 (cell.bold ? "b" : "") + (cell.blink ? "k" : "") + ",";
    }
    snapshot.rows.push_back(session.rowText(row));
    snapshot.colours.push_back(colours);
  }
  snapshot.alternateScreen = session.alternateScreen();
  snapshot.cursorVisible = session.cursorVisible();
  snapshot.cursorRow = session.cursorRow();
  snapshot.cursorColumn = session.cursorColumn();
  if (const std::optional<termios> modes = session.modesNow()) snapshot.modes = modesText(*modes);
  return snapshot;
}

// The tree as a snapshot tells it, but planes.pck with the free bytes of its last line left
// out: the built-in dir writes the file system's free space there, which changes between any
// two runs.
TreeSnapshot comparableTree(const std::string& root) {
  TreeSnapshot tree = snapshotTree(root);
  const auto listing = tree.find("planes.pck");
  if (listing == tree.end() || !listing->second.starts_with("file of ")) return tree;
  std::ifstream in(fs::path(root) / "planes.pck", std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  std::string text = contents.str();
  const size_t free = text.rfind(" bytes free");
  if (free != std::string::npos) {
    size_t digits = free;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
    size_t blanks = digits;
    while (blanks > 0 && text[blanks - 1] == ' ') --blanks;
    text = text.substr(0, blanks) + " #" + text.substr(free);
  }
  listing->second = "file holding \"" + text + "\"";
  return tree;
}

}  // namespace

SessionRecord runSession(const SweepTree& tree, const SessionLaunch& launch, double limitSeconds) {
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::milliseconds(static_cast<long>(limitSeconds * 1000));
  SessionRecord record;
  record.root = tree.root();
  record.treeBefore = comparableTree(tree.root());

  PtyProgram program;
  if (launch.wrapper.empty()) {
    program.path = launch.quortaxe;
  } else {
    program.path = launch.wrapper.front();
    program.arguments.assign(launch.wrapper.begin() + 1, launch.wrapper.end());
    program.arguments.push_back(launch.quortaxe);
  }
  program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  program.environment.insert(program.environment.end(), launch.environment.begin(),
                             launch.environment.end());
  if (!launch.comspec.empty()) program.environment.push_back("COMSPEC=" + launch.comspec);
  program.workingDirectory = tree.root();
  // The summary after the run may take many rows: the window holds it all below the PC's 25.
  program.rows = 50;
  program.columns = 80;

  PtySession session(program);
  pid_t quortaxe = -1;
  int terminal = -1;  // the program's terminal, opened again to see what waits unread there
  long switchesAtSend = -1;
  auto sentAt = std::chrono::steady_clock::now();
  bool stopped = false;
  auto stoppedSince = std::chrono::steady_clock::now();
  size_t scriptAt = 0;
  int anyKeys = 0;
  bool timedOut = false;

  auto left = [&] { return deadline - std::chrono::steady_clock::now(); };
  for (;;) {
    if (session.waitExit(0ms)) break;
    if (left() <= 0ms) {
      record.unended = "still running when the time was up";
      timedOut = true;
      break;
    }
    session.pump(5ms);
    if (quortaxe < 0) {
      quortaxe = findProgram(session.pid(), launch.quortaxe);
      if (quortaxe < 0) continue;
      terminal = ::open(("/proc/" + std::to_string(quortaxe) + "/fd/0").c_str(),
                        O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    const char state = processStateOf(quortaxe);
    if (state == 'T' || state == 't') {
      // Stopped: under strace 't' is also the tracer's own stop at each call, which passes at
      // once; a job control stop, with no shell to continue it, stays.
      if (!stopped) stoppedSince = std::chrono::steady_clock::now();
      stopped = true;
      if (std::chrono::steady_clock::now() - stoppedSince > kStopped) {
        record.unended = "stopped by a job control signal";
        timedOut = true;
        break;
      }
      continue;
    }
    stopped = false;
    if (!inKeyWait(quortaxe)) continue;
    int unread = 0;
    if (terminal >= 0 && ::ioctl(terminal, FIONREAD, &unread) == 0 && unread > 0) continue;
    if (switchesAtSend >= 0 && voluntarySwitches(quortaxe) <= switchesAtSend) {
      // Still asleep in the same wait: the key never reached it (a terminal left in line mode
      // holds keys back until Enter). It would wait for ever.
      if (std::chrono::steady_clock::now() - sentAt > kNeverRead) {
        record.unended = "asleep in its key wait, the key sent never read";
        timedOut = true;
        break;
      }
      continue;
    }
    // Idle: let the screen settle, then look again that nothing changed meanwhile.
    session.settle(15ms, 200ms);
    if (!inKeyWait(quortaxe)) continue;
    const bool scripted = scriptAt < kScript.size();
    if (!scripted && anyKeys >= kMostAnyKeys) {
      // Every key sent, and it waits for another: it would wait for ever.
      record.unended = "waiting for a key after every key was sent";
      timedOut = true;
      break;
    }
    const ScriptKey& key = scripted ? kScript[scriptAt] : kAnyKey;
    record.steps.push_back(snapshotOf(session));
    record.keys.push_back(key.name);
    switchesAtSend = voluntarySwitches(quortaxe);
    sentAt = std::chrono::steady_clock::now();
    if (key.character != 0) {
      session.sendCharacter(key.character);
    } else {
      session.sendKey(key.key);
    }
    if (scripted) {
      ++scriptAt;
    } else {
      ++anyKeys;
    }
  }
  if (terminal >= 0) ::close(terminal);

  if (timedOut) {
    if (quortaxe > 0) ::kill(quortaxe, SIGKILL);
    session.kill(SIGKILL);
    const std::optional<ExitStatus> status = session.waitExit(2s);
    record.ended = false;
    if (status) {
      record.signalled = status->signalled;
      record.signal = status->signal;
      record.exitCode = status->code;
    }
  } else {
    const std::optional<ExitStatus> status = session.waitExit(0ms);
    record.ended = true;
    record.signalled = status->signalled;
    record.signal = status->signal;
    record.exitCode = status->code;
  }
  session.settle(20ms, 500ms);
  record.final = snapshotOf(session);
  const std::optional<termios> modes = session.modesNow();
  record.modesAsAtStart = modes && sameModes(session.modesAtStart(), *modes);
  if (modes) record.modeDifference = describeModeDifference(session.modesAtStart(), *modes);
  record.keyboardModesReset = session.keyboardModesAsAtReset();
  record.treeAfter = comparableTree(tree.root());
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return record;
}

std::vector<ShownEntry> shownEntries(const Snapshot& snapshot) {
  std::vector<ShownEntry> entries;
  for (int row = kFirstListRow; row <= kLastListRow && row <= int(snapshot.rows.size()); ++row) {
    const std::string& text = snapshot.rows[row - 1];
    // The rows are UTF-8: every cell of a list row holds one byte there (names are ASCII).
    if (text.size() < size_t(kNameColumn + 7)) continue;
    std::string name = text.substr(kNameColumn - 1, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) continue;
    // The colours of the name's first cell.
    std::istringstream cells(snapshot.colours[row - 1]);
    std::string cell;
    for (int column = 1; column <= kNameColumn && std::getline(cells, cell, ','); ++column) {
    }
    entries.push_back({name, cell});
  }
  return entries;
}

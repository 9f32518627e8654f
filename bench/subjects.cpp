// The subjects of the whole-program figures, their fixtures, and the waits they share.
#include "bench/subjects.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/figure_table.h"
#include "bench/plane_names.h"
#include "selection/list_window.h"

namespace {

using namespace std::chrono_literals;

// Fails the build when the list's size and kEntries part, since code that counts on kEntries would
// no longer match the names written to disk.
static_assert(kPlaneNames.size() == kEntries);

// The peers' list windows: as many rows as this program's where they fit in 25 rows (the
// other one's frame leaves room for 17), so that as many Down presses reach the bottom row.
int peerListRows(const std::string& name) { return name == "dialog" ? 17 : kListRows; }

// Every subject gets the same terminal type and locale, so differences in the bytes they send come
// from the programs and not from their surroundings.
const std::vector<std::string> kTerminalEnvironment = {"TERM=xterm-256color", "LANG=C.UTF-8",
                                                       "LC_ALL=C.UTF-8"};

// The folders are tried in this order and the first executable wins; PATH is not consulted, so a
// peer installed elsewhere counts as missing.
std::optional<std::string> installedProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// The checklist of the peer `name` over the fixture's entries, in the same 80 x 25 terminal.
std::optional<Subject> peerSubject(const std::string& name, const PlaneFixture& fixture) {
  const std::optional<std::string> path = installedProgram(name);
  if (!path) return std::nullopt;
  Subject subject;
  subject.name = name;
  subject.program.path = *path;
  // These five arguments come first; the loop below adds three for each entry (its name, an empty
  // description, its starting state), so 100 names make 305 arguments.
  subject.program.arguments = {"--checklist", "Pick the planes", "25", "80",
                               std::to_string(peerListRows(name))};
  const char* off = name == "dialog" ? "off" : "OFF";
  for (const std::string& entry : fixture.names()) {
    subject.program.arguments.insert(subject.program.arguments.end(), {entry, "", off});
  }
  subject.program.environment = kTerminalEnvironment;
  subject.program.workingDirectory = fixture.path();
  // The cursor starts on the first row, so the last of 17 rows is 16 presses away.
  subject.downsToBottomRow = peerListRows(name) - 1;
  // Space toggles an entry in the peers, so the same key marks and unmarks.
  subject.markKey = " ";
  subject.unmarkKey = " ";
  return subject;
}

// Returned by reference, so that subjects() can both read the flag and set it; it lasts as long as
// the process, across fixtures and benchmarks.
bool& missingPeersNoted() {
  static bool noted = false;
  return noted;
}

// Opening with O_CREAT is enough to make the entry; no data is written. The folder has to exist
// already, and a failure throws out of the fixture's constructor.
void createEmptyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  ::close(fd);
}

}  // namespace

bool Subject::own() const { return name == kOwnProgram; }

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// path_ is read from directory_, so the class must declare directory_ first: members are
// initialised in declaration order, whatever the order written here.
PlaneFixture::PlaneFixture() : path_(directory_.path().string()) {
  names_.assign(kPlaneNames.begin(), kPlaneNames.end());
  // The set drops duplicates, so a smaller size betrays a repeated name, which would give two list
  // entries but a single file.
  if (std::set<std::string>(names_.begin(), names_.end()).size() != names_.size()) {
    throw std::logic_error("the fixture's names repeat");
  }
  // Plain byte order, digits before letters: F16 comes ahead of FALCON.
  std::sort(names_.begin(), names_.end());  // the listing's order
  for (const std::string& name : names_) {
    directory_.write("PLANES/" + name + ".PLN", name + "\n");
  }
}

PlaneFixture::PlaneFixture(int files) : path_(directory_.path().string()) {
  std::filesystem::create_directories(planesPath());
  for (int file = 0; file < files; ++file) {
    char name[16];
    // File 42 becomes P0000042. The zero padding keeps names_ in sorted order without a sort, as
    // long as the numbers fit in seven digits.
    std::snprintf(name, sizeof name, "P%07d", file);
    names_.emplace_back(name);
    createEmptyFile(planesPath() + "/" + name + ".PLN");
  }
}

// Gives the number of files renamed, which callers compare with the number of marks they made.
int PlaneFixture::renameBack() const {
  int renamed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(planesPath())) {
    const std::filesystem::path name = entry.path();
    // The case of the extension is kept: .FLY goes back to .PLN and .fly to .pln. A file already
    // renamed no longer matches, so it is not counted twice should the iteration meet it again.
    if (name.extension() == ".FLY" || name.extension() == ".fly") {
      std::filesystem::path back = name;
      back.replace_extension(name.extension() == ".FLY" ? ".PLN" : ".pln");
      std::filesystem::rename(name, back);
      ++renamed;
    }
  }
  return renamed;
}

// COMSPEC is removed from the benchmark's own environment and not put back, so it stays unset for
// whatever runs in this process afterwards.
Subject ownSubject(const PlaneFixture& fixture) {
  ::unsetenv("COMSPEC");  // the built-in interpreter, as a user on this host has it
  Subject subject;
  subject.name = kOwnProgram;
  subject.program.path = QUORTAXE_BINARY;
  subject.program.environment = kTerminalEnvironment;
  subject.program.workingDirectory = fixture.path();
  // The carriage return is Enter: one send both types the directory and confirms it.
  subject.answer = "PLANES\r";
  subject.downsToBottomRow = kListRows - 1;
  subject.markKey = "+";
  subject.unmarkKey = "-";
  return subject;
}

// This program comes first, then the peers that are installed, so the result may be shorter than
// the list of peers. The subjects point into the fixture's directory, which must outlast their
// sessions.
std::vector<Subject> subjects(const PlaneFixture& fixture) {
  std::vector<Subject> all{ownSubject(fixture)};
  for (const std::string& peer : kPeers) {
    if (std::optional<Subject> subject = peerSubject(peer, fixture)) {
      all.push_back(std::move(*subject));
    } else if (!missingPeersNoted()) {
      recordNote(peer + " is not installed: its column is empty (make bench installs it as "
                 "root, or run scripts/install-bench-deps.sh).");
    }
  }
  // Set after the loop and not inside it, so that the first call notes every missing peer and
  // later calls note none.
  missingPeersNoted() = true;
  return all;
}

// No answer and no mark keys are set: a session of the floor just waits for its screen and leaves.
Subject floorSubject(const PlaneFixture& fixture) {
  Subject subject;
  subject.name = kFloor;
  subject.program.path = FLOOR_BINARY;
  subject.program.arguments = fixture.names();
  subject.program.environment = kTerminalEnvironment;
  subject.program.workingDirectory = fixture.path();
  return subject;
}

// The name stays, so own() and the recorded figures still see the original program. The relay
// holds output to the given rate only after SIGUSR1; until then it passes at full speed.
Subject behindSlowLine(Subject subject, int bytesPerSecond) {
  // Built before the path is overwritten below: at 960 bytes a second the relay is given "960",
  // the program's path, then the program's own arguments.
  std::vector<std::string> arguments{std::to_string(bytesPerSecond), subject.program.path};
  arguments.insert(arguments.end(), subject.program.arguments.begin(),
                   subject.program.arguments.end());
  subject.program.path = PTY_RELAY_BINARY;
  subject.program.arguments = std::move(arguments);
  return subject;
}

// Waits up to `timeout` for the first output, then until `quiet` passes without more. The result
// is when the last output came, not when the silence ended: with output at 30 and 90 ms and a
// quiet of 100 ms, it is about 90 ms. Empty when nothing came in time.
std::optional<Clock::time_point> lastOutputTime(PtySession& session,
                                                std::chrono::milliseconds quiet,
                                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto hardDeadline = deadline + 5s;  // a program that never stops writing
  std::optional<Clock::time_point> last;
  for (;;) {
    const auto now = Clock::now();
    if (now >= hardDeadline) return last;
    std::chrono::milliseconds wait = quiet;
    if (!last) {
      if (now >= deadline) return std::nullopt;
      // Rounded up, because a remainder of 0.4 ms cut to zero would make the loop spin until the
      // deadline.
      wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    }
    const size_t before = session.bytesReceived();
    session.pump(wait);
    // An unchanged byte count means silence: it ends the wait if output had come before, otherwise
    // the loop goes back to the deadline check.
    if (session.bytesReceived() == before) {
      if (last) return last;
      continue;
    }
    last = Clock::now();
  }
}

// Any output followed by a short silence is enough here; what the screen shows is not checked.
std::unique_ptr<PtySession> startSubject(const Subject& subject) {
  auto session = std::make_unique<PtySession>(subject.program);
  if (!lastOutputTime(*session, 100ms, 5s)) {
    throw std::runtime_error(subject.name + " showed nothing");
  }
  return session;
}

// Output that arrived before this call does not count, so call it before the list has been read
// in; with nothing new to see it throws at the timeout.
Clock::time_point waitForList(PtySession& session, const Subject& subject,
                              std::chrono::milliseconds timeout) {
  constexpr auto kQuiet = 100ms;
  const auto deadline = Clock::now() + timeout;
  std::optional<Clock::time_point> last;  // the last output that came while waiting here
  for (;;) {
    const size_t before = session.bytesReceived();
    session.pump(20ms);
    const auto now = Clock::now();
    if (session.bytesReceived() != before) last = now;
    // This program must show its arrow in the first list row, as its prompt falls silent too and
    // could pass for a finished list. Other subjects are judged by silence alone.
    const bool shown = !subject.own() || session.columnOf(kFirstListRow, "->") == kMarkColumn;
    if (shown && last && now - *last >= kQuiet) return *last;
    if (now >= deadline) {
      throw std::runtime_error(subject.name + ": no list on the screen:\n" +
                               session.screenText());
    }
  }
}

std::unique_ptr<PtySession> openList(const Subject& subject) {
  auto session = std::make_unique<PtySession>(subject.program);
  if (subject.own()) {
    if (!session->waitForText(kPrompt)) {
      throw std::runtime_error("no prompt:\n" + session->screenText());
    }
    session->send(subject.answer);
  }
  waitForList(*session, subject);
  return session;
}

// Output still under way from an earlier key would be counted here, so the session should be quiet
// first. Empty, not zero, when the keys bring no output within a second.
std::optional<double> bytesFor(PtySession& session, std::string_view keys,
                               std::chrono::milliseconds quiet) {
  const size_t before = session.bytesReceived();
  session.send(keys);
  if (!lastOutputTime(session, quiet, 1s)) return std::nullopt;
  return static_cast<double>(session.bytesReceived() - before);
}

std::optional<double> bytesFor(PtySession& session, VTermKey key,
                               std::chrono::milliseconds quiet) {
  const size_t before = session.bytesReceived();
  session.sendKey(key);
  if (!lastOutputTime(session, quiet, 1s)) return std::nullopt;
  return static_cast<double>(session.bytesReceived() - before);
}

// Must be asked while the process lives: once it has ended, its status no longer has this line and
// the result is empty.
std::optional<double> peakMebibytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      // Reads the number after the six characters of the label; the kernel gives it in kB, so
      // 20480 becomes 20 MiB.
      std::istringstream fields(line.substr(6));
      double kibibytes = 0;
      if (fields >> kibibytes) return kibibytes / 1024;
    }
  }
  return std::nullopt;
}

// The clock starts on entry, so call this straight after sending the key that ends the program.
std::optional<double> millisecondsUntilExit(PtySession& session,
                                            std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  // The descriptor turns readable the moment the process ends, without reaping it, so the time
  // does not depend on a polling interval.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, session.pid(), 0));
  std::optional<double> elapsed;
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(timeout.count())) == 1) {
      elapsed = millisecondsBetween(start, Clock::now());
    }
    ::close(pidfd);
  } else {
    // No process descriptors on this kernel: look often, without reaping.
    while (Clock::now() - start < timeout) {
      // Zeroed because waitid also returns 0 when the child is still running; si_pid then stays 0
      // and the comparison below tells the two apart.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(session.pid()), &info,
                   WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == session.pid()) {
        elapsed = millisecondsBetween(start, Clock::now());
        break;
      }
      // Bounds how late the end can be noticed, without keeping a processor busy that the program
      // may need.
      std::this_thread::sleep_for(100us);
    }
  }
  if (elapsed) session.waitExit(1s);  // reaped, and its last output read
  return elapsed;
}

// Cells are stored row by row, so on 80 columns row 2, column 1 is at index 80; the comparisons
// below rely on this order.
Snapshot snapshotOf(const PtySession& session) {
  Snapshot snapshot;
  snapshot.rows = session.rows();
  snapshot.columns = session.columns();
  for (int row = 1; row <= snapshot.rows; ++row) {
    for (int column = 1; column <= snapshot.columns; ++column) {
      snapshot.cells.push_back(session.cell(row, column));
    }
  }
  return snapshot;
}

bool sameCell(const ScreenCell& a, const ScreenCell& b) {
  if (a.text != b.text || a.background != b.background) return false;
  // A blank shows its background and nothing else.
  return a.text == " " ||
         (a.foreground == b.foreground && a.bold == b.bold && a.blink == b.blink);
}

bool showsSnapshot(const PtySession& session, const Snapshot& expected) {
  // Checked first, since the running index below fits just a screen of the same size.
  if (session.rows() != expected.rows || session.columns() != expected.columns) return false;
  size_t at = 0;
  for (int row = 1; row <= expected.rows; ++row) {
    for (int column = 1; column <= expected.columns; ++column) {
      if (!sameCell(session.cell(row, column), expected.cells[at++])) return false;
    }
  }
  return true;
}

// Both snapshots must have the same size: positions are taken from `a` and used to index `b` too.
// On 80 columns, row 3, column 5 is index 164.
std::vector<Position> differences(const Snapshot& a, const Snapshot& b) {
  std::vector<Position> where;
  for (int row = 1; row <= a.rows; ++row) {
    for (int column = 1; column <= a.columns; ++column) {
      const size_t at = static_cast<size_t>((row - 1) * a.columns + column - 1);
      if (!sameCell(a.cells[at], b.cells[at])) where.push_back({row, column});
    }
  }
  return where;
}

// Looks at the listed cells alone, so the rest of the screen may differ; an empty list is true at
// once.
bool shows(const PtySession& session, const Snapshot& expected, const std::vector<Position>& where) {
  for (const Position& p : where) {
    const size_t at = static_cast<size_t>((p.row - 1) * expected.columns + p.column - 1);
    if (!sameCell(session.cell(p.row, p.column), expected.cells[at])) return false;
  }
  return true;
}

SlowLineSubjects slowLineSubjects(const PlaneFixture& fixture, int bytesPerSecond,
                                  const std::function<Snapshot(const Subject&)>& finalScreen) {
  SlowLineSubjects slow;
  for (const Subject& subject : subjects(fixture)) {
    slow.subjects.push_back(behindSlowLine(subject, bytesPerSecond));
  }
  for (const Subject& subject : slow.subjects) {
    try {
      // The right side runs first, so a finalScreen that throws leaves no empty snapshot in
      // `expected`; the subject goes to `failed` and the others still get their turn.
      slow.expected[subject.name] = finalScreen(subject);
    } catch (const std::exception& error) {
      slow.failed[subject.name] = error.what();
    }
  }
  return slow;
}

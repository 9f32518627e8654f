// The subjects of the whole-program figures, their fixture, and the waits they share.
#include "bench/subjects.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "bench/figure_table.h"
#include "selection/list_window.h"

namespace {

using namespace std::chrono_literals;

// Varied names, so that scrolling the list changes whole names and not one digit of each.
constexpr std::array<const char*, 30> kPlaneNames = {
    "ALBATROS", "BUZZARD", "CONDOR",  "DOVE",    "EAGLE",  "FALCON",   "GANNET", "HERON",
    "IBIS",     "JACKDAW", "KESTREL", "LARK",    "MERLIN", "NIGHTJAR", "OSPREY", "PELICAN",
    "QUAIL",    "RAVEN",   "SWIFT",   "TERN",    "URUBU",  "VULTURE",  "WREN",   "XENOPS",
    "YAFFLE",   "AUK",     "BITTERN", "CRANE",   "DUNLIN", "EGRET"};
constexpr int kPeerEntries = 100;
// The peers' list windows: as many rows as this program's where they fit in 25 rows (the
// other one's frame leaves room for 17), so that as many Down presses reach the bottom row.
int peerListRows(const std::string& name) { return name == "dialog" ? 17 : kListRows; }

const std::vector<std::string> kTerminalEnvironment = {"TERM=xterm-256color", "LANG=C.UTF-8",
                                                       "LC_ALL=C.UTF-8"};

std::optional<std::string> installedProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

std::vector<std::string> peerEntryNames() {
  std::vector<std::string> names(kPlaneNames.begin(), kPlaneNames.end());
  for (int entry = static_cast<int>(names.size()) + 1; entry <= kPeerEntries; ++entry) {
    char name[32];
    std::snprintf(name, sizeof name, "PLANE%03d", entry);
    names.emplace_back(name);
  }
  return names;
}

// The checklist of the peer `name` over the 100 entries, in the same 80 x 25 terminal.
std::optional<Subject> peerSubject(const std::string& name, const PlaneFixture& fixture) {
  const std::optional<std::string> path = installedProgram(name);
  if (!path) return std::nullopt;
  Subject subject;
  subject.name = name;
  subject.program.path = *path;
  subject.program.arguments = {"--checklist", "Pick the planes", "25", "80",
                               std::to_string(peerListRows(name))};
  const char* off = name == "dialog" ? "off" : "OFF";
  for (const std::string& entry : peerEntryNames()) {
    subject.program.arguments.insert(subject.program.arguments.end(), {entry, "", off});
  }
  subject.program.environment = kTerminalEnvironment;
  subject.program.workingDirectory = fixture.path();
  subject.downsToBottomRow = peerListRows(name) - 1;
  return subject;
}

bool& missingPeersNoted() {
  static bool noted = false;
  return noted;
}

}  // namespace

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

PlaneFixture::PlaneFixture() : path_(directory_.path().string()) {
  for (const char* name : kPlaneNames) {
    directory_.write(std::string("PLANES/") + name + ".PLN", std::string(name) + "\n");
  }
}

Subject ownSubject(const PlaneFixture& fixture) {
  ::unsetenv("COMSPEC");  // the built-in interpreter, as a user on this host has it
  Subject subject;
  subject.name = kOwnProgram;
  subject.program.path = QUORTAXE_BINARY;
  subject.program.environment = kTerminalEnvironment;
  subject.program.workingDirectory = fixture.path();
  subject.answer = "PLANES\r";
  subject.downsToBottomRow = kListRows - 1;
  return subject;
}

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
  missingPeersNoted() = true;
  return all;
}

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
      wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    }
    const size_t before = session.bytesReceived();
    session.pump(wait);
    if (session.bytesReceived() == before) {
      if (last) return last;
      continue;
    }
    last = Clock::now();
  }
}

std::unique_ptr<PtySession> startSubject(const Subject& subject) {
  auto session = std::make_unique<PtySession>(subject.program);
  if (!lastOutputTime(*session, 100ms, 5s)) {
    throw std::runtime_error(subject.name + " showed nothing");
  }
  return session;
}

std::unique_ptr<PtySession> openList(const Subject& subject) {
  std::unique_ptr<PtySession> session = startSubject(subject);
  if (!subject.answer.empty()) {
    session->send(subject.answer);
    if (!lastOutputTime(*session, 100ms, 5s)) {
      throw std::runtime_error(subject.name + " did not answer " + subject.answer);
    }
  }
  if (subject.name == kOwnProgram && session->columnOf(kFirstListRow, "->") != kMarkColumn) {
    throw std::runtime_error("no list on the screen:\n" + session->screenText());
  }
  return session;
}

std::optional<double> millisecondsUntilExit(PtySession& session,
                                            std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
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
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(session.pid()), &info,
                   WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == session.pid()) {
        elapsed = millisecondsBetween(start, Clock::now());
        break;
      }
      std::this_thread::sleep_for(100us);
    }
  }
  if (elapsed) session.waitExit(1s);  // reaped, and its last output read
  return elapsed;
}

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

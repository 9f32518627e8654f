// The verdict on one point of the sweep.
#include "tests/faults/fault_verdict.h"

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "services/dos/error_table.h"

namespace {

// --- what the run shows --------------------------------------------------------------------

// `text` with the trees' paths, which differ from run to run (and between the runs of a
// baseline), in one fixed form: "<root>", and "<ROOT>" as the built-in dir writes it in the
// listing's header ("C:\TMP\QXSWEEP-ABC123\QXF-DEF456").
std::string normalised(const std::string& text) {
  static const std::regex host("[^ \"'<>]*/qxf-[A-Za-z0-9]{6}");
  static const std::regex dos("C:[^ \"]*\\\\QXF-[A-Z0-9]{6}");
  if (text.find("qxf-") == std::string::npos && text.find("QXF-") == std::string::npos) return text;
  return std::regex_replace(std::regex_replace(text, host, "<root>"), dos, "<ROOT>");
}

// The rows of a snapshot joined, without what strace itself wrote on the terminal before the
// program started (a warning about a value to inject, over up to three rows): the program's
// own text alone.
std::string programText(const Snapshot& snapshot) {
  std::string text;
  for (size_t row = 0; row < snapshot.rows.size(); ++row) {
    const std::string& line = snapshot.rows[row];
    if (line.starts_with("strace: ") || line.starts_with("/usr/bin/strace: ")) {
      for (size_t end = row; end < snapshot.rows.size() && end < row + 3; ++end) {
        std::string trimmed = snapshot.rows[end];
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        if (trimmed.ends_with("personality")) {
          row = end;
          break;
        }
      }
      continue;
    }
    text += line;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct ComparableSnapshot {
  std::string text;
  std::vector<std::string> colours;
  bool alternateScreen;
  bool cursorVisible;
  int cursorRow;
  int cursorColumn;
  std::string modes;
  bool operator==(const ComparableSnapshot&) const = default;
};

ComparableSnapshot comparable(const Snapshot& snapshot) {
  return {normalised(snapshot.joinedText()), snapshot.colours, snapshot.alternateScreen,
          snapshot.cursorVisible, snapshot.cursorRow, snapshot.cursorColumn, snapshot.modes};
}

// What differs between two snapshots, in words, for the report of a point.
std::string differenceOf(const Snapshot& expected, const Snapshot& seen) {
  if (expected.modes != seen.modes) return "the terminal's modes differ (" + seen.modes + ")";
  if (expected.alternateScreen != seen.alternateScreen) {
    return seen.alternateScreen ? "on the alternate screen" : "not on the alternate screen";
  }
  for (size_t row = 0; row < expected.rows.size() && row < seen.rows.size(); ++row) {
    if (expected.rows[row] != seen.rows[row]) {
      std::string shown = seen.rows[row];
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      std::string wanted = expected.rows[row];
      while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
      return "row " + std::to_string(row + 1) + " shows \"" + shown + "\" for \"" + wanted + "\"";
    }
    if (expected.colours[row] != seen.colours[row]) {
      return "row " + std::to_string(row + 1) + " in other colours";
    }
  }
  if (expected.cursorVisible != seen.cursorVisible) {
    return seen.cursorVisible ? "the cursor shown" : "the cursor hidden";
  }
  if (expected.cursorRow != seen.cursorRow || expected.cursorColumn != seen.cursorColumn) {
    return "the cursor at " + std::to_string(seen.cursorRow) + "," +
           std::to_string(seen.cursorColumn);
  }
  return "a difference of paths only";
}

// The first report line's message in the snapshots, in order; empty when there is none.
std::string reportMessageIn(const std::vector<const Snapshot*>& snapshots) {
  for (const Snapshot* snapshot : snapshots) {
    for (const std::string& row : snapshot->rows) {
      const size_t at = row.find(" in module QUORTAXE at address ");
      if (at != std::string::npos) {
        for (const ErrorMessage& entry : errorTable()) {
          if (at >= entry.text.size() &&
              row.compare(at - entry.text.size(), entry.text.size(), entry.text) == 0) {
            return std::string(entry.text);
          }
        }
        if (row.find("Unprintable error in module") != std::string::npos) return "Unprintable error";
        // A message of no table entry: shown as it stands.
        std::string start = row.substr(0, at);
        while (!start.empty() && start.front() == ' ') start.erase(0, 1);
        return start;
      }
      // The last resort when memory ran out before a report could be made.
      std::string trimmed = row;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      if (trimmed == "Out of memory") return "Out of memory";
    }
  }
  return "";
}

// The start's refusal: a line "quortaxe: ..." on the screen once the program has ended.
std::string refusalLineIn(const Snapshot& snapshot) {
  for (const std::string& row : snapshot.rows) {
    if (row.starts_with("quortaxe: ")) {
      std::string line = row;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return line;
    }
  }
  return "";
}

// --- what must hold after any run ----------------------------------------------------------

std::string baseOf(const std::string& name) { return name.substr(0, name.find('.')); }

std::string upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return text;
}

// The plane files marked just before ESC, in list order. Where the list first came up with the
// same names as without faults, the keys marked the same entries: the screen may have gone
// wrong since (a write to the terminal that failed), which is judged apart. Where it came up
// with others (a listing cut short), the entries shown before ESC in a marked entry's colours
// (those of the first entry before ESC without faults, which is marked).
std::vector<std::string> markedFiles(const SessionRecord& baseline, const SessionRecord& run) {
  auto stepBefore = [](const SessionRecord& record, const std::string& key) -> const Snapshot* {
    for (size_t i = 0; i < record.keys.size(); ++i) {
      if (record.keys[i] == key) return &record.steps[i];
    }
    return nullptr;
  };
  auto names = [](const Snapshot* snapshot) {
    std::vector<std::string> result;
    if (snapshot != nullptr) {
      for (const ShownEntry& entry : shownEntries(*snapshot)) result.push_back(entry.name);
    }
    return result;
  };
  const Snapshot* before = stepBefore(baseline, "ESC");
  const Snapshot* seen = stepBefore(run, "ESC");
  if (before == nullptr || seen == nullptr) return {};
  const std::vector<ShownEntry> expected = shownEntries(*before);
  if (expected.empty()) return {};
  const std::string markedColours = expected.front().colours;
  std::vector<ShownEntry> entries = shownEntries(*seen);
  const std::vector<std::string> firstList = names(stepBefore(run, "+"));
  if (entries.empty() || firstList.empty() || firstList == names(stepBefore(baseline, "+"))) {
    entries = expected;
  }
  std::vector<std::string> files;
  for (const ShownEntry& entry : entries) {
    if (entry.colours != markedColours) continue;
    for (const std::string& file : SweepTree::planeFiles()) {
      if (upper(baseOf(file)) == entry.name) files.push_back(file);
    }
  }
  return files;
}

std::string flyNameOf(const std::string& file) {
  const std::string extension = file.substr(file.find('.') + 1);
  return baseOf(file) + "." + (extension == "PLN" ? "FLY" : "fly");
}

void checkFiles(const SessionRecord& baseline, const SessionRecord& run,
                std::vector<std::string>& problems) {
  const std::vector<std::string> marked = markedFiles(baseline, run);
  std::set<std::string> explained;
  // The renames: the marked files in list order, as far as they went.
  size_t renamed = 0;
  bool gap = false;
  for (const std::string& file : SweepTree::planeFiles()) {
    const std::string from = "PLANES/" + file;
    const std::string to = "PLANES/" + flyNameOf(file);
    const bool wasThere = run.treeBefore.contains(from);
    const bool isThere = run.treeAfter.contains(from);
    const bool flyThere = run.treeAfter.contains(to) && !run.treeBefore.contains(to);
    if (!wasThere) continue;
    if (isThere && !flyThere) continue;
    explained.insert(from);
    explained.insert(to);
    if (isThere || !flyThere) {
      problems.push_back(isThere ? "a plane file copied (" + file + " to " + flyNameOf(file) + ")"
                                 : "a plane file gone (" + file + ")");
      continue;
    }
    const std::string contentsBefore = run.treeBefore.at(from);
    if (run.treeAfter.at(to) != contentsBefore) {
      problems.push_back("a renamed file changed (" + flyNameOf(file) + ")");
    }
    const auto position = std::find(marked.begin(), marked.end(), file);
    if (position == marked.end()) {
      problems.push_back("a plane file renamed but not marked (" + file + ")");
    } else {
      ++renamed;
      if (size_t(position - marked.begin()) >= renamed) gap = true;
    }
  }
  if (gap) {
    problems.push_back("the renames are not the first marked files in list order");
  }
  // Nothing else may change but planes.pck; a temporary file left behind is sound only when the
  // summary names it.
  const std::string finalText = run.final.joinedText();
  for (const std::string& entry : changedEntries(run.treeBefore, run.treeAfter)) {
    if (explained.contains(entry) || entry == "planes.pck") continue;
    const bool temporary = entry.starts_with(".quortaxe-") && entry.ends_with(".tmp");
    if (temporary && run.treeAfter.contains(entry)) {
      if (finalText.find(entry) == std::string::npos) {
        problems.push_back("a temporary file left behind that the summary does not name (" + entry + ")");
      }
      continue;
    }
    if (!run.treeAfter.contains(entry)) {
      problems.push_back("a file gone (" + entry + ")");
    } else if (!run.treeBefore.contains(entry)) {
      problems.push_back("a file added (" + entry + ")");
    } else {
      problems.push_back("a file changed (" + entry + ")");
    }
  }
}

void checkOldListing(const SessionRecord& run, std::vector<std::string>& problems) {
  for (size_t i = 0; i < run.steps.size(); ++i) {
    for (const ShownEntry& entry : shownEntries(run.steps[i])) {
      const auto& old = SweepTree::oldListingNames();
      if (std::find(old.begin(), old.end(), entry.name) != old.end()) {
        problems.push_back("the old listing shown as the list (" + entry.name + ", before key " +
                           std::to_string(i + 1) + ")");
        return;
      }
    }
  }
}

bool onTerminal(const PointHit& hit) {
  const size_t open = hit.line.find('(');
  const std::string first = hit.line.substr(open + 1, 24);
  return first.find("</dev/tty>") != std::string::npos ||
         first.find("</dev/pts/") != std::string::npos ||
         hit.line.find("\"/dev/tty\"") != std::string::npos;
}

void checkTerminal(const SessionRecord& run, const std::vector<PointHit>& hits,
                   std::vector<std::string>& problems) {
  // Where the terminal itself is the call that failed on the way out, it may stay as it was.
  for (const PointHit& hit : hits) {
    if (hit.phase == "leaving" && onTerminal(hit)) return;
  }
  if (!run.modesAsAtStart) problems.push_back("the terminal's modes not restored (" + run.modeDifference + ")");
  if (run.final.alternateScreen) problems.push_back("still on the alternate screen");
  if (!run.final.cursorVisible) problems.push_back("the cursor left hidden");
  if (!run.keyboardModesReset) problems.push_back("the cursor-key or keypad mode left on");
}

// --- what the failing call allows ----------------------------------------------------------

struct Expectation {
  std::set<Outcome> outcomes;
  std::set<std::string> messages;  // for kReport; empty: any message
  std::set<std::string> doubtful;  // messages the tables allow that may be wrong: questioned
  bool unsure = false;             // an outcome outside is questioned, not unsound
  std::string words;
};

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

bool containsNoCase(const std::string& text, const std::string& piece) {
  return contains(upper(text), upper(piece));
}

// The first descriptor's path in a call's arguments: "4</dev/tty>, ..." gives "/dev/tty".
std::string firstPath(const std::string& arguments) {
  const size_t open = arguments.find('<');
  const size_t comma = arguments.find(',');
  if (open == std::string::npos || (comma != std::string::npos && comma < open)) return "";
  const size_t close = arguments.find('>', open);
  return close == std::string::npos ? "" : arguments.substr(open + 1, close - open - 1);
}

bool isSystemFile(const std::string& arguments) {
  for (const char* place : {"/usr/", "/lib", "/etc/", "/proc/", "/sys/"}) {
    if (contains(arguments, place)) return true;
  }
  return false;
}

// The words for a set of messages: ("Device I/O error" or "Permission denied").
std::string messageWords(const std::set<std::string>& messages) {
  std::string words;
  for (const std::string& message : messages) {
    words += (words.empty() ? "\"" : " or \"") + message + "\"";
  }
  return words;
}

// The report's messages the README's Errors table and host_errors.cpp give for an errno on the
// program's own files, and those they allow that may be wrong.
void messagesFor(const std::string& errnoName, const std::string& call, const std::string& arguments,
                 bool planes, Expectation& e) {
  if (errnoName == "EIO" || errnoName == "ENOSPC") e.messages = {"Device I/O error"};
  if (errnoName == "EACCES") e.messages = {"Path/File access error", "Permission denied"};
  if (errnoName == "EACCES" && planes && (call == "renameat2" || call == "linkat")) {
    // DOS refuses a rename it has no right to make as "access denied", shown as "File already
    // exists" (host_errors.cpp keeps that on purpose).
    e.messages.insert("File already exists");
  }
  if (errnoName == "ENOMEM") {
    e.messages = {"Out of memory"};
    // The open table's catch-all.
    if (call == "openat") e.doubtful = {"File not found", "Path not found"};
  }
  if (errnoName == "EMFILE") {
    // The open table's catch-all, and a directory that cannot be entered.
    e.messages = {"File not found"};
    if (contains(arguments, "O_DIRECTORY")) e.messages.insert("Path not found");
    if (contains(arguments, "O_CREAT")) e.messages.insert("Device I/O error");
  }
  if (errnoName == "EXDEV") e.messages = {"Rename across disks"};
  if (errnoName == "EBADF") e.messages = {"Bad file name or number"};
  if (errnoName == "EPERM" || errnoName == "EMLINK" || errnoName == "EBUSY") {
    e.unsure = true;  // the tables leave these open
  }
}

// What one failing call allows.
Expectation expectationFor(const FaultPoint& point, const PointHit& hit) {
  const std::string line = normalised(hit.line);
  const std::string arguments = line.substr(0, line.rfind(") = "));
  const std::string& call = hit.call;
  const std::string errnoName = point.errnoName();
  const std::string path = firstPath(arguments.substr(arguments.find('(') + 1));
  using O = Outcome;
  const std::set<O> anyEnd = {O::kAsWithoutFault, O::kReport, O::kStartRefused, O::kQuietEnd,
                              O::kEndedOtherwise};
  auto anySound = [&](const std::string& words) { return Expectation{anyEnd, {}, {}, true, words}; };

  const bool terminal = onTerminal(hit);
  const bool pipe = path.starts_with("pipe:");
  const bool listing = containsNoCase(arguments, "planes.pck") || contains(arguments, ".quortaxe-");
  const bool planes = contains(arguments, "<root>/PLANES") || contains(arguments, "\"PLANES\"");
  const bool ownFiles = listing || planes || contains(arguments, "<root>") || call == "getcwd";

  if (point.isShort()) {
    // A short transfer is no failure: the rest must follow.
    const bool inLibrary = !hit.site.starts_with("quortaxe+");
    return {{O::kAsWithoutFault}, {}, {}, inLibrary, "the rest read or written, the run as without it"};
  }
  if (hit.phase == "leaving") {
    return {{O::kAsWithoutFault, O::kReport, O::kQuietEnd, O::kEndedOtherwise}, {}, {}, false,
            "on the way out: any end with the files done"};
  }
  if (hit.process == "interpreter") {
    // The interpreter's failure is its own: the program must only stay sound (the checks that
    // always hold: the old listing never read as new, the files, the terminal).
    return {{O::kAsWithoutFault, O::kReport, O::kQuietEnd, O::kEndedOtherwise, O::kWrongScreen},
            {}, {}, false, "the interpreter's own failure: any end that keeps the rules"};
  }
  if (point.injection.starts_with("after-error=")) {
    // A close that closed and then said it failed.
    if (errnoName == "EINTR") {
      return {{O::kAsWithoutFault}, {}, {}, true,
              "closed all the same (Linux): the run as without it"};
    }
    if (contains(path, ".quortaxe-")) {
      return {{O::kReport}, {"Device I/O error"}, {}, false,
              "the listing written may be lost: \"Device I/O error\""};
    }
    return anySound("a close after reading: any sound end");
  }
  if (errnoName == "EINTR" || errnoName == "EAGAIN") {
    if (call == "clone" || call == "fork" || call == "vfork") {
      return {{O::kReport}, {"Illegal function call"}, {}, false, "the interpreter cannot be started"};
    }
    // Interrupted, or not ready yet: tried again, or waited for; nothing to see. Calls on files
    // of a local disk are never interrupted there.
    const bool mustRetry = terminal || pipe || call == "poll" || call == "ppoll" ||
                           call == "waitid" || call == "wait4" || call == "nanosleep" ||
                           call == "clock_nanosleep" || call == "getrandom";
    Expectation e{{O::kAsWithoutFault}, {}, {}, !mustRetry, "tried again: the run as without it"};
    if (hit.phase == "start" && terminal) {
      // A start refused with the reason is no silence, but it gives up where a retry would do.
      e.unsure = true;
    }
    return e;
  }
  if (isSystemFile(arguments) && !terminal) {
    if (contains(arguments, "terminfo")) {
      return {{O::kStartRefused, O::kAsWithoutFault}, {}, {}, false,
              "the terminal's description found elsewhere, or the start refused in one line"};
    }
    return anySound("a file of the system (locale, time zone, libraries): any sound end");
  }
  if (call == "mmap" || call == "munmap" || call == "mprotect" || call == "mremap" ||
      call == "brk" || (errnoName == "ENOMEM" && !terminal && !ownFiles && call != "poll" &&
                        call != "clone" && call != "execve")) {
    std::set<O> outcomes{O::kAsWithoutFault, O::kReport};
    if (hit.phase == "start") outcomes.insert(O::kStartRefused);
    return {outcomes, {"Out of memory"}, {}, false, "coped with, or \"Out of memory\""};
  }
  if (call == "rt_sigaction" || call == "rt_sigprocmask" || call == "sigaltstack") {
    return anySound("a signal's set-up refused: any sound end");
  }
  if (call == "clone" || call == "clone3" || call == "fork" || call == "vfork" || call == "execve") {
    return {{O::kReport}, {errnoName == "ENOMEM" ? "Out of memory" : "Illegal function call"}, {},
            false, "the interpreter cannot be started: a report"};
  }
  if (hit.process == "program's child" || call == "wait4" || call == "waitid" ||
      call == "setpgid" || call == "kill") {
    return anySound("starting or waiting for the interpreter: any sound end");
  }
  if (point.injection == "retval=0") {
    if (terminal && call == "read") {
      return {{O::kQuietEnd, O::kEndedOtherwise, O::kStartRefused, O::kReport}, {}, {}, false,
              "the terminal gone: the run ends"};
    }
    if (terminal) {
      return {{O::kAsWithoutFault, O::kQuietEnd, O::kEndedOtherwise, O::kReport},
              {"Device I/O error"}, {}, false, "written again, or the terminal taken as gone"};
    }
    if (listing && call == "read") {
      return {{O::kAsWithoutFault, O::kReport}, {"Device I/O error", "Input past end of file"}, {},
              true, "an end of the listing where there was none: taken as it is, or a report"};
    }
    if (listing) {
      return {{O::kAsWithoutFault, O::kReport}, {"Device I/O error"}, {}, false,
              "the listing written again, or \"Device I/O error\""};
    }
    return anySound("nothing transferred: any sound end");
  }
  if (terminal) {
    if (call == "poll" || call == "ppoll") {
      return {{O::kAsWithoutFault, O::kReport}, {"Out of memory"}, {}, false,
              "waited again, or \"Out of memory\" (never the terminal taken as gone)"};
    }
    if (hit.phase == "start") {
      return {{O::kStartRefused, O::kAsWithoutFault, O::kReport}, {}, {}, false,
              "the start refused in one line, or coped with; never going on with the terminal unset"};
    }
    if (call == "openat" || call == "close") {
      return anySound("the terminal opened or closed again: any sound end");
    }
    return {{O::kAsWithoutFault, O::kQuietEnd, O::kEndedOtherwise, O::kStartRefused, O::kReport},
            {"Device I/O error"}, {}, false,
            "the terminal gone (the run ends) or \"Device I/O error\"; never a screen gone wrong"};
  }
  if (call == "poll" || call == "ppoll") {
    return {{O::kAsWithoutFault, O::kReport}, {"Out of memory"}, {}, false,
            "waited again, or \"Out of memory\""};
  }
  if (ownFiles) {
    Expectation e{{O::kReport}, {}, {}, false, ""};
    messagesFor(errnoName, call, arguments, planes, e);
    // The current directory, and a directory on the way of a DOS name, that cannot be found or
    // entered: DOS has one word for it, whatever the host's reason (host_errors.cpp).
    const bool wayThere = call == "getcwd" ||
                          (call == "openat" && contains(arguments, "O_PATH") &&
                           contains(arguments, "O_DIRECTORY")) ||
                          (call == "newfstatat" && contains(arguments, "\"PLANES\""));
    if (wayThere) e.messages.insert("Path not found");
    if (call == "getdents64" && errnoName == "ENOENT") {
      // A directory removed while it is read holds nothing: "File not" as for a missing one.
      return {{O::kAsWithoutFault, O::kReport, O::kWrongScreen, O::kQuietEnd, O::kEndedOtherwise},
              {}, {}, true, "the directory gone: nothing listed there, or a report"};
    }
    if (call == "renameat2" && errnoName == "EINVAL") {
      return {{O::kAsWithoutFault}, {}, {}, false,
              "renamed another way (a file system without RENAME_NOREPLACE)"};
    }
    // A directory that may be searched but not read is one the program knows (the README's
    // "Case twins"): a name is then looked up by its spellings alone, and one that only a read
    // could find is not found; the listing itself was read before.
    if (call == "openat" && planes && errnoName == "EACCES" && hit.phase == "renaming" &&
        contains(arguments, "O_DIRECTORY") && !contains(arguments, "O_PATH")) {
      return {{O::kAsWithoutFault, O::kReport}, {"File not found", "Path/File access error"}, {},
              false, "a directory that may be searched but not read: its names looked up alone"};
    }
    // Where the data itself fails to come or go, going on as if nothing failed is silent.
    const bool dataPath =
        ((call == "read" || call == "write") && listing) ||
        (call == "getdents64") ||
        (call == "openat" && listing && !contains(arguments, "O_CREAT")) ||
        ((call == "renameat2" || call == "linkat") && planes && !listing) ||
        (call == "openat" && planes && contains(arguments, "O_DIRECTORY") &&
         !contains(arguments, "O_PATH"));
    // The temporary listing that cannot be made beside planes.pck, or that the disk has no room
    // for: an existing planes.pck written in place instead (the README's "The command
    // interpreter").
    const bool fallback =
        (call == "openat" && contains(arguments, "O_CREAT") &&
         (errnoName == "EACCES" || errnoName == "ENOSPC" || errnoName == "EMFILE")) ||
        (call == "write" && contains(arguments, ".quortaxe-") && errnoName == "ENOSPC");
    if (!dataPath || fallback) e.outcomes.insert(O::kAsWithoutFault);
    if (!dataPath && !fallback) e.unsure = true;  // a look-up that failed, the run going on
    if (e.messages.empty()) e.unsure = true;
    e.words = std::string(dataPath ? "the data itself: " : "") + "a report";
    if (!e.messages.empty()) e.words += " (" + messageWords(e.messages) + ")";
    if (e.outcomes.contains(O::kAsWithoutFault)) {
      e.words += fallback ? ", or written in place" : ", or coped with";
    }
    return e;
  }
  if (pipe) return anySound("the wake-up pipe: any sound end");
  return anySound("any sound end");
}

std::string signalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : std::to_string(signal);
}

}  // namespace

const char* nameOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSound: return "sound";
    case Verdict::kUnsound: return "UNSOUND";
    case Verdict::kQuestioned: return "questioned";
  }
  return "?";
}

const char* nameOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAsWithoutFault: return "as without the fault";
    case Outcome::kReport: return "a report";
    case Outcome::kStartRefused: return "the start refused";
    case Outcome::kQuietEnd: return "a quiet end";
    case Outcome::kWrongScreen: return "went on with a wrong screen";
    case Outcome::kEndedOtherwise: return "ended otherwise";
    case Outcome::kHung: return "hung";
  }
  return "?";
}

Judgement judge(const FaultPoint& point, const std::vector<PointHit>& hits,
                const SessionRecord& baseline, const SessionRecord& run) {
  Judgement judgement;
  std::vector<std::string>& problems = judgement.problems;

  // --- what must hold after any run ---
  if (!run.ended) {
    problems.push_back("did not end (" + run.unended + ")");
  } else if (run.signalled) {
    const std::set<int> clean = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};
    if (!clean.contains(run.signal)) problems.push_back("killed by a signal (" + signalName(run.signal) + ")");
  } else if (run.exitCode != 0) {
    problems.push_back("an exit code other than 0 (" + std::to_string(run.exitCode) + ")");
  }
  checkFiles(baseline, run, problems);
  checkOldListing(run, problems);
  if (run.ended) checkTerminal(run, hits, problems);

  // --- what the run did ---
  std::vector<const Snapshot*> seen;
  for (const Snapshot& step : run.steps) seen.push_back(&step);
  seen.push_back(&run.final);
  judgement.message = reportMessageIn(seen);
  size_t same = 0;
  while (same < run.steps.size() && same < baseline.steps.size() &&
         comparable(run.steps[same]) == comparable(baseline.steps[same]) &&
         run.keys[same] == baseline.keys[same]) {
    ++same;
  }
  const bool allSteps = same == run.steps.size() && same == baseline.steps.size();
  auto normalisedTree = [](const TreeSnapshot& tree) {
    std::map<std::string, std::string> result;
    for (const auto& [entry, description] : tree) {
      std::string name = entry;
      if (name.starts_with(".quortaxe-")) name = ".quortaxe-#.tmp";
      result[name] = normalised(description);
    }
    return result;
  };
  const bool finalSame =
      normalised(programText(run.final)) == normalised(programText(baseline.final)) &&
      normalisedTree(run.treeAfter) == normalisedTree(baseline.treeAfter);
  const std::string refusal = refusalLineIn(run.final);

  if (!run.ended) {
    judgement.outcome = Outcome::kHung;
    judgement.happened = run.unended + ", after " + std::to_string(run.steps.size()) + " keys";
    if (same < run.steps.size()) {
      judgement.happened += "; before key " + std::to_string(same + 1) + " (" + run.keys[same] + ") " +
                            differenceOf(baseline.steps[std::min(same, baseline.steps.size() - 1)],
                                         run.steps[same]);
    }
  } else if (!judgement.message.empty()) {
    judgement.outcome = Outcome::kReport;
    judgement.happened = "report \"" + judgement.message + "\"";
  } else if (allSteps && finalSame && run.exitCode == 0 && !run.signalled) {
    judgement.outcome = Outcome::kAsWithoutFault;
    judgement.happened = "ran as without the fault";
  } else if (run.steps.empty() && !refusal.empty()) {
    judgement.outcome = Outcome::kStartRefused;
    judgement.happened = "the start refused: " + refusal;
  } else if (same == run.steps.size() && run.steps.size() < baseline.steps.size()) {
    judgement.outcome = Outcome::kQuietEnd;
    judgement.happened = "ended without a report after " + std::to_string(run.steps.size()) +
                         " of " + std::to_string(baseline.steps.size()) + " keys";
    if (run.signalled) judgement.happened += ", by " + signalName(run.signal);
  } else if (same < run.steps.size()) {
    judgement.outcome = Outcome::kWrongScreen;
    judgement.happened = "no report, and before key " + std::to_string(same + 1) + " (" +
                         run.keys[same] + ") " +
                         differenceOf(baseline.steps[std::min(same, baseline.steps.size() - 1)],
                                      run.steps[same]);
  } else {
    judgement.outcome = Outcome::kEndedOtherwise;
    judgement.happened = "every screen as without the fault, then ";
    if (normalisedTree(run.treeAfter) != normalisedTree(baseline.treeAfter)) {
      judgement.happened += "the files unlike it, no report";
    } else {
      judgement.happened += "the last screen (the summary) unlike it";
    }
    if (run.steps.size() > baseline.steps.size()) judgement.happened += ", and it waited for another key";
  }

  // --- does it fit the call that failed ---
  bool fits = false;
  bool doubtful = false;
  bool unsure = true;
  std::string expected;
  for (const PointHit& hit : hits) {
    const Expectation e = expectationFor(point, hit);
    const bool report = judgement.outcome == Outcome::kReport;
    const bool outcomeFits = e.outcomes.contains(judgement.outcome) &&
                             (!report || e.messages.empty() || e.messages.contains(judgement.message));
    fits = fits || outcomeFits;
    doubtful = doubtful || (report && e.outcomes.contains(Outcome::kReport) &&
                            e.doubtful.contains(judgement.message));
    unsure = unsure && e.unsure;
    if (!expected.empty()) expected += "; ";
    expected += e.words;
  }
  if (hits.empty()) {
    fits = true;  // no call of a run without faults was hit: nothing to expect
    expected = "(the point hits no call)";
  }
  judgement.expected = expected;
  // The cause, for grouping: the first rule broken, or the outcome against what was expected.
  std::string outcomeWords = nameOf(judgement.outcome);
  if (judgement.outcome == Outcome::kReport) outcomeWords += " \"" + judgement.message + "\"";
  if (judgement.outcome == Outcome::kQuietEnd || judgement.outcome == Outcome::kEndedOtherwise) {
    outcomeWords += " without a report";
  }
  judgement.cause = !problems.empty() ? problems.front().substr(0, problems.front().find(" ("))
                                      : outcomeWords + " where " + expected + " was expected";
  if (!problems.empty()) {
    judgement.verdict = Verdict::kUnsound;
  } else if (fits) {
    judgement.verdict = Verdict::kSound;
  } else if (unsure || doubtful) {
    judgement.verdict = Verdict::kQuestioned;
    problems.push_back(judgement.happened + "; expected " + expected);
  } else {
    judgement.verdict = Verdict::kUnsound;
    problems.push_back(judgement.happened + "; expected " + expected);
  }
  return judgement;
}

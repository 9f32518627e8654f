// The fault sweep: runs a whole session of the program once without faults under strace to learn
// every system call it makes, then once again for every occurrence of every call, with that one
// call failing (strace --inject) or transferring less (the short-transfer library), and judges
// each run (fault_verdict.h). Prints the figure and, for each unsound point, the command that
// reproduces it; exits non-zero when any point is unsound.
//
//   fault_sweep [--jobs N] [--interpreter builtin|comspec] [--sample-above N] [--out DIR]
//   fault_sweep --point POINT [--baseline DIR]   one point, judged and told in full (QX_KEEP
//                                                keeps its files, QX_POINT_TRACE=FILE traces it)
//   fault_sweep --calls [--interpreter ...]      the calls of a run without faults, counted
//   fault_sweep --plan [--interpreter ...]       the same, and every point that would be tried
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/fault_points.h"
#include "tests/faults/fault_verdict.h"
#include "tests/faults/strace_trace.h"
#include "tests/faults/sweep_session.h"

// Control starts in main, which picks one point, a count of calls, or the whole sweep. All three
// rest on makeBaseline, which writes a record, traces and a transfer log into a directory;
// pointsOf and hitsFor read them back, so the baseline must be complete before a point is planned
// or judged. The sweep starts this same executable again for each point, handing it that
// directory, and the child answers with one tab-separated VERDICT line in its output file.
// runPoints parses those lines by position, and sweep turns them into a table, a report and an
// exit code.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Given to runSession for the runs without faults and the runs with one alike, so a session is
// held to the same limit in both.
constexpr double kSessionLimitSeconds = 10;
const char kStrace[] = "strace";

// Resolved to the real file because the path is also compared with the objects in the traces'
// stack frames, which decides what counts as the program's own code. canonical throws when the
// file does not exist.
std::string quortaxePath() { return fs::canonical(QUORTAXE_BINARY).string(); }
// /bin/sh is often a symbolic link, and the interpreter's frames name the file it leads to; the
// resolved path is what pointsOf and hitsFor pass as the object.
std::string shellPath() { return fs::canonical("/bin/sh").string(); }
// Taken from /proc rather than argv[0], so that the sweep's children and the printed reproduction
// commands start this very executable from whatever directory they are run in.
std::string selfPath() { return fs::canonical("/proc/self/exe").string(); }

// Looks in three fixed directories, in this order, and not in PATH. An empty string means that
// none of them has an executable strace; sweep tests for that before it starts anything.
std::string stracePath() {
  for (const char* directory : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const fs::path candidate = fs::path(directory) / kStrace;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// Counts the cores this process may run on, not those of the machine: under a mask of 4 cores on a
// machine of 64 the default is 4 jobs. When the mask cannot be read, 2 is taken.
int availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 2;
  return std::max(1, CPU_COUNT(&set));
}

// An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the name it chose over the XXXXXX in
// `pattern` itself, so the string returned is the directory made. Removing it is left to the
// caller.
std::string makeTemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qxsweep-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  return pattern;
}

// The files of a baseline, in one directory, by interpreter.
struct BaselineFiles {
  std::string directory;
  Interpreter interpreter;
  // The interpreter's name comes first in the file name, so the baselines of both interpreters can
  // lie in one directory, as they do in a sweep.
  std::string path(const std::string& what) const {
    return directory + "/" + nameOf(interpreter) + "." + what;
  }
  std::string record() const { return path("record"); }
  std::string trace() const { return path("trace"); }
  // Written by makeBaseline for kComspec alone, since with the built-in interpreter there is no
  // shell to trace; readers must check the interpreter first.
  std::string interpreterTrace() const { return path("interpreter-trace"); }
  // One log holds the transfers of the program and of the shell; planLibraryPoints picks one of
  // them by its short name, "quortaxe" or "sh".
  std::string transfers() const { return path("transfers"); }
};

// How a point's session is started: under strace, or with the short-transfer library, with the
// interpreter named by COMSPEC wrapped when the fault is its own.
SessionLaunch launchFor(const FaultPoint& point, const SweepTree& tree) {
  // Three shapes come out of this: a library point sets the environment and no wrapper, a fault of
  // the program puts strace before the program, and a fault of the interpreter puts strace inside
  // COMSPEC and leaves the program untraced.
  SessionLaunch launch;
  launch.quortaxe = quortaxePath();
  launch.comspec = tree.interpreterScript();
  const bool comspec = point.interpreter == Interpreter::kComspec;
  if (point.isLibrary()) {
    // For the fifth read made short this gives QX_SHORT=read:5; for the fifth close with
    // "after-error=EIO" it gives QX_FAIL=close:5:EIO. QX_SHORT_IN names the process the fault is
    // meant for, since the preloaded library is inherited by child processes too.
    const std::string occurrence = point.call + ":" + std::to_string(point.occurrence);
    launch.environment = {std::string("LD_PRELOAD=") + SHORT_TRANSFERS_LIBRARY,
                          point.isShort() ? "QX_SHORT=" + occurrence
                                          : "QX_FAIL=" + occurrence + ":" + point.errnoName(),
                          std::string("QX_SHORT_IN=") +
                              (point.target == FaultTarget::kProgram ? "quortaxe" : "sh")};
    return launch;
  }
  // QX_POINT_TRACE names a file for the point's own trace (strace -k -y), to see what it did.
  const char* traced = std::getenv("QX_POINT_TRACE");
  // "-o" and its file must stay next to each other. The insertions below go in near the front,
  // between whole options, so they never separate the two.
  std::vector<std::string> strace = {stracePath(), "-f", "-qq", "-o",
                                     traced != nullptr ? traced : "/dev/null", point.straceOption()};
  if (traced != nullptr) strace.insert(strace.begin() + 1, {"-k", "-y"});
  if (point.target == FaultTarget::kProgram) {
    // The forked child is the program's until it executes the interpreter.
    if (comspec) strace.insert(strace.begin() + 2, {"-b", "execve"});
    // The wrapper is the command the program is started through, so strace's -f follows the
    // program and its forked child.
    launch.wrapper = strace;
  } else {
    // Replaces the plain interpreter script set above: strace now starts with the interpreter, and
    // occurrences are counted from there, as they were in the interpreter's own trace.
    launch.comspec = tree.wrappedInterpreter(strace);
  }
  return launch;
}

// Whether two runs went alike: the same keys and screens, the same files and last screen.
std::string differenceBetween(const SessionRecord& a, const SessionRecord& b) {
  // Reuses the judge with a point that names no call and has no hits, so the rules for "as without
  // a fault" are the same ones the sweep applies. `a` is the reference and `b` the run held
  // against it.
  FaultPoint none;
  none.interpreter = Interpreter::kBuiltIn;
  const Judgement judgement = judge(none, {}, a, b);
  // An empty string means alike. Both conditions are needed: the outcome may match while the judge
  // still lists problems.
  if (judgement.outcome == Outcome::kAsWithoutFault && judgement.problems.empty()) return "";
  std::string text = judgement.happened;
  for (const std::string& problem : judgement.problems) text += "; " + problem;
  return text;
}

// Makes a fresh tree for the run, so that files changed by one session are not met by the next.
// The launch comes from a function because it needs paths that exist only once the tree does; the
// tree outlives the session.
SessionRecord runOne(const std::string& parent, Interpreter interpreter,
                     const std::function<SessionLaunch(const SweepTree&)>& launchIn) {
  SweepTree tree(parent, interpreter);
  return runSession(tree, launchIn(tree), kSessionLimitSeconds);
}

// Makes the baseline of `interpreter` in `files.directory`: the reference record, the program's
// trace, the interpreter's and the transfer log; each run is checked against the reference, so
// that a session that would not go the same way twice is found before any point is judged.
void makeBaseline(const BaselineFiles& files, const std::string& parent, bool verbose) {
  // The order matters: first the reference, which is checked and saved, then the runs that write
  // the traces and the log, each compared with it. Anything that goes wrong is thrown, so a caller
  // that gets control back has a full set of files.
  const std::string strace = stracePath();
  const bool comspec = files.interpreter == Interpreter::kComspec;
  std::vector<std::string> tracing = {strace, "-f", "-qq", "-k", "-y", "-o", files.trace()};
  // "-b execve" makes strace let go of a process when it executes another image, so this trace
  // holds the forked child's calls up to the interpreter and none of the interpreter's.
  if (comspec) tracing.insert(tracing.begin() + 2, {"-b", "execve"});
  // The reference runs under strace as well, with the output thrown away and without the stack
  // traces and descriptor paths that -k and -y add.
  std::vector<std::string> plain = {strace, "-f", "-qq", "-o", "/dev/null"};
  if (comspec) plain.insert(plain.begin() + 2, {"-b", "execve"});

  const SessionRecord reference = runOne(parent, files.interpreter, [&](const SweepTree& tree) {
    // The fields in order: the program, the wrapper before it, the added environment, and COMSPEC.
    SessionLaunch launch{quortaxePath(), plain, {}, tree.interpreterScript()};
    return launch;
  });
  // A session that breaks off early could do so the same way each time and pass the comparisons
  // below, so the reference must have ended with exit code 0 after at least 16 keys.
  if (!reference.ended || reference.exitCode != 0 || reference.keys.size() < 16) {
    std::ostringstream out;
    out << "the run without faults (" << nameOf(files.interpreter)
        << ") did not go through: " << reference.keys.size() << " keys, ended " << reference.ended
        << ", exit " << reference.exitCode << "\n";
    // The last screen goes into the message, since it shows where the session stopped.
    for (const std::string& row : reference.final.rows) out << "  |" << row << "\n";
    throw std::runtime_error(out.str());
  }
  // Saved to a file because the points are judged in other processes, which load it from there.
  reference.save(files.record());

  // A run that leaves a file of the baseline behind and is itself compared with the reference;
  // `what` names it in messages.
  struct Check {
    const char* what;
    std::function<SessionLaunch(const SweepTree&)> launch;
  };
  // The lambdas hold references to this function's locals, which is sound only because they are
  // called before it returns.
  std::vector<Check> checks = {
      {"the traced run", [&](const SweepTree& tree) {
         return SessionLaunch{quortaxePath(), tracing, {}, tree.interpreterScript()};
       }},
      {"the run with the transfer log", [&](const SweepTree& tree) {
         return SessionLaunch{quortaxePath(), {},
                              {std::string("LD_PRELOAD=") + SHORT_TRANSFERS_LIBRARY,
                               "QX_SHORT_LOG=" + files.transfers()},
                              tree.interpreterScript()};
       }},
  };
  if (comspec) {
    // The shell gets a run of its own, with the program untraced, so that its calls are numbered
    // by themselves, the way launchFor later injects into them.
    checks.push_back({"the run with the interpreter traced", [&](const SweepTree& tree) {
                        const std::string wrapped = tree.wrappedInterpreter(
                            {strace, "-f", "-qq", "-k", "-y", "-o", files.interpreterTrace()});
                        return SessionLaunch{quortaxePath(), {}, {}, wrapped};
                      }});
  }
  // Each launch does two jobs: it writes its file, and it shows that tracing or preloading did not
  // change how the session goes. The first difference ends the baseline.
  for (const Check& check : checks) {
    const SessionRecord run = runOne(parent, files.interpreter, check.launch);
    const std::string difference = differenceBetween(reference, run);
    if (!difference.empty()) {
      throw std::runtime_error(std::string(check.what) + " (" + nameOf(files.interpreter) +
                               ") went otherwise than the run without faults: " + difference);
    }
    if (verbose) std::cerr << "  " << check.what << ": as the reference\n";
  }
}

// Every point of the sweep for one interpreter, read off its baseline.
std::vector<PlannedPoint> pointsOf(const BaselineFiles& files, int sampleAbove) {
  // The order is the program's strace points, its library points, then the same two groups for the
  // shell. The sweep keeps this order in its results.
  std::vector<PlannedPoint> points =
      planPoints(files.interpreter, FaultTarget::kProgram, readTrace(files.trace()),
                 quortaxePath(), sampleAbove);
  const std::vector<LoggedTransfer> log = readTransferLog(files.transfers());
  // sampleAbove does not reach the library's points: all those planned from the log are kept.
  for (PlannedPoint& point :
       planLibraryPoints(files.interpreter, FaultTarget::kProgram, log, "quortaxe")) {
    points.push_back(point);
  }
  // The built-in interpreter has no interpreter trace, so reading one is confined to this branch.
  if (files.interpreter == Interpreter::kComspec) {
    for (PlannedPoint& point : planPoints(files.interpreter, FaultTarget::kInterpreter,
                                          readTrace(files.interpreterTrace()), shellPath(),
                                          sampleAbove)) {
      points.push_back(point);
    }
    for (PlannedPoint& point : planLibraryPoints(files.interpreter, FaultTarget::kInterpreter, log, "sh")) {
      points.push_back(point);
    }
  }
  return points;
}

// Finds again, from the baseline files, the hits that planning gave a point, because a point
// handed over as text carries none. The result is empty when the run without faults made no such
// call.
std::vector<PointHit> hitsFor(const FaultPoint& point, const BaselineFiles& files) {
  if (point.isLibrary()) {
    // Library points are planned anew and searched. The injection is compared as well as the call
    // and occurrence, since one close has two points, failing with EIO and with EINTR.
    for (const PlannedPoint& planned :
         planLibraryPoints(point.interpreter, point.target, readTransferLog(files.transfers()),
                         point.target == FaultTarget::kProgram ? "quortaxe" : "sh")) {
      if (planned.point.call == point.call && planned.point.occurrence == point.occurrence &&
          planned.point.injection == point.injection) {
        return planned.hits;
      }
    }
    return {};
  }
  // Each target has its own trace and its own object path; they must be paired as in pointsOf, or
  // occurrences and frames would not match.
  if (point.target == FaultTarget::kProgram) {
    return hitsOf(point, readTrace(files.trace()), quortaxePath());
  }
  return hitsOf(point, readTrace(files.interpreterTrace()), shellPath());
}

// Whether this process (and so every run it starts) has its address space laid out the same
// way each time, as main asks.
bool fixedAddresses() {
  // The argument 0xffffffff asks for the current persona without changing it. The request in main
  // can be refused by the system, so its effect is read back here instead of being assumed; -1
  // counts as not fixed.
  const int persona = ::personality(0xffffffff);
  return persona != -1 && (persona & ADDR_NO_RANDOMIZE) != 0;
}

// Leaves out --baseline on purpose of use: without it runPoint makes its own baseline and tells
// the point in full, so the command works after the sweep's directory is gone.
std::string reproduction(const FaultPoint& point) {
  return selfPath() + " --point " + point.text();
}

// One line for the sweep to read back: the verdict, then tab-separated fields.
std::string verdictLine(const FaultPoint& point, const Judgement& judgement, double seconds) {
  // Several problems are joined with " | " to fit one field, because tabs separate the fields and
  // a newline ends the record.
  std::string problems;
  for (const std::string& problem : judgement.problems) {
    problems += (problems.empty() ? "" : " | ") + problem;
  }
  std::ostringstream line;
  // Eight fields, counted from 0: the word VERDICT, verdict, point, outcome, what happened,
  // problems, seconds, cause. runPoints reads them by these positions, so a change here must be
  // made there and in runPoint's error line too.
  line << "VERDICT\t" << nameOf(judgement.verdict) << "\t" << point.text() << "\t"
       << nameOf(judgement.outcome) << "\t" << judgement.happened << "\t" << problems << "\t"
       << std::fixed << std::setprecision(2) << seconds << "\t" << judgement.cause;
  return line.str();
}

// With a baseline directory this is a child of the sweep and prints just the verdict line; without
// one it makes the baseline first and prints a full account. Returns 0 for a sound or questioned
// point, 1 for an unsound one, 2 for text that is no point and 3 when the point could not be run.
int runPoint(const std::string& text, std::optional<std::string> baselineDirectory) {
  const std::optional<FaultPoint> point = FaultPoint::parse(text);
  if (!point) {
    std::cerr << "fault_sweep: not a point: " << text
              << " (INTERPRETER:TARGET:CALL:INJECTION:when=N, e.g. "
                 "builtin:program:read:error=EIO:when=5)\n";
    return 2;
  }
  const std::string work = makeTemporaryDirectory();
  // Without a given directory the baseline goes into this run's own work directory and is removed
  // with it; a given one belongs to the caller and is left alone.
  BaselineFiles files{baselineDirectory.value_or(work), point->interpreter};
  int code = 0;
  try {
    if (!baselineDirectory) {
      std::cout << "The run without faults, to compare with (" << nameOf(point->interpreter) << ")...\n";
      makeBaseline(files, work, false);
    }
    // Read from the file even when it was made a moment ago, so both ways of running a point judge
    // against the same saved form.
    const SessionRecord baseline = SessionRecord::load(files.record());
    const std::vector<PointHit> hits = hitsFor(*point, files);
    // Declared inside the try block, so the tree is destroyed before the work directory around it
    // is removed below.
    SweepTree tree(work, point->interpreter);
    const SessionLaunch launch = launchFor(*point, tree);
    const SessionRecord run = runSession(tree, launch, kSessionLimitSeconds);
    const Judgement judgement = judge(*point, hits, baseline, run);
    if (!baselineDirectory) {
      std::cout << "point     " << point->text() << "\n";
      std::cout << "command   ";
      for (const std::string& word : launch.wrapper) std::cout << word << " ";
      std::cout << launch.quortaxe << "\n";
      for (const std::string& entry : launch.environment) std::cout << "          " << entry << "\n";
      if (!launch.comspec.empty()) std::cout << "          COMSPEC=" << launch.comspec << "\n";
      for (const PointHit& hit : hits) {
        std::cout << "fails     " << hit.process << ", " << (hit.phase.empty() ? "" : hit.phase + ": ")
                  << hit.line.substr(0, 160) << "\n          at " << hit.site << "\n";
      }
      std::cout << "happened  " << judgement.happened << "\n";
      std::cout << "expected  " << judgement.expected << "\n";
      for (const std::string& problem : judgement.problems) std::cout << "problem   " << problem << "\n";
      std::cout << "the screen at the end:\n";
      for (const std::string& row : run.final.rows) {
        // Trailing blanks are cut and empty rows skipped, so the screen takes no more lines than
        // it has text.
        std::string shown = row;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        if (!shown.empty()) std::cout << "  |" << shown << "\n";
      }
      std::cout << "verdict   " << nameOf(judgement.verdict) << "\n";
    }
    std::cout << verdictLine(*point, judgement, run.seconds) << "\n";
    // A questioned point gives 0, like a sound one; the word in the verdict line tells them apart.
    code = judgement.verdict == Verdict::kUnsound ? 1 : 0;
  } catch (const std::exception& error) {
    // Has the same eight fields as verdictLine, with outcome and problems empty and the error in
    // the place of what happened, so the sweep reads it like any other verdict.
    std::cout << "VERDICT\terror\t" << point->text() << "\t\t" << error.what() << "\t\t0\tthe point could not be run\n";
    code = 3;
  }
  std::error_code ignored;
  // QX_KEEP counts as set whatever its value, even empty. A failure to remove the directory does
  // not change the exit code.
  if (std::getenv("QX_KEEP") == nullptr) fs::remove_all(work, ignored);
  return code;
}

// --- the sweep ----------------------------------------------------------------------------

struct PointResult {
  // Set when the sweep is planned; the fields after it are filled in by runPoints from the child's
  // verdict line.
  PlannedPoint planned;
  std::string verdict;  // sound, UNSOUND, questioned, error
  std::string outcome;
  std::string happened;
  std::string problems;
  std::string cause;
  double seconds = 0;
};

// Runs every point, `jobs` at a time, each as `fault_sweep --point ... --baseline DIR` in a
// process of its own; fills in the results.
void runPoints(std::vector<PointResult>& results, const std::string& baselineDirectory, int jobs,
               const std::string& outputDirectory) {
  // What is needed when a child ends: which result it belongs to and which file holds its output.
  // The map below is keyed by process id, because children end in no fixed order.
  struct Running {
    size_t index;
    std::string output;
  };
  std::map<pid_t, Running> running;
  // `next` counts the points started and `done` those finished; their difference is the size of
  // `running`. The loop ends on `done`, so the last children are still waited for after all points
  // have been started.
  size_t next = 0;
  size_t done = 0;
  const auto started = std::chrono::steady_clock::now();
  const std::string self = selfPath();
  while (done < results.size()) {
    // Tops the running children up to `jobs`. After the first round, usually one place is free,
    // since each pass below collects one child.
    while (running.size() < size_t(jobs) && next < results.size()) {
      const std::string output = outputDirectory + "/point-" + std::to_string(next) + ".txt";
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // With /dev/null as input a child cannot take keys from the terminal the sweep was started
      // in.
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      std::string pointText = results[next].planned.point.text();
      std::vector<std::string> words = {self, "--point", pointText, "--baseline", baselineDirectory};
      std::vector<char*> argv;
      // argv holds pointers into the strings of `words`, so `words` must not change or go away
      // before posix_spawn has returned; the null pointer ends the list.
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      // posix_spawn returns the error number itself, which is why errno is not used here. Passing
      // environ lets settings such as TMPDIR and QX_KEEP reach the children.
      const int error = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (error != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
      running[pid] = {next, output};
      ++next;
    }
    int status = 0;
    // Blocks until some child ends. An interrupted wait is tried again, and a process that is not
    // in `running` is passed over without being counted.
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    const auto found = running.find(ended);
    if (found == running.end()) continue;
    PointResult& result = results[found->second.index];
    // Set before the output is read: a child that crashed before printing its line stays an error
    // and is not mistaken for sound. The child's exit status is not consulted.
    result.verdict = "error";
    result.happened = "the point's process ended without a verdict";
    std::ifstream in(found->second.output);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("VERDICT\t")) continue;
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      // getline yields no field after a final tab, so a line with an empty cause splits into 7
      // fields. Growing the list to 8 makes the fixed positions below valid for short lines too.
      fields.resize(8);
      result.verdict = fields[1];
      result.outcome = fields[3];
      result.happened = fields[4];
      result.problems = fields[5];
      // std::stod throws on an empty string, so a missing time is taken as 0.
      result.seconds = fields[6].empty() ? 0 : std::stod(fields[6]);
      result.cause = fields[7];
    }
    running.erase(found);
    ++done;
    // Progress goes to stderr after each hundredth point and after the last, which leaves stdout
    // to the report.
    if (done % 100 == 0 || done == results.size()) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::cerr << "  " << done << " of " << results.size() << " points, " << std::fixed
                << std::setprecision(0) << elapsed << " s\n";
    }
  }
}

// The innermost function of a hit's site, without its offset: what groups points by cause.
std::string siteFunction(const PlannedPoint& planned) {
  // "name+0x1c < caller+0x40" is cut at " < " to "name+0x1c" and then at the last '+' to "name".
  // Where a separator is missing, find gives npos and the text is kept whole. Without the offset,
  // several calls in one function fall into one group.
  if (planned.hits.empty()) return "";
  std::string site = planned.hits.front().site;
  site = site.substr(0, site.find(" < "));
  return site.substr(0, site.rfind('+'));
}

// Plans the points of all the interpreters, runs them together, then writes the results and the
// report. Returns 0 when no point was unsound or in error, 1 when one was, and 2 when the sweep
// itself could not be carried out.
int sweep(const std::vector<Interpreter>& interpreters, int jobs, int sampleAbove,
          const std::string& outputDirectory) {
  if (stracePath().empty()) {
    std::cerr << "fault_sweep: strace is not installed (scripts/install-deps.sh installs it)\n";
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  fs::create_directories(outputDirectory);
  const std::string work = makeTemporaryDirectory();
  std::vector<PointResult> results;
  std::ostringstream calls;
  // How many times each call was made, by interpreter (in its busiest process).
  std::map<std::string, std::map<std::string, int>> madeCounts;
  try {
    for (const Interpreter interpreter : interpreters) {
      BaselineFiles files{work, interpreter};
      std::cerr << "The runs without faults (" << nameOf(interpreter) << ")...\n";
      makeBaseline(files, work, true);
      const Trace trace = readTrace(files.trace());
      // Every system call of the run without faults, and how often, by process.
      std::map<std::string, int>& most = madeCounts[nameOf(interpreter)];
      for (const pid_t pid : trace.processes) {
        calls << "  " << nameOf(interpreter) << ", "
              << (pid == trace.processes.front() ? "the program" : "the program's child")
              << " made:";
        for (const auto& [name, count] : trace.counts.at(pid)) {
          calls << " " << name << " " << count;
          // The larger count is kept rather than the sum: if the program made 120 reads and its
          // child 3, this is 120. Occurrences are counted within one process, so a sum would match
          // neither.
          most[name] = std::max(most[name], count);
        }
        calls << "\n";
      }
      for (const auto& [name, reason] : callsLeftOut(trace, quortaxePath())) {
        calls << "    not failed: " << name << " (" << reason << ")\n";
      }
      for (const PlannedPoint& point : pointsOf(files, sampleAbove)) {
        // A refused brk is injected as the break it leaves: only where addresses are the same in
        // every run.
        if (point.point.call == "brk" && !fixedAddresses()) continue;
        // A result's place in this list is its identity from here on: runPoints names the output
        // file after it and fills the result in by it.
        PointResult result;
        result.planned = point;
        results.push_back(result);
      }
    }
    // The sampled calls, each with the occurrences kept of those made.
    std::map<std::string, std::set<int>> sampledKept;
    for (const PointResult& result : results) {
      if (result.planned.sampled) {
        // A set of occurrences, since one call can have several points: the fifth read failing in
        // two ways adds 5 once.
        sampledKept[std::string(nameOf(result.planned.point.interpreter)) + " " +
                    result.planned.point.call]
            .insert(result.planned.point.occurrence);
      }
    }
    std::set<std::string> sampledCalls;
    for (const auto& [call, kept] : sampledKept) {
      // The key was built as interpreter, blank, call; it is split again at the first blank to
      // look up how often the call was made.
      const std::string interpreter = call.substr(0, call.find(' '));
      const std::string name = call.substr(call.find(' ') + 1);
      sampledCalls.insert(call + " " + std::to_string(kept.size()) + " of " +
                          std::to_string(madeCounts[interpreter][name]));
    }
    std::cerr << results.size() << " points, " << jobs << " at a time...\n";
    // The work directory serves both as the baseline and as the place for the children's output,
    // so those files go when it is removed and the output directory receives just the table and
    // the report.
    runPoints(results, work, jobs, work);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The results, one line each, for a person or a script to read later.
    std::ofstream table(outputDirectory + "/results.tsv");
    table << "verdict\tpoint\tprocess\tphase\tcall\tsite\toutcome\thappened\tproblems\tseconds\n";
    size_t sound = 0, unsound = 0, questioned = 0, errors = 0;
    for (const PointResult& result : results) {
      // A point may make several hits; the table shows the first, and blank columns when there is
      // none.
      const PointHit hit = result.planned.hits.empty() ? PointHit{} : result.planned.hits.front();
      table << result.verdict << "\t" << result.planned.point.text() << "\t" << hit.process << "\t"
            << hit.phase << "\t" << hit.line.substr(0, 200) << "\t" << hit.site << "\t"
            << result.outcome << "\t" << result.happened << "\t" << result.problems << "\t"
            << result.seconds << "\n";
      // Whatever is not one of the three known verdicts counts as an error, so an unexpected word
      // makes the sweep fail instead of passing unnoticed.
      if (result.verdict == "sound") ++sound;
      else if (result.verdict == "UNSOUND") ++unsound;
      else if (result.verdict == "questioned") ++questioned;
      else ++errors;
    }

    // Built in memory first, so that the file and the terminal get the same text.
    std::ostringstream report;
    report << "Fault sweep of " << quortaxePath() << "\n" << calls.str();
    if (!sampledCalls.empty()) {
      report << "  sampled (more than " << sampleAbove
             << " occurrences: the first 5, the last 5, the first from each call site, every k-th;"
                " occurrences kept of those made):";
      for (const std::string& call : sampledCalls) report << " " << call << ";";
      report << "\n";
    }
    // The unsound points, grouped by cause: the call, how it failed, where, and what happened.
    std::map<std::string, std::vector<const PointResult*>> groups;
    for (const PointResult& result : results) {
      if (result.verdict != "UNSOUND" && result.verdict != "error") continue;
      const FaultPoint& point = result.planned.point;
      // The injection for brk contains the address of the break, which differs from call to call;
      // a fixed phrase keeps such points in one group.
      const std::string how = point.call == "brk" ? "break kept" : point.injection;
      const std::string key = point.call + " " + how + " at " + siteFunction(result.planned) + ": " +
                              result.cause;
      // The groups point into `results`, which must not grow or be reordered from here on.
      groups[key].push_back(&result);
    }
    if (!groups.empty()) report << "\nUnsound points, by cause:\n";
    for (const auto& [cause, members] : groups) {
      report << "\n* " << cause << " (" << members.size() << ")\n";
      for (const PointResult* result : members) {
        const PointHit hit = result->planned.hits.empty() ? PointHit{} : result->planned.hits.front();
        report << "    " << result->planned.point.text() << "  [" << hit.process
               << (hit.phase.empty() ? "" : ", " + hit.phase) << "] " << hit.line.substr(0, 100) << "\n";
        // What happened is left out when the problems already contain it word for word.
        if (result->problems.find(result->happened) == std::string::npos) {
          report << "      " << result->happened << "\n";
        }
        report << "      " << result->problems << "\n"
               << "      reproduce: " << reproduction(result->planned.point) << "\n";
      }
    }
    std::vector<const PointResult*> questionedPoints;
    for (const PointResult& result : results) {
      if (result.verdict == "questioned") questionedPoints.push_back(&result);
    }
    if (!questionedPoints.empty()) {
      report << "\nQuestioned points (recorded for a look, not failing the sweep):\n";
      for (const PointResult* result : questionedPoints) {
        report << "    " << result->planned.point.text() << ": " << result->problems << "\n";
      }
    }
    report << "\nFault sweep: " << results.size() << " points tried, " << sound
           << " ended soundly, " << unsound << " unsound, " << questioned << " questioned";
    if (errors > 0) report << ", " << errors << " could not be judged";
    report << "; " << std::fixed << std::setprecision(0) << elapsed << " s with " << jobs
           << " at a time\n";
    std::ofstream(outputDirectory + "/report.txt") << report.str();
    std::cout << report.str();
    std::cout << "(the results, one line a point: " << outputDirectory << "/results.tsv)\n";
    std::error_code ignored;
    fs::remove_all(work, ignored);
    // Errors fail the sweep as unsound points do, since a point that was not judged says nothing
    // in the program's favour; questioned points do not.
    return unsound > 0 || errors > 0 ? 1 : 0;
  } catch (const std::exception& error) {
    std::cerr << "fault_sweep: " << error.what() << "\n";
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 2;
  }
}

// Makes the baselines and plans from them, but runs no fault. The planned points are counted both
// in full and sampled, which shows how much --sample-above saves.
int countCalls(const std::vector<Interpreter>& interpreters, bool listPoints, int sampleAbove) {
  const std::string work = makeTemporaryDirectory();
  int code = 0;
  try {
    for (const Interpreter interpreter : interpreters) {
      BaselineFiles files{work, interpreter};
      makeBaseline(files, work, false);
      const Trace trace = readTrace(files.trace());
      std::cout << nameOf(interpreter) << ":\n";
      for (const pid_t pid : trace.processes) {
        std::cout << "  " << (pid == trace.processes.front() ? "program" : "program's child") << ":";
        for (const auto& [name, count] : trace.counts.at(pid)) std::cout << " " << name << " " << count;
        std::cout << "\n";
      }
      // A limit of 0 turns sampling off. Each call of pointsOf reads the baseline files again.
      std::cout << "  " << pointsOf(files, 0).size() << " points without sampling, "
                << pointsOf(files, sampleAbove).size() << " sampled above " << sampleAbove << "\n";
      if (!listPoints) continue;
      // One line a point, with a tab before each of its hits, so that the point's text is the
      // first field and can be passed to --point.
      for (const PlannedPoint& planned : pointsOf(files, sampleAbove)) {
        std::cout << planned.point.text();
        for (const PointHit& hit : planned.hits) {
          std::cout << "\t" << hit.process << "/" << hit.phase << " " << hit.line.substr(0, 120)
                    << " at " << hit.site.substr(0, 80);
        }
        std::cout << "\n";
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "fault_sweep: " << error.what() << "\n";
    code = 2;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return code;
}

// Returns the exit code for a wrong command line, so that main can end with `return usage()`.
int usage() {
  std::cerr << "usage: fault_sweep [--jobs N] [--interpreter builtin|comspec] [--sample-above N]"
               " [--out DIR]\n"
               "       fault_sweep --point POINT [--baseline DIR]\n"
               "       fault_sweep --calls|--plan [--interpreter builtin|comspec] [--sample-above N]\n";
  return 2;
}

}  // namespace

// The persona and the ignored SIGPIPE set first are inherited by the processes started later, so
// they must come before any run. The fixed address layout takes effect at the next exec, which is
// enough because the sessions are separate processes.
int main(int argc, char** argv) {
  // The same addresses in every run: a failing brk is injected as the break it leaves.
  ::personality(ADDR_NO_RANDOMIZE);
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<Interpreter> interpreters = {Interpreter::kBuiltIn, Interpreter::kComspec};
  int jobs = availableCores();
  // A call made more than 40 times is sampled unless --sample-above says otherwise.
  int sampleAbove = 40;
  std::string output = "fault-sweep";
  std::optional<std::string> point;
  std::optional<std::string> baseline;
  bool calls = false;
  bool listPoints = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Takes the next argument as the option's value and steps past it. The && in the conditions
    // below calls it only after the name has matched, so other options do not lose an argument.
    // With nothing left it gives nullopt, and a final "--jobs" falls through to usage().
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> given;
    if (argument == "--jobs" && (given = value())) {
      // atoi gives 0 for text that is no number, which becomes 1 job here; runPoints needs at
      // least one, or it would start nothing and never finish.
      jobs = std::max(1, std::atoi(given->c_str()));
    } else if (argument == "--sample-above" && (given = value())) {
      // Negative numbers become 0, which keeps all occurrences.
      sampleAbove = std::max(0, std::atoi(given->c_str()));
    } else if (argument == "--interpreter" && (given = value())) {
      const std::optional<Interpreter> chosen = interpreterNamed(*given);
      if (!chosen) return usage();
      // Replaces the default pair, so just the named interpreter is run.
      interpreters = {*chosen};
    } else if (argument == "--out" && (given = value())) {
      output = *given;
    } else if (argument == "--point" && (given = value())) {
      point = given;
    } else if (argument == "--baseline" && (given = value())) {
      baseline = given;
    } else if (argument == "--calls") {
      calls = true;
    } else if (argument == "--plan") {
      calls = true;
      listPoints = true;
    } else {
      return usage();
    }
  }
  // --point comes before --calls and --plan, and the sweep is what remains. A point names its own
  // interpreter, so --interpreter has no effect on it.
  if (point) return runPoint(*point, baseline);
  if (calls) return countCalls(interpreters, listPoints, sampleAbove);
  return sweep(interpreters, jobs, sampleAbove, output);
}

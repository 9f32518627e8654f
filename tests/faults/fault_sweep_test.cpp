// The fault sweep's own pieces, without running anything: strace's trace read back, the errnos
// each call is failed with, the points as text, and the verdict on made-up runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/faults/fault_points.h"
#include "tests/faults/fault_verdict.h"
#include "tests/faults/strace_trace.h"
#include "tests/faults/sweep_session.h"

namespace {

namespace fs = std::filesystem;

// --- the trace ----------------------------------------------------------------------------

// A trace as `strace -f -k -y -o` writes it: process ids padded, a call left unfinished while
// another process's call comes between, stacks after their calls.
const char kTrace[] =
    "100   execve(\"/x/quortaxe\", [\"/x/quortaxe\"], 0x7ffe /* 3 vars */) = 0\n"
    " > /lib/ld-linux.so.2(_dl_start+0x1) [0x1]\n"
    "100   read(4</dev/tty>, \"P\", 4096) = 1\n"
    " > /usr/lib/libc.so.6(read+0x10) [0x10]\n"
    " > /x/quortaxe(KeyReader::readWaitingInput(int, std::string const&)+0x3e) [0x3e]\n"
    " > /x/quortaxe(main+0x20) [0x20]\n"
    "100   poll([{fd=4</dev/tty>, events=POLLIN}], 1, -1 <unfinished ...>\n"
    "101   rt_sigaction(SIGINT, NULL, {sa_handler=SIG_DFL, sa_mask=[], sa_flags=0}, 8) = 0\n"
    " > /x/quortaxe(becomeInterpreter()+0x5) [0x5]\n"
    "100   <... poll resumed>) = 1 ([{fd=4, revents=POLLIN}])\n"
    "101   execve(\"/bin/sh\", [\"/bin/sh\"], 0x7ffe /* 3 vars */) = 0\n"
    "100   read(4</dev/tty>, 0x7ffc, 4096) = -1 EAGAIN (Resource temporarily unavailable)\n"
    "100   --- SIGCHLD {si_signo=SIGCHLD} ---\n"
    "100   +++ exited with 0 +++\n";

// The file is named by process id, so test processes running side by side keep apart, but a second
// call in the same process writes over the first file. The caller removes it.
std::string writtenToFile(const std::string& text) {
  const fs::path path = fs::temp_directory_path() / ("fault-sweep-test-" + std::to_string(::getpid()));
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the path goes back to a reader.
  std::ofstream(path) << text;
  return path.string();
}

TEST(StraceTrace, CountsEachProcessItsOwnWayAndKeepsArgumentsResultsAndStacks) {
  const std::string path = writtenToFile(kTrace);
  const Trace trace = readTrace(path);
  // Removed before the first assertion: a failing ASSERT leaves the test at once and would leave
  // the file behind.
  fs::remove(path);
  ASSERT_EQ(trace.processes, (std::vector<pid_t>{100, 101}));
  // Six calls from the trace: execve, read and poll of 100, rt_sigaction and execve of 101, then
  // the second read of 100. The two halves of poll make one call, placed where it began; the
  // signal and exit lines make none. An ASSERT, since the lines below index up to 5.
  ASSERT_EQ(trace.calls.size(), 6u);
  // strace does not count the execve that starts the program; a child's counts start at 1.
  EXPECT_EQ(trace.calls[0].name, "execve");
  EXPECT_EQ(trace.calls[0].occurrence, 0);
  EXPECT_EQ(trace.calls[4].name, "execve");
  EXPECT_EQ(trace.calls[4].occurrence, 1);
  EXPECT_EQ(trace.calls[1].occurrence, 1);
  EXPECT_EQ(trace.calls[5].occurrence, 2);
  EXPECT_EQ(trace.counts.at(100).at("read"), 2);
  EXPECT_EQ(trace.counts.at(101).at("rt_sigaction"), 1);
  // The unfinished call gets the rest of its arguments and its result from the resumed line.
  const TracedCall& poll = trace.calls[2];
  EXPECT_EQ(poll.name, "poll");
  // The text before "<unfinished ...>" loses its trailing blank, and the resumed line brings the
  // closing bracket.
  EXPECT_TRUE(poll.arguments.ends_with(", 1, -1")) << poll.arguments;
  // The value is read although strace adds the returned events in brackets after it.
  EXPECT_EQ(poll.resultValue(), 1);
  EXPECT_TRUE(trace.calls[5].failed());
  EXPECT_FALSE(trace.calls[1].failed());
  // The innermost frame is libc's and is passed over for the first one inside the program. The
  // parameter list is emptied to "()", while the offset stays.
  EXPECT_EQ(callSiteIn(trace.calls[1], "/x/quortaxe"), "KeyReader::readWaitingInput()+0x3e");
  EXPECT_EQ(callChainIn(trace.calls[1], "/x/quortaxe", 2),
            "KeyReader::readWaitingInput()+0x3e < main+0x20");
  // The loader's call has no frame of the program: no site there.
  EXPECT_EQ(callSiteIn(trace.calls[0], "/x/quortaxe"), "");
  // A stack line belongs to the call printed just before it, whichever process made that.
  EXPECT_EQ(callSiteIn(trace.calls[3], "/x/quortaxe"), "becomeInterpreter()+0x5");
}

TEST(StraceTrace, NamesAFrameWithoutSymbolsByItsOffset) {
  TracedCall call;
  // With nothing before the "()", the address in square brackets is all that tells two frames
  // apart.
  call.stack = {"/usr/bin/dash() [0x45b0]", "/usr/bin/dash() [0x4781]"};
  EXPECT_EQ(callChainIn(call, "/usr/bin/dash", 2), "[0x45b0] < [0x4781]");
}

// --- the injections -------------------------------------------------------------------------

TracedCall callOf(const std::string& name, const std::string& arguments, const std::string& result = "0") {
  // The fields not set here, such as the stack and the occurrence, keep their defaults, so this
  // call suits injectionsFor but not the call site functions. The default result "0" is a call
  // that succeeded.
  TracedCall call;
  call.name = name;
  call.arguments = arguments;
  call.result = result;
  return call;
}

bool has(const std::vector<std::string>& injections, const std::string& injection) {
  // The whole string must match: "error=EIO" is not found inside a longer injection.
  return std::find(injections.begin(), injections.end(), injection) != injections.end();
}

TEST(Injections, FitTheCallAndItsDescriptor) {
  const TracedCall read = callOf("read", "4</dev/tty>, \"P\", 4096", "1");
  // The last argument says whether the descriptor is non-blocking, and EAGAIN is a possible answer
  // to this read only then.
  EXPECT_TRUE(has(injectionsFor(read, 0, true), "error=EAGAIN"));
  EXPECT_FALSE(has(injectionsFor(read, 0, false), "error=EAGAIN")) << "a blocking descriptor waits";
  EXPECT_TRUE(has(injectionsFor(read, 0, false), "error=EIO"));
  EXPECT_TRUE(has(injectionsFor(read, 0, false), "retval=0"));

  // Both ioctl names share one number, so strace prints them together and TCSETSW has to be found
  // in the middle of the text. It waits for output to drain, which a signal can interrupt; TCGETS
  // just reads the settings.
  const TracedCall drain = callOf("ioctl", "3</dev/tty>, SNDCTL_TMR_STOP or TCSETSW, {...}");
  const TracedCall query = callOf("ioctl", "3</dev/tty>, TCGETS, {...}");
  EXPECT_TRUE(has(injectionsFor(drain, 0, false), "error=EINTR"));
  EXPECT_FALSE(has(injectionsFor(query, 0, false), "error=EINTR"));
  EXPECT_TRUE(has(injectionsFor(query, 0, false), "error=EIO"));

  // Making a file needs room on the disk, so ENOSPC goes with O_CREAT. Running out of descriptors
  // can hit either kind of open.
  const TracedCall create = callOf("openat", "7</t>, \".quortaxe-1-0.tmp\", O_WRONLY|O_CREAT|O_EXCL, 0666", "9");
  const TracedCall open = callOf("openat", "AT_FDCWD</t>, \"/t/planes.pck\", O_RDONLY", "8");
  EXPECT_TRUE(has(injectionsFor(create, 0, false), "error=ENOSPC"));
  EXPECT_FALSE(has(injectionsFor(open, 0, false), "error=ENOSPC"));
  EXPECT_TRUE(has(injectionsFor(open, 0, false), "error=EMFILE"));

  // A refused brk leaves the break where it was; asking for it cannot fail.
  EXPECT_EQ(injectionsFor(callOf("brk", "0x5000", "0x5000"), 0x4000, false),
            std::vector<std::string>{"retval=16384"});
  // The second argument is the break as it stands: 0x4000 is the 16384 expected above. With NULL
  // nothing is requested, so there is nothing to refuse.
  EXPECT_TRUE(injectionsFor(callOf("brk", "NULL", "0x4000"), 0x4000, false).empty());
  EXPECT_TRUE(injectionsFor(callOf("getpid", ""), 0, false).empty());
  // A close fails through the library, which closes first.
  EXPECT_TRUE(injectionsFor(callOf("close", "3</dev/tty>"), 0, false).empty());
  // F_DUPFD_CLOEXEC makes a new descriptor, so it can run out of them. Comparing the whole list
  // also shows that no other errno is offered.
  EXPECT_EQ(injectionsFor(callOf("fcntl", "0</dev/pts/1>, F_DUPFD_CLOEXEC, 3", "3"), 0, false),
            std::vector<std::string>{"error=EMFILE"});
}

TEST(FaultPointText, ReadsBackWhatItWritesAndRefusesTheRest) {
  for (const std::string text :
       {"builtin:program:read:error=EIO:when=5", "comspec:interpreter:openat:error=EACCES:when=4",
        "comspec:program:write:short:when=3", "builtin:program:close:after-error=EIO:when=2",
        "builtin:program:read:retval=0:when=12"}) {
    const std::optional<FaultPoint> point = FaultPoint::parse(text);
    ASSERT_TRUE(point.has_value()) << text;
    EXPECT_EQ(point->text(), text);
  }
  // The first two fields choose the run and the process and are no part of strace's option; the
  // rest is passed on as written.
  EXPECT_EQ(FaultPoint::parse("builtin:program:read:error=EIO:when=5")->straceOption(),
            "--inject=read:error=EIO:when=5");
  EXPECT_EQ(FaultPoint::parse("builtin:program:close:after-error=EINTR:when=2")->errnoName(), "EINTR");
  // One flaw in each text, in order: an interpreter process where the built-in dir is used, a
  // count of 0 where counts start at 1, no count, an unknown first field, an unknown injection.
  for (const std::string text :
       {"builtin:interpreter:read:error=EIO:when=1", "builtin:program:read:error=EIO:when=0",
        "builtin:program:read:error=EIO", "dos:program:read:error=EIO:when=1",
        "builtin:program:read:delay=5:when=1"}) {
    EXPECT_FALSE(FaultPoint::parse(text).has_value()) << text;
  }
}

// --- the verdict ----------------------------------------------------------------------------

constexpr int kRows = 30;
// One cell's colours, with the comma that lets cells be joined into a row. The verdict compares
// these strings and does not interpret them: markedFiles takes the colours of the baseline's first
// entry before ESC as the marked ones.
const std::string kMarkedColours = "7/0,";
const std::string kUnmarkedColours = "11/0,";

// A screen whose list window shows `names`, the ones in `marked` in a marked entry's colours.
Snapshot listScreen(const std::vector<std::string>& names, const std::vector<std::string>& marked) {
  Snapshot snapshot;
  for (int row = 1; row <= kRows; ++row) {
    std::string text(80, ' ');
    std::string colours;
    std::string nameColours = kUnmarkedColours;
    // Rows count from 1 and entries from 0, so the row kFirstListRow holds entry 0 and rows above
    // it give a negative number.
    const int entry = row - kFirstListRow;
    if (entry >= 0 && entry < int(names.size())) {
      // kNameColumn counts from 1 and the string from 0. Replacing as many blanks as the name has
      // letters keeps the row 80 wide.
      text.replace(kNameColumn - 1, names[entry].size(), names[entry]);
      if (std::find(marked.begin(), marked.end(), names[entry]) != marked.end()) {
        nameColours = kMarkedColours;
      }
    }
    for (int column = 1; column <= 80; ++column) {
      // The whole field of eight cells is coloured, even for a short name such as DART.
      colours += column >= kNameColumn && column < kNameColumn + 8 ? nameColours : "-1/-1,";
    }
    snapshot.rows.push_back(text);
    snapshot.colours.push_back(colours);
  }
  // Right for the list but not for a final screen: checkTerminal would report "still on the
  // alternate screen".
  snapshot.alternateScreen = true;
  return snapshot;
}

Snapshot textScreen(const std::vector<std::string>& lines) {
  Snapshot snapshot;
  for (int row = 0; row < kRows; ++row) {
    std::string text(80, ' ');
    if (row < int(lines.size())) text.replace(0, lines[row].size(), lines[row]);
    snapshot.rows.push_back(text);
    // One entry for each row, though empty, because differenceOf reads the colours by row number.
    snapshot.colours.push_back("");
  }
  return snapshot;
}

const std::vector<std::string> kNames = {"AIRLINER", "BALLOON", "CESSNA", "DART",
                                         "EAGLE",    "FALCON",  "GLIDER", "HAWK"};
// The first name of the list has to be among these, since markedFiles learns the marked colours
// from it.
const std::vector<std::string> kMarked = {"AIRLINER", "CESSNA", "FALCON"};

// `renamed` takes names exactly as planeFiles() spells them; one it does not have changes nothing.
TreeSnapshot planeTree(const std::vector<std::string>& renamed) {
  TreeSnapshot tree;
  tree["PLANES"] = "directory 755";
  for (const std::string& file : SweepTree::planeFiles()) {
    const std::string base = file.substr(0, file.find('.'));
    const bool upperCase = file.ends_with(".PLN");
    const bool isRenamed = std::find(renamed.begin(), renamed.end(), file) != renamed.end();
    const std::string name = isRenamed ? base + (upperCase ? ".FLY" : ".fly") : file;
    // The contents carry the original name, so a rename keeps them: "Cessna.pln" becomes
    // "PLANES/Cessna.fly" holding "Cessna.pln". checkFiles compares the two and would report a
    // changed file otherwise.
    tree["PLANES/" + name] = "file holding \"" + file + "\"";
  }
  tree["planes.pck"] = "file holding \"old\"";
  return tree;
}

// The run without faults: the prompt, the list before each list key, the renames, a summary.
SessionRecord baselineRun() {
  SessionRecord record;
  record.root = "/tmp/qxsweep-AAAAAA/qxf-BBBBBB";
  // The list keys mark entries 0, 2 and 5, counting from AIRLINER: "+" there, two Downs to CESSNA,
  // three more to FALCON. That is kMarked.
  const std::vector<std::string> keys = {"P", "L", "A", "N", "E", "S", "Enter", "+", "Down",
                                         "Down", "+", "Down", "Down", "Down", "+", "ESC"};
  for (const std::string& key : keys) {
    record.keys.push_back(key);
    // A step is the screen before its key, and the key is already counted here: the seven keys up
    // to Enter meet the prompt, and steps[7], before the first "+", is the first list. Marks on
    // all list screens do no harm, as markedFiles reads colours at ESC and just names at "+".
    record.steps.push_back(record.keys.size() <= 7 ? textScreen({"Enter path"})
                                                   : listScreen(kNames, kMarked));
  }
  record.ended = true;
  record.final = textScreen({"quortaxe: 3 files renamed in /tmp/qxsweep-AAAAAA/qxf-BBBBBB/PLANES:"});
  record.treeBefore = planeTree({});
  record.treeAfter = planeTree({"AIRLINER.PLN", "Cessna.pln", "FALCON.PLN"});
  record.treeAfter["planes.pck"] = "file holding \"new\"";
  return record;
}

// The same run in another tree, as every point's run is.
SessionRecord sameRunElsewhere() {
  SessionRecord run = baselineRun();
  // The ending must stay "qxf-" and six letters or digits, or normalised() would not turn both
  // roots into "<root>" and the final screens would differ.
  run.root = "/tmp/qxsweep-AAAAAA/qxf-CCCCCC";
  run.final = textScreen({"quortaxe: 3 files renamed in /tmp/qxsweep-AAAAAA/qxf-CCCCCC/PLANES:"});
  return run;
}

PointHit hitOf(const std::string& call, const std::string& line, const std::string& phase) {
  // The made-up site counts for short transfers alone, which no test here judges.
  return PointHit{"program", call, line, "f+0x1", phase};
}

// The text must be one that parse accepts, since the optional is read without a check.
FaultPoint pointOf(const std::string& text) { return *FaultPoint::parse(text); }

// The line carries the baseline's root, because hits are calls of the run without faults. Its
// "<root>/PLANES", once normalised, is what makes expectationFor treat it as a rename of plane
// files.
const PointHit kRenameHit = hitOf(
    "renameat2",
    "renameat2(9</tmp/qxsweep-AAAAAA/qxf-BBBBBB/PLANES>, \"Cessna.pln\", "
    "11</tmp/qxsweep-AAAAAA/qxf-BBBBBB/PLANES>, \"Cessna.fly\", RENAME_NOREPLACE) = 0",
    "renaming");

// An interrupted terminal read has to be tried again, so one outcome fits: all 16 screens, the
// final text and the trees equal once paths are normalised.
TEST(Verdict, ARunAsWithoutTheFaultIsSound) {
  const Judgement judgement =
      judge(pointOf("builtin:program:read:error=EINTR:when=9"),
            {hitOf("read", "read(4</dev/tty>, \"+\", 4096) = 1", "list")}, baselineRun(),
            sameRunElsewhere());
  EXPECT_EQ(judgement.verdict, Verdict::kSound) << judgement.cause;
  EXPECT_EQ(judgement.outcome, Outcome::kAsWithoutFault);
}

TEST(Verdict, TheReportMustGiveTheTablesMessageForTheErrno) {
  SessionRecord run = sameRunElsewhere();
  run.final = textScreen({"Illegal function call in module QUORTAXE at address 0002:2715"});
  // One rename is a proper beginning of the marked files, so checkFiles finds nothing and the
  // verdict hangs on the message alone.
  run.treeAfter = planeTree({"AIRLINER.PLN"});
  run.treeAfter["planes.pck"] = "file holding \"new\"";
  const FaultPoint point = pointOf("builtin:program:renameat2:error=EIO:when=3");
  Judgement judgement = judge(point, {kRenameHit}, baselineRun(), run);
  EXPECT_EQ(judgement.verdict, Verdict::kUnsound);
  EXPECT_EQ(judgement.message, "Illegal function call");
  // With no rule broken, the cause is built from outcome and expectation: a report "Illegal
  // function call" where the data itself: a report ("Device I/O error") was expected.
  EXPECT_NE(judgement.cause.find("Device I/O error"), std::string::npos) << judgement.cause;

  run.final = textScreen({"Device I/O error in module QUORTAXE at address 0002:2715"});
  judgement = judge(point, {kRenameHit}, baselineRun(), run);
  EXPECT_EQ(judgement.verdict, Verdict::kSound) << judgement.cause;
}

TEST(Verdict, RenamesMustBeTheFirstMarkedFilesInListOrder) {
  SessionRecord run = sameRunElsewhere();
  run.final = textScreen({"Device I/O error in module QUORTAXE at address 0002:2715"});
  // AIRLINER is at position 0 of the marked files and FALCON at 2. At FALCON two renames are
  // counted, and 2 >= 2 sets the gap; CESSNA, at 1, would have passed.
  run.treeAfter = planeTree({"AIRLINER.PLN", "FALCON.PLN"});  // CESSNA skipped
  const Judgement judgement =
      judge(pointOf("builtin:program:renameat2:error=EIO:when=3"), {kRenameHit}, baselineRun(), run);
  EXPECT_EQ(judgement.verdict, Verdict::kUnsound);
  EXPECT_EQ(judgement.cause, "the renames are not the first marked files in list order");

  // The problem ends in the file's name in brackets, but the cause is cut before " (" so that
  // points group by rule.
  run.treeAfter = planeTree({"AIRLINER.PLN", "DART.PLN"});  // DART was never marked
  EXPECT_EQ(judge(pointOf("builtin:program:renameat2:error=EIO:when=3"), {kRenameHit},
                  baselineRun(), run).cause,
            "a plane file renamed but not marked");
}

TEST(Verdict, ATemporaryListingLeftBehindMustBeNamedByTheSummary) {
  SessionRecord run = sameRunElsewhere();
  run.treeAfter[".quortaxe-77-0.tmp"] = "file holding \"new\"";
  const FaultPoint point = pointOf("builtin:program:unlinkat:error=EIO:when=1");
  const PointHit hit = hitOf("unlinkat", "unlinkat(7</tmp/qxsweep-AAAAAA/qxf-BBBBBB>, "
                                         "\".quortaxe-77-0.tmp\", 0) = 0", "listing");
  EXPECT_EQ(judge(point, {hit}, baselineRun(), run).cause,
            "a temporary file left behind that the summary does not name");
  run.final = textScreen({"quortaxe: 3 files renamed in /tmp/qxsweep-AAAAAA/qxf-CCCCCC/PLANES:",
                          "quortaxe: left behind: .quortaxe-77-0.tmp"});
  // The rule is satisfied, yet the extra summary line still differs from the baseline, so the
  // outcome is kEndedOtherwise and the verdict kQuestioned with another cause.
  EXPECT_NE(judge(point, {hit}, baselineRun(), run).cause,
            "a temporary file left behind that the summary does not name");
}

TEST(Verdict, TheOldListingMayNeverBeShownAsTheList) {
  SessionRecord run = sameRunElsewhere();
  // Index 7 is the first list screen; the prompt screens before it stay as they were.
  for (size_t i = 7; i < run.steps.size(); ++i) run.steps[i] = listScreen({"OLDJET", "ZEPPELIN"}, {});
  // Renames left in the tree would be unmarked ones here, and checkFiles runs before
  // checkOldListing, so they would become the cause.
  run.treeAfter = run.treeBefore;
  const Judgement judgement =
      judge(pointOf("comspec:interpreter:write:error=EIO:when=1"),
            {PointHit{"interpreter", "write", "write(1</t/planes.pck>, \"...\", 431) = 431", "",
                      "interpreter"}},
            baselineRun(), run);
  // An interpreter's failure allows even a wrong screen, so it is checkOldListing alone that makes
  // this run unsound.
  EXPECT_EQ(judgement.verdict, Verdict::kUnsound);
  EXPECT_EQ(judgement.cause, "the old listing shown as the list");
}

TEST(Verdict, AFailedPollIsNoTerminalGone) {
  SessionRecord run = sameRunElsewhere();
  run.steps.resize(3);
  // Keys and steps are read by the same index and must be cut together. Three of 16 steps, all as
  // in the baseline, make a quiet end.
  run.keys.resize(3);
  // Without an ESC step markedFiles returns nothing, so any rename would be reported as unmarked.
  run.treeAfter = run.treeBefore;
  run.final = textScreen({});
  const PointHit hit = hitOf("poll", "poll([{fd=4</dev/tty>, events=POLLIN}], 2, -1) = 1", "prompt");
  Judgement judgement = judge(pointOf("builtin:program:poll:error=ENOMEM:when=3"), {hit},
                              baselineRun(), run);
  // For a poll on the terminal just two outcomes fit, the run as without the fault or an "Out of
  // memory" report, and others are unsound rather than questioned.
  EXPECT_EQ(judgement.verdict, Verdict::kUnsound);
  EXPECT_EQ(judgement.outcome, Outcome::kQuietEnd);
  // A read that finds the terminal's end may end the run so.
  const PointHit read = hitOf("read", "read(4</dev/tty>, \"A\", 4096) = 1", "prompt");
  judgement = judge(pointOf("builtin:program:read:retval=0:when=3"), {read}, baselineRun(), run);
  EXPECT_EQ(judgement.verdict, Verdict::kSound) << judgement.cause;
}

TEST(Verdict, AScreenGoneWrongWithoutAReportIsUnsound) {
  SessionRecord run = sameRunElsewhere();
  // The screen before the third key. The later screens, the files and the summary are right again,
  // but comparison stops at the first difference, with two steps the same.
  run.steps[2] = textScreen({"Enter path", "stale"});
  const PointHit hit = hitOf("write", "write(3</dev/tty>, \"L\", 1) = 1", "prompt");
  const Judgement judgement =
      judge(pointOf("builtin:program:write:error=EIO:when=4"), {hit}, baselineRun(), run);
  EXPECT_EQ(judgement.verdict, Verdict::kUnsound);
  EXPECT_EQ(judgement.outcome, Outcome::kWrongScreen);
}

TEST(Verdict, TheTerminalMayStayAsItWasOnlyWhenItsOwnCallFailedOnTheWayOut) {
  SessionRecord run = sameRunElsewhere();
  run.modesAsAtStart = false;
  run.modeDifference = "c_lflag";
  // Both the phase "leaving" and a terminal path in the line are needed for checkTerminal to skip
  // its checks.
  const PointHit restore = hitOf("ioctl", "ioctl(3</dev/tty>, TCSETSW, {...}) = 0", "leaving");
  EXPECT_EQ(judge(pointOf("builtin:program:ioctl:error=EIO:when=115"), {restore}, baselineRun(),
                  run).verdict,
            Verdict::kSound);
  // Also on the way out, but with no terminal in its arguments, so the modes are still checked.
  // The outcome itself would fit; the broken rule decides.
  const PointHit summary = hitOf("mmap", "mmap(NULL, 8192, PROT_READ, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = 0x1", "leaving");
  EXPECT_EQ(judge(pointOf("builtin:program:mmap:error=ENOMEM:when=15"), {summary}, baselineRun(),
                  run).cause,
            "the terminal's modes not restored");
}

}  // namespace

// The summary after the run: every kind of ending, the renames as the host names the files, the
// failure's cause, what was left, and names that could work the terminal.
#include "services/system/run_summary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Ending = RunRecord::Ending;

// Sets just the ending and the renames; the other fields keep what a fresh RunRecord holds, so a
// case that needs a failure or an interpreter line adds it afterwards.
RunRecord ended(Ending ending, std::vector<RunRecord::Rename> renamed = {}) {
  RunRecord record;
  record.ending = ending;
  record.renamed = std::move(renamed);
  return record;
}

// Builds on ended() with kReport, since a failure text belongs to a run that ended in the error
// report. A hostErrno of 0 and an empty hostPath mean the host gave no such detail, and the
// summary then drops that part of the cause line.
RunRecord failed(std::string failure, int hostErrno, std::string hostPath,
                 std::vector<RunRecord::Rename> renamed = {}) {
  RunRecord record = ended(Ending::kReport, std::move(renamed));
  record.failure = std::move(failure);
  record.hostErrno = hostErrno;
  record.hostPath = std::move(hostPath);
  return record;
}

// The files left behind are handed to runSummary beside the record, not inside it, so they have
// their own field. The expected text is the whole summary, line ends included.
struct SummaryCase {
  const char* name;
  RunRecord record;
  std::vector<std::string> left;
  std::string expected;
};

TEST(RunSummary, SaysWhatTheRunDid) {
  // The wording comes from the C library at run time, so the expected cause line matches on hosts
  // that phrase EEXIST differently.
  const std::string exists = std::strerror(EEXIST);
  RunRecord saidSomething = ended(Ending::kEnd);
  saidSomething.interpreterLines = {"File creation error"};
  const SummaryCase cases[] = {
      {"TwoRenamedInOneDirectory",
       ended(Ending::kEnd, {{"/p/cub.pln", "/p/cub.fly"}, {"/p/JET.PLN", "/p/JET.FLY"}}),
       {},
       "quortaxe: 2 files renamed in /p:\n"
       "  cub.pln -> cub.fly\n"
       "  JET.PLN -> JET.FLY\n"},
      {"OneRenamedAtTheRoot", ended(Ending::kEnd, {{"/cub.pln", "/cub.fly"}}), {},
       "quortaxe: 1 file renamed in /:\n"
       "  cub.pln -> cub.fly\n"},
      {"InTwoDirectoriesByWholePaths",
       ended(Ending::kEnd, {{"/p/a.pln", "/p/a.fly"}, {"/q/b.pln", "/q/b.fly"}}), {},
       "quortaxe: 2 files renamed:\n"
       "  /p/a.pln -> /p/a.fly\n"
       "  /q/b.pln -> /q/b.fly\n"},
      {"NothingMarked", ended(Ending::kEnd), {},
       "quortaxe: nothing was marked; no file was renamed\n"},
      {"FailedAfterOneRename",
       failed("File already exists", EEXIST, "/p/JET.FLY", {{"/p/cub.pln", "/p/cub.fly"}}),
       {"/p/jet.pln", "/p/mig.pln"},
       "quortaxe: the run failed: File already exists\n"
       "quortaxe: the cause: /p/JET.FLY: " + exists + "\n"
       "quortaxe: 1 file renamed before the failure in /p:\n"
       "  cub.pln -> cub.fly\n"
       "quortaxe: 2 marked files left as they were in /p:\n"
       "  jet.pln\n"
       "  mig.pln\n"},
      {"FailedWithoutAHostCause", failed("Input past end of file", 0, ""), {},
       "quortaxe: the run failed: Input past end of file\n"
       "quortaxe: no file was renamed\n"},
      {"FailedWithAPathOnly", failed("Path not found", 0, "/p/NOPE"), {},
       "quortaxe: the run failed: Path not found\n"
       "quortaxe: the cause: /p/NOPE\n"
       "quortaxe: no file was renamed\n"},
      {"StoppedAtThePrompt", ended(Ending::kUserStop), {},
       "quortaxe: stopped at the prompt\n"
       "quortaxe: no file was renamed\n"},
      {"TerminalGoneInTheList", ended(Ending::kNone), {"/p/cub.pln"},
       "quortaxe: the terminal went away\n"
       "quortaxe: no file was renamed\n"
       "quortaxe: 1 marked file left as it was in /p:\n"
       "  cub.pln\n"},
      {"TheInterpreterSpoke", saidSomething, {},
       "quortaxe: the built-in interpreter said: File creation error\n"
       "quortaxe: nothing was marked; no file was renamed\n"},
      {"NamesCannotWorkTheTerminal",
       ended(Ending::kEnd, {{"/p\x1b[2J/a\x07.pln", "/p\x1b[2J/a\x07.fly"}}), {},
       "quortaxe: 1 file renamed in /p?[2J:\n"
       "  a?.pln -> a?.fly\n"},
      {"NorCanEightBitControls",
       ended(Ending::kEnd, {{"/c1\x9b" "6n/\xc2\x9b" "2J/a.pln", "/c1\x9b" "6n/\xc2\x9b" "2J/a.fly"}}),
       {},
       "quortaxe: 1 file renamed in /c1?6n/?2J:\n"
       "  a.pln -> a.fly\n"},
  };
  // Whole texts are compared, so the order of the lines counts too: failure, cause, renames, files
  // left. In the last case the lone byte 9B becomes one question mark, and so does the two-byte
  // pair C2 9B, which gives /c1?6n/?2J; a filter working byte by byte would get the second one
  // wrong.
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(runSummary(c.record, c.left), c.expected) << c.name;
  }
}

}  // namespace

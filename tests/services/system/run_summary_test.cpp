// The summary after the run: every kind of ending, the renames as the host names the files, the
// failure's cause, what was left, and names that could work the terminal.
#include "services/system/run_summary.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using Ending = RunRecord::Ending;

RunRecord ended(Ending ending, std::vector<RunRecord::Rename> renamed = {}) {
  RunRecord record;
  record.ending = ending;
  record.renamed = std::move(renamed);
  return record;
}

RunRecord failed(std::string failure, int hostErrno, std::string hostPath,
                 std::vector<RunRecord::Rename> renamed = {}) {
  RunRecord record = ended(Ending::kReport, std::move(renamed));
  record.failure = std::move(failure);
  record.hostErrno = hostErrno;
  record.hostPath = std::move(hostPath);
  return record;
}

struct SummaryCase {
  const char* name;
  RunRecord record;
  std::vector<std::string> left;
  std::string expected;
};

TEST(RunSummary, SaysWhatTheRunDid) {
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
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(runSummary(c.record, c.left), c.expected) << c.name;
  }
}

// --- taking the renames back ----------------------------------------------------------

TEST(UndoLines, NoneWithoutARename) {
  EXPECT_EQ(undoLines(ended(Ending::kEnd), "/home/me"), "");
  EXPECT_EQ(undoLines(failed("Path not found", 0, "/p/NOPE"), "/home/me"), "");
}

TEST(UndoLines, AHeadingThenOneLinePerRenameWithAbsolutePaths) {
  const std::string lines =
      undoLines(ended(Ending::kEnd, {{"planes/CUB.PLN", "planes/CUB.FLY"},
                                     {"/p/JET.PLN", "/p/JET.FLY"}}),
                "/home/me");
  EXPECT_TRUE(
      lines.starts_with("# quortaxe: to take the renames back, paste these lines into a shell:\n"))
      << lines;
  EXPECT_NE(lines.find("mv -n -- '/home/me/planes/CUB.FLY' '/home/me/planes/CUB.PLN'"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("mv -n -- '/p/JET.FLY' '/p/JET.PLN'"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
}

TEST(UndoLines, ANameATerminalCannotShowIsToldInWords) {
  const std::string lines =
      undoLines(ended(Ending::kEnd, {{"/p/a\x1b[2J.pln", "/p/a\x1b[2J.fly"}}), "/");
  EXPECT_EQ(lines,
            "quortaxe: take back by hand (the name holds a character a terminal cannot show): "
            "/p/a?[2J.fly -> /p/a?[2J.pln\n");
}

// Each undo line run by a real shell, in a directory where the renames were made.
class UndoLinesInAShell : public ::testing::TestWithParam<const char*> {
 protected:
  // Makes `dosName`.fly stand where `dosName`.pln stood, as a rename did, and returns the rename.
  RunRecord::Rename renamed(const std::string& base) {
    dir_.write("my 'planes'/" + base + ".FLY", base);
    const std::string folder = (dir_.path() / "my 'planes'").string();
    return {folder + "/" + base + ".PLN", folder + "/" + base + ".FLY"};
  }
  // Runs `lines` in the shell; its standard error.
  std::string run(const std::string& lines) {
    const std::filesystem::path script = dir_.path() / "undo.sh";
    std::ofstream(script) << lines;
    const std::filesystem::path errors = dir_.path() / "errors.txt";
    const std::string command = std::string(GetParam()) + " '" + script.string() + "' 2> '" +
                                errors.string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
    std::ifstream in(errors);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> planes() { return dir_.list("my 'planes'"); }

  TemporaryDirectory dir_;
};

TEST_P(UndoLinesInAShell, EveryNameComesBackAsItWas) {
  RunRecord record = ended(Ending::kEnd);
  for (const char* base : {"O'HARE", "CASH$", "A&B", "CUB", "-DASH", "X`PWD`", "~TILDE"}) {
    record.renamed.push_back(renamed(base));
  }
  EXPECT_EQ(run(undoLines(record, "/")), "");
  EXPECT_EQ(planes(), (std::vector<std::string>{"-DASH.PLN", "A&B.PLN", "CASH$.PLN", "CUB.PLN",
                                                "O'HARE.PLN", "X`PWD`.PLN", "~TILDE.PLN"}));
}

TEST_P(UndoLinesInAShell, AFileThatTookTheOldNameIsLeftAloneAndSaidSo) {
  RunRecord record = ended(Ending::kEnd, {renamed("CUB"), renamed("JET"), renamed("MIG")});
  dir_.write("my 'planes'/CUB.PLN", "made meanwhile");
  dir_.write("my 'planes'/jet.pln", "a case twin");
  const std::string errors = run(undoLines(record, "/"));
  EXPECT_EQ(planes(), (std::vector<std::string>{"CUB.FLY", "CUB.PLN", "JET.FLY", "MIG.PLN",
                                                "jet.pln"}));
  EXPECT_EQ(dir_.read("my 'planes'/CUB.PLN"), "made meanwhile");
  EXPECT_NE(errors.find("not taken back"), std::string::npos) << errors;
  EXPECT_NE(errors.find("CUB.PLN"), std::string::npos) << errors;
  EXPECT_NE(errors.find("jet.pln"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Shells, UndoLinesInAShell, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(5);
                         });

}  // namespace

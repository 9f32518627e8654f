// Every failure a run can end in comes with its cause for the summary after the run: the
// program's words for why (a command line too long, an interpreter that wrote nothing, a
// current directory that was removed ...), and the host's errno beside them where there is one.
// Whole runs in-process, each in a temporary directory of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/system/run_summary.h"
#include "tests/support/program_run.h"
#include "tests/support/report_message.h"

namespace {

namespace fs = std::filesystem;

// A run that fails: what the directory holds first, what is typed and pressed, the report it
// ends in, and its cause ("{dir}" stands for the current directory).
struct FailureCase {
  const char* name;
  std::function<void(const TemporaryDirectory&)> prepare;
  std::string interpreter;  // the COMSPEC script's body; empty: the built-in interpreter
  std::string answer;
  std::vector<std::string> keys;  // after the answer
  std::string report;
  std::string cause;
  int hostErrno;
  bool currentDirectoryRemoved = false;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

std::string inDirectory(std::string text, const std::string& dir) {
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, dir);
    at += dir.size();
  }
  return text;
}

void nothing(const TemporaryDirectory&) {}

class FailureCause : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureCause, IsKeptForTheSummaryAndSaidThere) {
  const FailureCase& c = GetParam();
  TemporaryDirectory dir;
  const std::string here = fs::canonical(dir.path()).string();
  c.prepare(dir);
  std::vector<std::string> environment;
  if (!c.interpreter.empty()) {
    dir.write("write.sh", "#!/bin/sh\n" + c.interpreter);
    fs::permissions(dir.path() / "write.sh", fs::perms::owner_all);
    environment = {"COMSPEC=" + inDirectory(c.interpreter == "missing" ? "{dir}/missing.sh"
                                                                       : "{dir}/write.sh",
                                            here)};
  }
  if (c.currentDirectoryRemoved) {
    fs::create_directory(dir.path() / "gone");
    fs::current_path(dir.path() / "gone");
    fs::remove(dir.path() / "gone");
  }
  ScriptedTerminal terminal;
  terminal.queueText(c.answer + keys::kEnter);
  for (const std::string& key : c.keys) terminal.queueKey(key);
  const ProgramRun run = runProgram(terminal, environment, true);
  fs::current_path(dir.path());

  EXPECT_EQ(reportMessageIn(run.output), c.report) << run.output;
  EXPECT_EQ(run.record.ending, RunRecord::Ending::kReport);
  EXPECT_EQ(run.record.failure, c.report);
  const std::string cause = inDirectory(c.cause, here);
  EXPECT_EQ(run.record.cause, cause);
  EXPECT_EQ(run.record.hostErrno, c.hostErrno);
  const std::string line = "quortaxe: the cause: " + cause +
                           (c.hostErrno != 0 ? ": " + std::string(std::strerror(c.hostErrno)) : "") +
                           "\n";
  EXPECT_NE(runSummary(run.record, {}).find(line), std::string::npos)
      << runSummary(run.record, {});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailureCause,
    ::testing::Values(
        // "dir " + 115 + "*.pln > planes.pck" is 137 characters; 22 are the command's own.
        FailureCase{"CommandLineTooLong", nothing, "", "C:\\" + std::string(111, 'A'), {},
                    "Illegal function call",
                    "the directory's name is 115 characters with the backslash at its end; at "
                    "most 102 fit in the command (124 characters at most)",
                    0},
        FailureCase{"CommandLineOneTooLongBackslashTyped", nothing, "",
                    std::string(102, 'A') + "\\", {}, "Illegal function call",
                    "the directory's name is 103 characters with the backslash at its end; at "
                    "most 102 fit in the command (124 characters at most)",
                    0},
        FailureCase{"InterpreterCannotStart", nothing, "missing", "PLANES", {},
                    "Illegal function call",
                    "the command interpreter {dir}/missing.sh cannot be started", ENOENT},
        FailureCase{"InterpreterWroteNothing", nothing, "true\n", "PLANES", {}, "File not found",
                    "the command interpreter {dir}/write.sh wrote nothing: there is no "
                    "{dir}/planes.pck",
                    0},
        FailureCase{"InterpreterLeftTheOldListing",
                    [](const TemporaryDirectory& dir) { dir.write("planes.pck", "old\r\n"); },
                    "true\n", "PLANES", {}, "File not found",
                    "the command interpreter {dir}/write.sh wrote nothing: {dir}/planes.pck is "
                    "the file from before it ran",
                    0},
        FailureCase{"EmptyListing", nothing, ": > planes.pck\n", "PLANES", {},
                    "Input past end of file", "{dir}/planes.pck holds no line: the listing is empty",
                    0},
        FailureCase{"LineTooLong", nothing,
                    "printf '%070000d' 0 > planes.pck\n", "PLANES", {},
                    "Out of string space",
                    "line 1 of {dir}/planes.pck is longer than 65536 characters, the most a line "
                    "may hold",
                    0},
        FailureCase{"CurrentDirectoryRemoved", nothing, "", "PLANES", {}, "Path not found",
                    "the current directory was removed", ENOENT, true},
        FailureCase{"NameNoDosNameHolds",
                    [](const TemporaryDirectory& dir) { dir.write("A+B/CUB.PLN", "cub"); }, "",
                    "A+B", {"+", keys::kEsc}, "Bad file name",
                    "the name A+B\\CUB     .pln holds '+', which a DOS name cannot hold", 0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace

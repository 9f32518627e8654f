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

// Base of the record builders: failed() and listedRun() both start from it. Fields it doesn't set
// keep the values RunRecord starts with, and the expected texts count on those defaults. With no
// renames given and kEnd, the summary says that nothing was marked.
RunRecord ended(Ending ending, std::vector<RunRecord::Rename> renamed = {}) {
  RunRecord record;
  record.ending = ending;
  record.renamed = std::move(renamed);
  return record;
}

// A run that ended in an error report, so the ending is fixed at kReport. An errno of 0 with an
// empty path means the host gave no cause: FailedWithoutAHostCause then expects no line about the
// cause at all.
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
  // The marked files that were not renamed, as whole paths. They go to runSummary() beside the
  // record and aren't part of it.
  std::vector<std::string> left;
  std::string expected;
};

TEST(RunSummary, SaysWhatTheRunDid) {
  // Taken from the C library at run time, so the expected text holds whatever its wording is. It
  // is copied into a string because a later strerror call may overwrite the buffer.
  const std::string exists = std::strerror(EEXIST);
  RunRecord saidSomething = ended(Ending::kEnd);
  saidSomething.interpreterLines = {"File creation error"};
  RunRecord leftATemporaryFile = ended(Ending::kEnd);
  // The path and the errno belong together: the summary prints the path first and the errno's text
  // in parentheses after it.
  leftATemporaryFile.temporaryLeft = "/p/.quortaxe-41-0.tmp";
  leftATemporaryFile.temporaryLeftErrno = EIO;
  RunRecord saidControls = ended(Ending::kEnd);
  // The literal is split before "6n" because a hex escape takes in all the hex digits that follow
  // it, so \x9b6 would be read as one number. ESC, BEL and the byte 0x9b each turn into one
  // question mark, and the printable rest stays: "\x1b[2J\x9b6n" is shown as "?[2J?6n".
  saidControls.interpreterLines = {"Bad \x1b]0;owned\x07 command \x1b[2J\x9b" "6n"};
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
      {"FailedWithWordsForTheCause",
       [] {
         // Neither errno nor path is set, so the line about the cause consists of these words
         // alone.
         RunRecord record = failed("Illegal function call", 0, "");
         record.cause = "the directory's name is 115 characters; at most 102 fit";
         return record;
       }(),
       {},
       "quortaxe: the run failed: Illegal function call\n"
       "quortaxe: the cause: the directory's name is 115 characters; at most 102 fit\n"
       "quortaxe: no file was renamed\n"},
      {"FailedWithWordsAndTheHostsReason",
       [] {
         // With an errno beside the words, the host's text for it follows them after a colon. The
         // path is empty, so nothing else joins the line.
         RunRecord record = failed("Path not found", ENOENT, "");
         record.cause = "the current directory was removed";
         return record;
       }(),
       {},
       "quortaxe: the run failed: Path not found\n"
       "quortaxe: the cause: the current directory was removed: " +
           std::string(std::strerror(ENOENT)) + "\n"
       "quortaxe: no file was renamed\n"},
      // The words name the place themselves: the path is not said twice.
      {"FailedWithWordsAndAPath",
       [] {
         // Here the path is set as well as the words. A summary that added hostPath to the words
         // would print /p/planes.pck twice, and the comparison below would fail.
         RunRecord record = failed("File not found", 0, "/p/planes.pck");
         record.cause = "the command interpreter /bin/x wrote nothing: there is no /p/planes.pck";
         return record;
       }(),
       {},
       "quortaxe: the run failed: File not found\n"
       "quortaxe: the cause: the command interpreter /bin/x wrote nothing: there is no "
       "/p/planes.pck\n"
       "quortaxe: no file was renamed\n"},
      {"WordsCannotWorkTheTerminal",
       [] {
         // Only the ESC byte is replaced in the words; the "[2J" after it is plain text without it
         // and is kept.
         RunRecord record = failed("Bad file name", 0, "");
         record.cause = "the name A\x1b[2J holds a control character";
         return record;
       }(),
       {},
       "quortaxe: the run failed: Bad file name\n"
       "quortaxe: the cause: the name A?[2J holds a control character\n"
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
      {"ATemporaryFileThatStays", leftATemporaryFile, {},
       "quortaxe: a temporary file of the listing's could not be removed and stays: "
       "/p/.quortaxe-41-0.tmp (" + std::string(std::strerror(EIO)) + "); it may be removed\n"
       "quortaxe: nothing was marked; no file was renamed\n"},
      {"NorCanTheInterpretersWords", saidControls, {},
       "quortaxe: the built-in interpreter said: Bad ?]0;owned? command ?[2J?6n\n"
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
    // The whole text is compared, so the order of its parts is tested along with the wording: the
    // failure, its cause, the renames, then the files left as they were.
    EXPECT_EQ(runSummary(c.record, c.left), c.expected) << c.name;
  }
}

// --- what the list does not show ------------------------------------------------------

using State = ListedDirectory::State;

// A record of a run that read its listing: `entries` in the list, the directory as found.
RunRecord listedRun(int entries, std::optional<ListedDirectory> listed, uint64_t past = 0,
                    std::string firstPast = "") {
  // The ending is kEnd without a rename, so each expected text in the test below closes with
  // kNothingMarked; the lines about the listing come before it.
  RunRecord record = ended(Ending::kEnd);
  // Filled by position, so a change in the order of the list's members must be followed here. The
  // 101 comes back in the texts as "past the 101st".
  record.list = {true, entries, 101, past, std::move(firstPast)};
  record.listed = std::move(listed);
  return record;
}

ListedDirectory directory(State state, std::string path, bool builtIn,
                          std::vector<std::pair<std::string, std::string>> leftOut = {}) {
  ListedDirectory listed;
  listed.state = state;
  listed.path = std::move(path);
  listed.builtIn = builtIn;
  // The reason is handed over as a callable, not as text. It refers into the parameter leftOut, so
  // it may be called only until directory() returns. The names are noted in the order given; the
  // sorting seen in the expected texts is not done here.
  for (const auto& [name, reason] : leftOut) listed.leftOut.note(name, [&] { return reason; });
  return listed;
}

// A std::string rather than a character array, so that a literal can be joined to it with + in the
// tables below.
const std::string kNothingMarked = "quortaxe: nothing was marked; no file was renamed\n";

// With no entries, the summary gives a reason that follows from the directory's state, and for one
// that is there also from who read it: the built-in dir or the command interpreter. Files left out
// and entries past the bound are told separately, even when the list holds entries.
TEST(RunSummary, SaysWhatTheListDoesNotShow) {
  std::vector<std::pair<std::string, std::string>> seven;
  // Given out of order on purpose. Sorted they run .e, a b, b c, c d, d e, f, g: the summary names
  // the first five and counts the other two, f.pln and g.pln, as "and 2 more".
  for (const char* name :
       {"g.pln", "a b.pln", "f.pln", ".e.pln", "d e.pln", "c d.pln", "b c.pln"}) {
    // Each reason holds its own name, so a reason that came apart from its file in the sorting
    // would show.
    seven.emplace_back(name, "why " + std::string(name));
  }
  // The same record as in the case Missing except for the read flag, so the silence expected of it
  // can come from that flag alone.
  RunRecord notRead = listedRun(0, directory(State::kMissing, "/p/NOPE", true));
  notRead.list.read = false;
  const SummaryCase cases[] = {
      {"Missing", listedRun(0, directory(State::kMissing, "/p/NOPE", true)), {},
       "quortaxe: nothing was listed: /p/NOPE does not exist\n" + kNothingMarked},
      {"NotADirectory", listedRun(0, directory(State::kNotADirectory, "/p/afile", true)), {},
       "quortaxe: nothing was listed: /p/afile is not a directory\n" + kNothingMarked},
      {"NoPlaneFiles", listedRun(0, directory(State::kThere, "/p/empty", true)), {},
       "quortaxe: nothing was listed: /p/empty holds no .pln files\n" + kNothingMarked},
      {"OnlyFilesItCannotShow",
       listedRun(0, directory(State::kThere, "/p/odd", true,
                              {{"Cessna172.pln", "not a DOS 8.3 name: too long"}})),
       {},
       "quortaxe: nothing was listed: /p/odd holds no .pln files the list can show\n"
       "quortaxe: 1 .pln file left out of the list in /p/odd:\n"
       "  Cessna172.pln: not a DOS 8.3 name: too long\n" + kNothingMarked},
      {"InterpretersEmptyListing", listedRun(0, directory(State::kThere, "/p/planes", false)), {},
       "quortaxe: nothing was listed: the command interpreter listed no file in /p/planes\n" +
           kNothingMarked},
      {"InterpreterAndAMissingDirectory",
       listedRun(0, directory(State::kMissing, "/p/NOPE", false)), {},
       "quortaxe: nothing was listed: /p/NOPE does not exist\n" + kNothingMarked},
      // A directory that may not be read is not said here.
      {"Unreachable", listedRun(0, directory(State::kUnreachable, "/p/secret", true)), {},
       kNothingMarked},
      {"ListedAndLeftOutFiveNamedTwoCounted",
       listedRun(3, directory(State::kThere, "/p/planes", true, seven)), {},
       "quortaxe: 7 .pln files left out of the list in /p/planes:\n"
       "  .e.pln: why .e.pln\n"
       "  a b.pln: why a b.pln\n"
       "  b c.pln: why b c.pln\n"
       "  c d.pln: why c d.pln\n"
       "  d e.pln: why d e.pln\n"
       "  and 2 more\n" + kNothingMarked},
      {"OnePast", listedRun(101, directory(State::kThere, "/p", true), 1, "/p/P101.PLN"), {},
       "quortaxe: 1 entry past the 101st was left out of the list: /p/P101.PLN\n" +
           kNothingMarked},
      {"NineteenPast", listedRun(101, directory(State::kThere, "/p", false), 19, "/p/P101.PLN"),
       {},
       "quortaxe: 19 entries past the 101st were left out of the list, the first of them "
       "/p/P101.PLN\n" + kNothingMarked},
      {"NamesCannotWorkTheTerminal",
       listedRun(0, directory(State::kThere, "/p\x1b[2J", true, {{"a\x07.pln", "why"}})), {},
       "quortaxe: nothing was listed: /p?[2J holds no .pln files the list can show\n"
       "quortaxe: 1 .pln file left out of the list in /p?[2J:\n"
       "  a?.pln: why\n" + kNothingMarked},
      // The run ended before its listing was read: nothing is said of it.
      {"ListingNotRead", notRead, {}, kNothingMarked},
      {"NoDirCommand", listedRun(0, std::nullopt), {}, kNothingMarked},
  };
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(runSummary(c.record, c.left), c.expected) << c.name;
  }
}

// --- taking the renames back ----------------------------------------------------------

TEST(UndoLines, NoneWithoutARename) {
  // Without a rename the text is wholly empty, heading included, whether the run ended well or
  // failed.
  EXPECT_EQ(undoLines(ended(Ending::kEnd), "/home/me"), "");
  EXPECT_EQ(undoLines(failed("Path not found", 0, "/p/NOPE"), "/home/me"), "");
}

TEST(UndoLines, AHeadingThenOneLinePerRenameWithAbsolutePaths) {
  // One rename by a relative path and one by an absolute path: the second argument is the
  // directory that relative paths start from, so planes/ becomes /home/me/planes while /p stays as
  // it is.
  const std::string lines =
      undoLines(ended(Ending::kEnd, {{"planes/CUB.PLN", "planes/CUB.FLY"},
                                     {"/p/JET.PLN", "/p/JET.FLY"}}),
                "/home/me");
  // The heading begins with a hash sign, so a shell takes it for a comment when it is pasted along
  // with the rest.
  EXPECT_TRUE(
      lines.starts_with("# quortaxe: to take the renames back, paste these lines into a shell:\n"))
      << lines;
  // In the line, d is the directory, f the name the file has now and p the name it had before. The
  // parentheses run it in a subshell, so these variables don't stay behind in the user's shell.
  EXPECT_NE(lines.find("( d='/home/me/planes' f='CUB.FLY' p='CUB.PLN'; "), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("( d='/p' f='JET.FLY' p='JET.PLN'; "), std::string::npos) << lines;
  // With -n, mv does not overwrite a file that already has the old name, and the double quotes
  // keep a name with blanks in one piece.
  EXPECT_NE(lines.find("mv -n -- \"$d/$f\" \"$d/$p\""), std::string::npos) << lines;
  // Three line ends: the heading and one for each of the two renames. An undo line broken in two
  // would raise the count.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
}

TEST(UndoLines, ANameATerminalCannotShowIsToldInWords) {
  const std::string lines =
      undoLines(ended(Ending::kEnd, {{"/p/a\x1b[2J.pln", "/p/a\x1b[2J.fly"}}), "/");
  // No heading is expected either, since there is no line to paste. Both names are shown with a
  // question mark for the ESC byte, the present name first and the one to go back to second.
  EXPECT_EQ(lines,
            "quortaxe: take back by hand (the name holds a character a terminal cannot show): "
            "/p/a?[2J.fly -> /p/a?[2J.pln\n");
}

// Each undo line run by a real shell, in a directory where the renames were made.
class UndoLinesInAShell : public ::testing::TestWithParam<const char*> {
 protected:
  // Makes `dosName`.fly stand where `dosName`.pln stood, as a rename did, and returns the rename.
  RunRecord::Rename renamed(const std::string& base) {
    // Only the .FLY file is made, as the directory stands after a rename. The folder's name holds
    // a blank and apostrophes, so each undo line has to quote its directory correctly, whatever
    // the file is called.
    dir_.write("my 'planes'/" + base + ".FLY", base);
    const std::string folder = (dir_.path() / "my 'planes'").string();
    return {folder + "/" + base + ".PLN", folder + "/" + base + ".FLY"};
  }
  // Runs `lines` in the shell; its standard error.
  std::string run(const std::string& lines) {
    const std::filesystem::path script = dir_.path() / "undo.sh";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // completely written before the shell reads it.
    std::ofstream(script) << lines;
    const std::filesystem::path errors = dir_.path() / "errors.txt";
    // The outer command quotes its paths with plain apostrophes. That works because the script and
    // the error file lie beside the folder "my 'planes'" and not in it; the path of the temporary
    // directory must not hold an apostrophe.
    const std::string command = std::string(GetParam()) + " '" + script.string() + "' 2> '" +
                                errors.string() + "'";
    const int status = std::system(command.c_str());
    // This asks only that the command ended by itself and not by a signal. The exit code isn't
    // looked at: the tests judge by the error text and by the files.
    EXPECT_TRUE(WIFEXITED(status)) << command;
    std::ifstream in(errors);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The tests compare this with lists in byte order, where capitals come before small letters:
  // MIG.PLN stands before jet.pln.
  std::vector<std::string> planes() { return dir_.list("my 'planes'"); }

  TemporaryDirectory dir_;
};

TEST_P(UndoLinesInAShell, EveryNameComesBackAsItWas) {
  RunRecord record = ended(Ending::kEnd);
  // Each name but CUB holds something a shell treats specially when it is not quoted: an
  // apostrophe, a dollar sign, an ampersand, backquotes that would run a command, a leading dash
  // or a tilde.
  for (const char* base : {"O'HARE", "CASH$", "A&B", "CUB", "-DASH", "X`PWD`", "~TILDE"}) {
    record.renamed.push_back(renamed(base));
  }
  // Empty error output means that the shell had no complaint and that no line reported a file it
  // could not take back.
  EXPECT_EQ(run(undoLines(record, "/")), "");
  EXPECT_EQ(planes(), (std::vector<std::string>{"-DASH.PLN", "A&B.PLN", "CASH$.PLN", "CUB.PLN",
                                                "O'HARE.PLN", "X`PWD`.PLN", "~TILDE.PLN"}));
}

TEST_P(UndoLinesInAShell, AFileThatTookTheOldNameIsLeftAloneAndSaidSo) {
  RunRecord record = ended(Ending::kEnd, {renamed("CUB"), renamed("JET"), renamed("MIG")});
  dir_.write("my 'planes'/CUB.PLN", "made meanwhile");
  // The host sees jet.pln and JET.PLN as two files, so mv -n alone would not stop here. The undo
  // line has to look for the old name in other letter cases by itself.
  dir_.write("my 'planes'/jet.pln", "a case twin");
  const std::string errors = run(undoLines(record, "/"));
  // CUB and JET keep their .FLY names because the old ones are taken. MIG, which comes last, is
  // taken back, so a line that gives up does not stop the next.
  EXPECT_EQ(planes(), (std::vector<std::string>{"CUB.FLY", "CUB.PLN", "JET.FLY", "MIG.PLN",
                                                "jet.pln"}));
  EXPECT_EQ(dir_.read("my 'planes'/CUB.PLN"), "made meanwhile");
  EXPECT_NE(errors.find("not taken back"), std::string::npos) << errors;
  EXPECT_NE(errors.find("CUB.PLN"), std::string::npos) << errors;
  EXPECT_NE(errors.find("jet.pln"), std::string::npos) << errors;
}

// The user's shell options change nothing: no pattern of the shell's is used (noglob, nullglob,
// failglob), no variable is read unset, and no line fails, so that under `set -e` the lines
// after one that cannot undo still run.
TEST_P(UndoLinesInAShell, TheShellsOptionsChangeNothing) {
  // shopt exists in bash only. In a plain sh it could be an unknown command, and under the set -e
  // before it that would end the script before the first undo line.
  const std::string bash = std::string(GetParam()) == "/bin/bash"
                               ? "shopt -s nullglob failglob nocaseglob\n"
                               : "";
  RunRecord record = ended(Ending::kEnd, {renamed("CUB"), renamed("JET"), renamed("MIG")});
  dir_.write("my 'planes'/cub.pln", "a case twin");
  std::filesystem::remove(dir_.path() / "my 'planes'" / "JET.FLY");
  // A directory now stands where the renamed file was. mv would move it to the old name without
  // complaint, so the undo line has to check what it finds there.
  std::filesystem::create_directory(dir_.path() / "my 'planes'" / "JET.FLY");
  // The options come first so that they hold for all the undo lines: -e ends the script at a
  // failing command, -f turns off file name patterns and -u makes reading an unset variable an
  // error. MIG is the last of the three, so MIG.PLN in the list shows that the script got past CUB
  // and JET.
  const std::string errors = run("set -efu\n" + bash + undoLines(record, "/"));
  EXPECT_EQ(planes(), (std::vector<std::string>{"CUB.FLY", "JET.FLY", "MIG.PLN", "cub.pln"}));
  EXPECT_NE(errors.find("cub.pln is there"), std::string::npos) << errors;
  EXPECT_NE(errors.find("JET.FLY is a directory now"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Shells, UndoLinesInAShell, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Cuts off the five characters of "/bin/", which leaves "sh" and
                           // "bash": the name of a test instance may not hold a slash.
                           return std::string(info.param).substr(5);
                         });

}  // namespace

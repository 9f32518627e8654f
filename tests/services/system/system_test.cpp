// The system operations as the program's logic calls them: the command interpreter, the
// listing file, renaming by DOS names, and the ways a run ends.
#include "services/system.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "services/console.h"
#include "services/process/program_end.h"
#include "tests/support/program_run.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/unprivileged.h"
#include "tests/support/dos_error_of.h"
#include "tests/support/whole_second_file_system.h"

namespace {

namespace fs = std::filesystem;
using enum ErrorNumber;

// What a test needs around a System: the scripted terminal, the console on it, and what went
// into standard output when that is redirected.
struct Rig {
  // With outputIsConsole false, standard output counts as redirected and its bytes are collected
  // in output. The environment is a list of NAME=value texts; left empty it has no COMSPEC, so the
  // built-in interpreter answers. The callback holds this, so a Rig must stay where it was made.
  explicit Rig(bool outputIsConsole = true, std::vector<std::string> environment = {})
      : streams{true, outputIsConsole, [this](std::string_view bytes) { output.append(bytes); }},
        console(terminal, streams),
        system(console, streams, std::move(environment)) {}

  // Members are built in the order of declaration. The console is made from the terminal and the
  // streams, and the system from the console and the streams, so each must stand after what it is
  // made from.
  ScriptedTerminal terminal;
  std::string output;
  HostStreams streams;
  Console console;
  System system;
};


// Runs `sequence` through System::run; the run must end, and the farewell comes back.
std::string endOf(Rig& rig, const std::function<void()>& sequence) {
  // The end of a run arrives as a ProgramEnd exception, also when the sequence simply comes back.
  // The farewell is the text to be shown again after the screen is gone, and it is empty if there
  // is none. A normal return from run() fails the test.
  try {
    rig.system.run(sequence);
  } catch (const ProgramEnd& end) {
    return end.farewell;
  }
  ADD_FAILURE() << "run returned without ending the program";
  return {};
}

std::optional<int> rowHolding(const ScreenModel& screen, const std::string& text) {
  // Screen rows count from 1, and kScreenRows is the last one. The search goes from the top, so of
  // several rows that hold the text the uppermost is given.
  for (int row = 1; row <= kScreenRows; ++row) {
    if (rowText(screen, row).find(text) != std::string::npos) return row;
  }
  return std::nullopt;
}

// Counts the entries of /proc/self/fd. The descriptor that the iterator itself has open is counted
// too, the same in each call, so a result means something only when compared with another one.
int openDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                        fs::directory_iterator()));
}

// The first group is the error's message. The tests use regex_match, which wants the whole line to
// fit, so line ends have to be cut off before.
const std::regex kReportLine("(.+) in module QUORTAXE at address [0-9A-F]{4}:[0-9A-F]{4}");

// --- runCommand -------------------------------------------------------------------------

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes its first two arguments to args.txt, each followed by a bar, because
    // printf uses its format again for each argument. The command "format c:" would give
    // "/C|format c:|". The file's name is relative, so it appears in the directory the interpreter
    // is started in, and the tests look for it in dir_.
    dir_.write("record.sh", "#!/bin/sh\nprintf '%s|' \"$1\" \"$2\" > args.txt\n");
    // A file just written isn't executable; without this the interpreter could not be started.
    fs::permissions(dir_.path() / "record.sh", fs::perms::owner_all);
    comspec_ = "COMSPEC=" + (dir_.path() / "record.sh").string();
  }
  TemporaryDirectory dir_;
  std::string comspec_;
};

TEST_F(RunCommandTest, ALineOver124CharactersRunsNothing) {
  Rig rig(true, {comspec_});
  // One character over the bound is refused before anything happens: no script runs, and the
  // terminal isn't handed over.
  EXPECT_EQ(dosErrorOf([&] { rig.system.runCommand(std::string(125, 'x')); }),
            kIllegalFunctionCall);
  EXPECT_FALSE(dir_.exists("args.txt"));
  EXPECT_EQ(rig.terminal.suspends(), 0);

  // Exactly 124 characters still run, and they reach the interpreter whole, as one argument after
  // /C.
  rig.system.runCommand(std::string(124, 'x'));
  EXPECT_EQ(dir_.read("args.txt"), "/C|" + std::string(124, 'x') + "|");
}

TEST_F(RunCommandTest, ComspecRunsOnTheTerminalHandedOverAndBack) {
  // COMSPEC stands second here, so it has to be searched for in the environment and not just taken
  // from its first entry.
  Rig rig(true, {"PATH=/usr/bin:/bin", comspec_});
  rig.system.runCommand("dir C:\\PLANES\\*.pln > planes.pck");
  // The redirection is passed on as part of the text. Carrying it out is the interpreter's task,
  // and this script doesn't do it.
  EXPECT_EQ(dir_.read("args.txt"), "/C|dir C:\\PLANES\\*.pln > planes.pck|");
  EXPECT_EQ(rig.terminal.suspends(), 1);
  EXPECT_EQ(rig.terminal.resumes(), 1);
  EXPECT_FALSE(rig.terminal.suspended());
  EXPECT_FALSE(dir_.exists("planes.pck")) << "the fixture wrote no listing, nor did anyone else";
}

TEST_F(RunCommandTest, AComspecThatCannotStartIs5AndTheTerminalComesBack) {
  Rig rig(true, {"COMSPEC=" + (dir_.path() / "missing").string()});
  EXPECT_EQ(dosErrorOf([&] { rig.system.runCommand("dir *.pln > planes.pck"); }),
            kIllegalFunctionCall);
  EXPECT_FALSE(rig.terminal.suspended());
  // Whether or not the terminal was given away before the start failed, each hand-over must be
  // matched by a return.
  EXPECT_EQ(rig.terminal.suspends(), rig.terminal.resumes());
}

TEST_F(RunCommandTest, WithoutComspecTheBuiltInInterpreterAnswers) {
  // The variable's name counts in capitals only: this one in small letters is passed over, and the
  // path it gives is not tried.
  Rig rig(true, {"comspec=/not/this/one"});
  dir_.write("F16.PLN", "x");
  rig.system.runCommand("dir *.pln > planes.pck");
  // The listing pads the base name to eight columns and puts a blank before the extension: F16,
  // five blanks to fill up, one between, then PLN.
  EXPECT_NE(dir_.read("planes.pck").find("F16      PLN"), std::string::npos);
  EXPECT_EQ(rig.terminal.suspends(), 0) << "no child process, no hand-over";

  // An unknown command raises no error. It leaves its message on the screen and the program goes
  // on.
  rig.system.runCommand("format c:");
  EXPECT_TRUE(rowHolding(rig.console.screen(), "Bad command or file name"));
}

TEST_F(RunCommandTest, ABuiltInTargetThatCannotBeWrittenEndsTheRunAfterItsLine) {
  // A directory under the target's name makes opening it for writing fail with EISDIR, even for a
  // user whom permission bits don't stop.
  fs::create_directory(dir_.path() / "folder.pck");
  Rig rig(true, {});
  const std::optional<DosError> error =
      dosErrorRaisedBy([&] { rig.system.runCommand("dir *.pln > folder.pck"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->number, kPathFileAccessError);
  EXPECT_EQ(error->hostErrno, EISDIR);
  EXPECT_NE(error->site, nullptr) << "stamped with the caller's address";
  EXPECT_TRUE(rowHolding(rig.console.screen(), "File creation error"))
      << "on the screen, above the report that follows";
}

// The directory a `dir` command named is kept for the summary after the run, as the resolver
// found it: read by the built-in dir (with what it left out), looked up for a COMSPEC one.
TEST_F(RunCommandTest, KeepsTheDirectoryTheCommandNamed) {
  using State = ListedDirectory::State;
  dir_.write("PLANES/F16.PLN", "x");
  // Its base name has nine characters, one more than a DOS name may have. The built-in dir leaves
  // it out and counts it, hence the 1 in the case BuiltIn. With COMSPEC the directory is only
  // looked up, so the count stays 0.
  dir_.write("PLANES/Cessna172.pln", "x");
  // The commands say planes in small letters, and the path kept is expected in the spelling on
  // disk.
  const std::string planes = (dir_.path() / "PLANES").string();
  struct Case {
    const char* name;
    bool comspec;
    std::string line;
    std::optional<State> state;  // nothing: no directory kept
    std::string path;
    size_t leftOut;
  };
  const Case cases[] = {
      {"BuiltIn", false, "dir planes\\*.pln > planes.pck", State::kThere, planes, 1},
      {"BuiltInMissing", false, "dir NOPE\\*.pln > planes.pck", State::kMissing,
       (dir_.path() / "NOPE").string(), 0},
      {"BuiltInUnknownCommand", false, "format c:", std::nullopt, "", 0},
      {"Comspec", true, "dir planes\\*.pln > planes.pck", State::kThere, planes, 0},
      {"ComspecMissing", true, "dir NOPE\\*.pln > planes.pck", State::kMissing,
       (dir_.path() / "NOPE").string(), 0},
      {"ComspecOtherCommand", true, "format c:", std::nullopt, "", 0},
  };
  for (const Case& c : cases) {
    Rig rig(true, c.comspec ? std::vector<std::string>{comspec_} : std::vector<std::string>{});
    // Puts a directory into the record first. The two "format c:" cases then show that a command
    // naming no directory clears the old one; without this line they would pass even if it stayed.
    rig.system.runCommand("dir planes\\*.pln > planes.pck");  // a directory from before
    rig.system.runCommand(c.line);
    const std::optional<ListedDirectory>& listed = rig.system.record().listed;
    // Once both are known to agree, the loop may read *c.state wherever a directory was kept.
    ASSERT_EQ(listed.has_value(), c.state.has_value()) << c.name;
    if (!listed) continue;
    EXPECT_EQ(listed->state, *c.state) << c.name;
    EXPECT_EQ(listed->path, c.path) << c.name;
    EXPECT_EQ(listed->builtIn, !c.comspec) << c.name;
    EXPECT_EQ(listed->leftOut.count(), c.leftOut) << c.name;
  }
}

// --- the listing file -------------------------------------------------------------------

// The listing opened is the file the command just wrote, under whichever letter case, and
// never one that was there before it ran.
TEST(OpenListing, IsTheFileTheCommandJustWroteNeverOneLeftFromBefore) {
  struct Case {
    const char* name;
    std::string interpreter;  // the script's body; empty for the built-in interpreter
    std::optional<std::string> read;  // the first line read; nothing: File not found
  };
  const Case cases[] = {
      {"ComspecWritesAnUpperCaseTwin", "printf new > PLANES.PCK\n", "new"},
      {"ComspecRewritesTheOldOne", "printf new > planes.pck\n", "new"},
      {"ComspecWritesNothing", "true\n", std::nullopt},
      {"ComspecWritesElsewhere", "echo new > other.pck\n", std::nullopt},
      {"BuiltIn", "", ""},  // the built-in listing begins with an empty line
  };
  for (const Case& c : cases) {
    TemporaryDirectory dir;
    // The old listing is there in each case, so "old" as the first line would show that the wrong
    // file was opened. In ComspecWritesNothing the file exists by name and is still expected to be
    // refused.
    dir.write("planes.pck", "old\r\n");
    std::vector<std::string> environment;
    if (!c.interpreter.empty()) {
      dir.write("write.sh", "#!/bin/sh\n" + c.interpreter);
      fs::permissions(dir.path() / "write.sh", fs::perms::owner_all);
      environment = {"COMSPEC=" + (dir.path() / "write.sh").string()};
    }
    Rig rig(true, environment);
    // Must come before openListing(), which accepts only what this command wrote and so depends on
    // how the directory stood when the command started.
    rig.system.runCommand("dir *.pln > planes.pck");
    const std::optional<DosError> error =
        dosErrorRaisedBy([&] { rig.system.openListing("planes.pck"); });
    if (!c.read) {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->number, kFileNotFound) << c.name;
      continue;
    }
    // The message reads *error although the check is that there is none. That holds because
    // googletest evaluates the streamed text only on failure, and then an error is there.
    ASSERT_FALSE(error) << c.name << ": " << errorMessage(numberOf(error->number));
    std::string line;
    rig.system.readFileLine(1, line);
    // The scripts with printf write "new" without a line end, so the case also reads a last line
    // that is closed by the end of the file.
    EXPECT_EQ(line, *c.read) << c.name;
  }
}

// An interpreter's script, and the first line read from the listing after it ran (nothing:
// File not found).
struct Interpreted {
  const char* name;
  std::string script;
  std::optional<std::string> read;
};
// googletest prints a parameter through this function, which it finds because it stands in the
// same namespace as the type. Without it a failing case would be shown as raw bytes.
void PrintTo(const Interpreted& c, std::ostream* out) { *out << c.name; }

class OpenListingOnWholeSecondStamps : public ::testing::TestWithParam<Interpreted> {};

// Where files are stamped in whole seconds, an interpreter that rewrites the old listing within
// that listing's own second, to the same size, leaves its stamps as they were: the wait for the
// clock before it runs is what tells its listing from the old one, and one that writes nothing
// still leaves none to read. Each case starts at the start of a second, so that without the
// wait the interpreter's write would fall in the old listing's second.
TEST_P(OpenListingOnWholeSecondStamps, ReadsTheListingTheInterpreterWroteNeverTheOldOne) {
  const WholeSecondFileSystem fileSystem;
  // Setting up such a file system may not be possible on this machine; the test is then skipped
  // with the reason given.
  if (fileSystem.unavailable()) GTEST_SKIP() << *fileSystem.unavailable();
  const fs::path script = fileSystem.path() / "write.sh";
  std::ofstream(script) << "#!/bin/sh\n" << GetParam().script;
  fs::permissions(script, fs::perms::owner_all);
  Rig rig(true, {"COMSPEC=" + script.string()});
  // Comes after the script is written, so that this slower preparation doesn't use up the second
  // in which the old listing is to be made.
  awaitTheNextSecond();
  // Five bytes, just as many as the "new\r\n" of the scripts, so the size cannot tell the two
  // listings apart.
  std::ofstream(fileSystem.path() / "planes.pck", std::ios::binary) << "old\r\n";
  rig.system.runCommand("dir *.pln > planes.pck");
  const std::optional<DosError> error =
      dosErrorRaisedBy([&] { rig.system.openListing("planes.pck"); });
  if (!GetParam().read) {
    ASSERT_TRUE(error) << "the old listing was read as the interpreter's";
    EXPECT_EQ(error->number, kFileNotFound);
    return;
  }
  ASSERT_FALSE(error) << errorMessage(numberOf(error->number));
  std::string line;
  rig.system.readFileLine(1, line);
  EXPECT_EQ(line, *GetParam().read);
}

// The first script writes into the same file and keeps its inode, the second removes the file and
// makes another, and the third does nothing. The backslashes are doubled so that the script holds
// \r\n as text and its own printf turns it into a line end.
INSTANTIATE_TEST_SUITE_P(
    Interpreters, OpenListingOnWholeSecondStamps,
    ::testing::Values(Interpreted{"RewritesItInPlaceTheSameSize",
                                  "printf 'new\\r\\n' > planes.pck\n", "new"},
                      Interpreted{"RemovesItAndWritesItAgain",
                                  "rm planes.pck && printf 'new\\r\\n' > planes.pck\n", "new"},
                      Interpreted{"WritesNothing", "true\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Twins planes.pck and PLANES.PCK: the built-in writes the one the name stands for, the first
// in name order, and that is the one read; the other stays as it was.
TEST(OpenListing, OfTwinsIsTheOneTheBuiltInInterpreterWrote) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "old lower\r\n");
  // In byte order capitals come before small letters, so PLANES.PCK is the first of the two and
  // the one written, although the command spells the name in small letters.
  dir.write("PLANES.PCK", "old upper\r\n");
  Rig rig;
  rig.system.runCommand("dir *.pln > planes.pck");
  rig.system.openListing("planes.pck");
  std::string line;
  rig.system.readFileLine(1, line);
  // The built-in listing starts with an empty line. Either of the old files would have given "old"
  // and its case instead.
  EXPECT_EQ(line, "");
  EXPECT_EQ(dir.read("planes.pck"), "old lower\r\n");
  EXPECT_NE(dir.read("PLANES.PCK"), "old upper\r\n");
}

TEST(OpenListing, RefusesBadNamesAndMissingFiles) {
  TemporaryDirectory dir;
  // The case Directory asks for it as FOLDER: the name is found whatever its letter case, and the
  // refusal comes from its being a directory.
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    std::string dosName;
    ErrorNumber expected;
  };
  const Case cases[] = {
      {"EmptyName", "", kBadFileNameOrNumber},
      {"BadCharacter", "planes|pck", kBadFileName},
      {"Wildcard", "*.pck", kBadFileName},
      {"Missing", "planes.pck", kFileNotFound},
      {"MissingDirectory", "nowhere\\planes.pck", kPathNotFound},
      {"Directory", "FOLDER", kPathFileAccessError},
  };
  for (const Case& c : cases) {
    Rig rig;
    EXPECT_EQ(dosErrorOf([&] { rig.system.openListing(c.dosName); }), c.expected) << c.name;
  }
}

TEST(OpenListing, ReadsFileNumberOneOnly) {
  TemporaryDirectory dir;
  dir.write("PLANES.PCK", "one\r\ntwo\r\n");
  Rig rig;
  std::string line;
  EXPECT_EQ(dosErrorOf([&] { rig.system.readFileLine(1, line); }), kBadFileNameOrNumber)
      << "nothing open yet";
  rig.system.openListing("planes.pck");
  // One listing can be open at a time. A second open is refused even for the same name, and the
  // first stays open, as the reads below show.
  EXPECT_EQ(dosErrorOf([&] { rig.system.openListing("planes.pck"); }), kFileAlreadyOpen);
  EXPECT_EQ(dosErrorOf([&] { rig.system.readFileLine(2, line); }), kBadFileNameOrNumber);
  EXPECT_EQ(dosErrorOf([&] { rig.system.atEndOfFile(0); }), kBadFileNameOrNumber);
  rig.system.readFileLine(1, line);
  EXPECT_EQ(line, "one");
  // The answer is a BASIC truth value: 0 while there is something left to read, -1 after the last
  // line.
  EXPECT_EQ(rig.system.atEndOfFile(1), 0);
  rig.system.readFileLine(1, line);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(rig.system.atEndOfFile(1), -1);
  EXPECT_EQ(dosErrorOf([&] { rig.system.readFileLine(1, line); }), kInputPastEndOfFile);
}

// --- renameFile -------------------------------------------------------------------------

// A refusal carries the host's cause beside its number: the errno the host gives for it and
// the host path it concerned, for the summary after the run.
TEST(SystemRefusals, CarryTheHostsCause) {
  TemporaryDirectory dir;
  dir.write("fleet/f16.pln", "plane");
  dir.write("fleet/F16.FLY", "keep");
  struct Case {
    const char* name;
    std::function<void(System&)> operation;
    ErrorNumber number;
    int hostErrno;
    std::string hostPath;  // relative to the temporary directory
  };
  // The path expected is the place where the operation got stuck. What exists is spelled as on
  // disk, so FLEET\f16.fly gives fleet/F16.FLY, the file in the way; a missing last name keeps the
  // caller's spelling, as in fleet/CUB.PLN. A missing directory on the way carries errno 0.
  const Case cases[] = {
      {"RenameOfAMissingFile",
       [](System& system) { system.renameFile("FLEET\\CUB.PLN", "FLEET\\CUB.FLY"); },
       kFileNotFound, ENOENT, "fleet/CUB.PLN"},
      {"RenameOntoATwinOfTheNewName",
       [](System& system) { system.renameFile("FLEET\\F16.PLN", "FLEET\\f16.fly"); },
       kFileAlreadyExists, EEXIST, "fleet/F16.FLY"},
      {"OpenListingOfAMissingFile", [](System& system) { system.openListing("fleet\\x.pck"); },
       kFileNotFound, ENOENT, "fleet/x.pck"},
      {"ThroughAFileOnTheWay",
       [](System& system) { system.renameFile("FLEET\\F16.PLN\\X.PLN", "X.FLY"); },
       kPathNotFound, ENOTDIR, "fleet/f16.pln"},
      {"ThroughADirectoryNotThere",
       [](System& system) { system.renameFile("HANGAR\\F16.PLN", "X.FLY"); }, kPathNotFound, 0,
       "HANGAR"},
  };
  // One directory serves all the cases because each of them is refused and so leaves the files as
  // they were.
  for (const Case& c : cases) {
    Rig rig;
    const std::optional<DosError> error = dosErrorRaisedBy([&] { c.operation(rig.system); });
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->number, c.number) << c.name;
    EXPECT_EQ(error->hostErrno, c.hostErrno) << c.name;
    EXPECT_EQ(error->hostPath, (dir.path() / c.hostPath).string()) << c.name;
  }
}

TEST(RenameFile, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    ErrorNumber expected;
  };
  // Names such as "F16     .pln" have the base padded with blanks to eight characters, and the
  // blanks are not part of the name looked up. In the case MissingDirectoryOfTheNewName the old
  // file exists, so the refusal must come from the new name.
  const Case cases[] = {
      {"TargetExistsInAnotherCase", "FLEET\\F16     .pln", "FLEET\\F16     .fly",
       kFileAlreadyExists},
      {"TargetExistsInTheSameCase", "fleet\\f16.pln", "fleet\\F16.FLY", kFileAlreadyExists},
      {"MissingFile", "FLEET\\CUB     .pln", "FLEET\\CUB     .fly", kFileNotFound},
      {"MissingDirectory", "HANGAR\\F16     .pln", "HANGAR\\F16     .fly", kPathNotFound},
      {"MissingDirectoryOfTheNewName", "FLEET\\F16.PLN", "HANGAR\\F16.FLY", kPathNotFound},
      {"BadOldName", "FLEET\\F16+.pln", "FLEET\\F16.ply", kBadFileName},
      {"BadNewName", "FLEET\\F16.pln", "FLEET\\F16.p?y", kBadFileName},
      {"EmptyNewName", "FLEET\\F16.pln", "", kBadFileNameOrNumber},
  };
  for (const Case& c : cases) {
    // New for each case, so that a rename wrongly carried out in one cannot change the outcome of
    // the next.
    TemporaryDirectory dir;
    dir.write("fleet/f16.pln", "plane");
    dir.write("fleet/F16.FLY", "keep");
    Rig rig;
    EXPECT_EQ(dosErrorOf([&] { rig.system.renameFile(c.from, c.to); }), c.expected) << c.name;
    // The names and both contents are checked, because a file replaced by the other would still
    // leave a list that looks right in part.
    EXPECT_EQ(dir.list("fleet"), (std::vector<std::string>{"F16.FLY", "f16.pln"})) << c.name;
    EXPECT_EQ(dir.read("fleet/F16.FLY"), "keep") << c.name;
    EXPECT_EQ(dir.read("fleet/f16.pln"), "plane") << c.name;
  }
}

// Renames one after another in one run: each new name is checked, in every letter case, as the
// directory stands at that rename, so a twin another process makes between two renames (in a
// case no rename has looked up before) is never doubled, and a file taken away in between is
// not found.
TEST(RenameFile, EachRenameSeesTheDirectoryAsItStandsThen) {
  TemporaryDirectory dir;
  for (const char* name : {"fleet/f16.pln", "fleet/Cub.PLN", "fleet/jet.pln", "fleet/mig.pln"}) {
    // Each file holds its own first name as its content, so it can be recognized after a rename.
    dir.write(name, name);
  }
  Rig rig;
  rig.system.renameFile("FLEET\\F16     .pln", "FLEET\\F16     .fly");
  // Made after the first rename has already been through this directory. An answer remembered from
  // then would miss it, and Cub.PLN would get a new name that differs from this one only in case.
  dir.write("fleet/cub.fLy", "made meanwhile");
  EXPECT_EQ(dosErrorOf([&] {
              rig.system.renameFile("FLEET\\CUB     .pln", "FLEET\\CUB     .fly");
            }),
            kFileAlreadyExists);
  fs::remove(dir.path() / "fleet" / "jet.pln");
  EXPECT_EQ(dosErrorOf([&] {
              rig.system.renameFile("FLEET\\JET     .pln", "FLEET\\JET     .fly");
            }),
            kFileNotFound);
  // The two refusals before leave the system usable: the next rename goes through.
  rig.system.renameFile("FLEET\\MIG     .pln", "FLEET\\MIG     .fly");
  EXPECT_EQ(dir.list("fleet"),
            (std::vector<std::string>{"Cub.PLN", "cub.fLy", "f16.fly", "mig.fly"}));
  EXPECT_EQ(dir.read("fleet/cub.fLy"), "made meanwhile");
}

TEST(RenameFile, TheOpenListingFileIsAlreadyOpen) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "x\r\n");
  Rig rig;
  rig.system.openListing("planes.pck");
  // The open file is recognized although the name is given in another letter case. Nothing is
  // called planes.old, so only its being open can stand in the way.
  EXPECT_EQ(dosErrorOf([&] { rig.system.renameFile("PLANES.PCK", "planes.old"); }),
            kFileAlreadyOpen);
  EXPECT_TRUE(dir.exists("planes.pck"));
}

TEST(RenameFile, AReadOnlyDirectoryRefusesAsFileAlreadyExists) {
  TemporaryDirectory dir;
  dir.write("fleet/f16.pln", "plane");
  // Opens the temporary directory to all users; otherwise the unprivileged one might not reach
  // fleet, and the refusal would have another cause.
  fs::permissions(dir.path(), fs::perms::all);
  // Renaming needs write permission on the directory that holds the name, not on the file. Reading
  // and searching stay allowed, so the file is still found. The file itself is opened to all in
  // the next step, which leaves the directory as the only obstacle.
  fs::permissions(dir.path() / "fleet", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "fleet/f16.pln", fs::perms::all);
  // Permission bits do not stop root, so the rename is made as an unprivileged user.
  const std::optional<int> error = runUnprivileged([] {
    Rig rig;
    return dosErrorNumberOf(
        [&] { rig.system.renameFile("FLEET\\F16     .pln", "FLEET\\F16     .fly"); });
  });
  if (!error) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // The host's refusal for lack of permission reaches the program under the same number as a name
  // already taken.
  EXPECT_EQ(*error, numberOf(kFileAlreadyExists));
  EXPECT_EQ(dir.list("fleet"), std::vector<std::string>{"f16.pln"});
}

TEST(RenameFile, TheNewNameTakesTheOldFilesSpelling) {
  struct Case {
    const char* name;
    std::string onDisk;
    std::string from;
    std::string to;
    std::string expected;
  };
  // The part of the name that stays the same keeps its spelling on disk: Cub stays Cub. A new part
  // follows the case of the old one, so .fly becomes .FLY beside F16.PLN, and B becomes b in place
  // of a. Where the old part mixes cases, as in .Pln, the new one is taken as the program wrote
  // it.
  const Case cases[] = {
      {"LowerCaseFile", "f16.pln", "F16     .pln", "F16     .fly", "f16.fly"},
      {"UpperCaseFile", "F16.PLN", "f16     .pln", "f16     .fly", "F16.FLY"},
      {"MixedBaseKept", "Cub.pln", "CUB.PLN", "CUB.FLY", "Cub.fly"},
      {"MixedExtensionAsWritten", "jet.Pln", "JET.PLN", "JET.fly", "jet.fly"},
      {"OtherBaseInTheOldCase", "a.pln", "A.PLN", "B.PLN", "b.pln"},
  };
  for (const Case& c : cases) {
    TemporaryDirectory dir;
    dir.write("fleet/" + c.onDisk, "plane");
    Rig rig;
    // The two paths name the same directory in different ways: with a backslash and small letters,
    // and with a drive letter, capitals and a forward slash.
    rig.system.renameFile("fleet\\" + c.from, "C:FLEET/" + c.to);
    EXPECT_EQ(dir.list("fleet"), std::vector<std::string>{c.expected}) << c.name;
    EXPECT_EQ(dir.read("fleet/" + c.expected), "plane") << c.name;
  }
}

TEST(RenameFile, ALinkIsRenamedAndItsTargetLeftAlone) {
  TemporaryDirectory dir;
  dir.write("real.dat", "data");
  // The link and its target lie in the same directory. A rename that followed the link would move
  // real.dat and leave f16.pln pointing at nothing.
  fs::create_symlink("real.dat", dir.path() / "f16.pln");
  Rig rig;
  rig.system.renameFile("F16     .pln", "F16     .fly");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "f16.fly"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"f16.fly", "real.dat"}));
  EXPECT_EQ(dir.read("real.dat"), "data");
}

// --- the error report and the end -------------------------------------------------------

[[gnu::noinline]] void openMissingHere(System& system) { system.openListing("missing.pck"); }
// The same body as openMissingHere, so only the place of the call differs. Without noinline both
// calls could be merged into their callers, and the addresses would no longer belong to these
// functions.
[[gnu::noinline]] void openMissingThere(System& system) { system.openListing("missing.pck"); }

// Uses a Rig of its own for each report, so two results can be compared as whole texts. The report
// is returned with its line ends, and the farewell has to be empty because the redirection already
// holds it.
std::string redirectedReportOf(void (*failing)(System&)) {
  Rig rig(false);
  EXPECT_EQ(endOf(rig, [&] { failing(rig.system); }), "");
  return rig.output;
}

TEST(ErrorReport, IntoARedirectionExactlyAndWithoutAKeyWait) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "x\r\n");
  Rig rig(false);  // no key queued: a key wait would fail the test
  // Counted before the sequence starts and compared while the Rig still exists, so it must be the
  // end of the run that closes the listing, not the destructor.
  const int descriptors = openDescriptors();
  const std::string farewell = endOf(rig, [&] {
    rig.system.openListing("planes.pck");
    // A listing is already open, and that is checked before the name: the report says "File
    // already open", although missing.pck doesn't exist.
    rig.system.openListing("missing.pck");
  });
  EXPECT_EQ(farewell, "") << "the report is in the redirection, not to be shown again";
  const std::regex whole("\r\n(File already open) in module QUORTAXE at address "
                         "[0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(rig.output, whole)) << rig.output;
  EXPECT_EQ(openDescriptors(), descriptors) << "the listing file was closed";
  EXPECT_TRUE(rig.console.screen().cursorVisible()) << "the console was finished";
}

TEST(ErrorReport, AtTheConsoleWaitsForOneKeyAndIsShownAgainAfterwards) {
  TemporaryDirectory dir;
  Rig rig;
  // Exactly one key is queued. That none is pending afterwards shows that the wait took it.
  rig.terminal.queueKey("x");
  const std::string farewell = endOf(rig, [&] { rig.system.openListing("planes.pck"); });
  std::smatch match;
  ASSERT_TRUE(std::regex_match(farewell, match, kReportLine)) << farewell;
  EXPECT_EQ(match[1], "File not found");
  EXPECT_EQ(rig.terminal.pending(), 0u) << "the key was awaited";
  EXPECT_EQ(rig.output, "") << "nothing goes around the console";

  const ScreenModel& screen = rig.terminal.shown();
  // The farewell is the bare report line without line ends, so it can be looked for in a single
  // row of the screen.
  const std::optional<int> reportRow = rowHolding(screen, farewell);
  const std::optional<int> promptRow = rowHolding(screen, "Hit any key to return to system");
  ASSERT_TRUE(reportRow && promptRow);
  // Comparing from the row's first character makes this a test of the column as well; rowHolding()
  // would find the text anywhere in the row.
  EXPECT_EQ(rowText(screen, *reportRow).substr(0, farewell.size()), farewell) << "at column 1";
  EXPECT_EQ(*promptRow, *reportRow + 2) << "a blank row between them";
}

TEST(ErrorReport, TheAddressIsTheFailingCallsPlaceInTheProgram) {
  TemporaryDirectory dir;
  const std::string here = redirectedReportOf(openMissingHere);
  EXPECT_EQ(redirectedReportOf(openMissingHere), here) << "the same call, the same address";
  EXPECT_NE(redirectedReportOf(openMissingThere), here) << "another call, another address";

  Rig rig(false);
  const void* site = nullptr;
  // Called without run(), so the DosError arrives here itself, with its site, and isn't turned
  // into a report.
  try {
    openMissingHere(rig.system);
  } catch (const DosError& error) {
    site = error.site;
  }
  // The site is the return address of the failing call, inside the function that made it.
  const auto* begin = reinterpret_cast<const char*>(&openMissingHere);
  // The return address lies behind the call and therefore after the function's first byte. The 512
  // is only a generous upper limit for so short a function.
  ASSERT_GT(static_cast<const char*>(site), begin);
  ASSERT_LT(static_cast<const char*>(site), begin + 512);
  Dl_info image{};
  ASSERT_NE(::dladdr(site, &image), 0);
  // The program may be loaded at a different place each time, so the base of its image is taken
  // off. What is left stays the same from run to run and is what the report prints.
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(site) - reinterpret_cast<uintptr_t>(image.dli_fbase);
  std::ostringstream address;
  // The upper 16 bits stand before the colon and the lower 16 after it, each padded to four
  // digits: an offset of 0x1A2B3 gives 0001:A2B3. The width holds for one number only and has to
  // be set again for the second.
  address << std::hex << std::uppercase << std::setfill('0') << std::setw(4)
          << (offset >> 16 & 0xFFFF) << ':' << std::setw(4) << (offset & 0xFFFF);
  EXPECT_EQ(here, "\r\nFile not found in module QUORTAXE at address " + address.str() + "\r\n");
}

TEST(ErrorReport, AnUnknownNumberIsUnprintable) {
  Rig rig(false);
  EXPECT_EQ(endOf(rig, [&] { rig.system.reportRunTimeError(99); }), "");
  std::smatch match;
  // Cuts the two bytes of the line end off the front and two off the back, four in all, because
  // kReportLine describes the line without them.
  const std::string line = rig.output.substr(2, rig.output.size() - 4);
  ASSERT_TRUE(std::regex_match(line, match, kReportLine)) << rig.output;
  EXPECT_EQ(match[1], "Unprintable error");
}

TEST(ErrorReport, NoRoomForTextsIsOutOfStringSpace) {
  Rig rig(false);
  // Running out of memory in the sequence is not passed on to the caller: run() reports it like a
  // run-time error of the program.
  endOf(rig, [] { throw std::bad_alloc(); });
  std::smatch match;
  const std::string line = rig.output.substr(2, rig.output.size() - 4);
  ASSERT_TRUE(std::regex_match(line, match, kReportLine)) << rig.output;
  EXPECT_EQ(match[1], "Out of string space");
}

TEST(EndOfRun, TheUsersStopClosesWaitsAndEndsQuietly) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "x\r\n");
  const int descriptors = openDescriptors();
  {
    Rig rig;
    rig.terminal.queueKey("x");
    EXPECT_EQ(endOf(rig, [&] {
                rig.system.openListing("planes.pck");
                // Thrown while the listing is open, so the end of the run has a file to close.
                throw UserStop{};
              }),
              "");
    EXPECT_EQ(rig.terminal.pending(), 0u) << "the key was awaited";
    EXPECT_TRUE(rowHolding(rig.terminal.shown(), "Hit any key to return to system"));
    // Inside the block, while the Rig is still alive: its destructor cannot be what closed the
    // listing.
    EXPECT_EQ(openDescriptors(), descriptors);
  }
  // No key is queued for this one, so the test also depends on the run ending without asking for
  // any.
  Rig redirected(false);
  EXPECT_EQ(endOf(redirected, [] { throw UserStop{}; }), "");
  EXPECT_EQ(redirected.output, "") << "no key prompt, no key wait into a redirection";
}

TEST(EndOfRun, EndProgramClosesEverythingAndPrintsNothing) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "x\r\n");
  const int descriptors = openDescriptors();
  Rig rig(false);  // no key queued
  EXPECT_EQ(endOf(rig, [&] {
              rig.system.openListing("planes.pck");
              // Ends the run although the listing is open. The file is closed and stays on disk.
              rig.system.endProgram();
            }),
            "");
  EXPECT_EQ(rig.output, "");
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_TRUE(dir.exists("planes.pck"));
  EXPECT_TRUE(rig.terminal.shown().cursorVisible());

  Rig returning(false);
  EXPECT_EQ(endOf(returning, [] {}), "") << "a sequence that comes back ends the same way";
}

// --- the run's record, for the summary after the run ------------------------------------

TEST(RunRecord, KeepsTheRenamesAsTheHostSpellsThemAndHowTheRunEnded) {
  TemporaryDirectory dir;
  dir.write("fleet/cub.pln", "cub");
  dir.write("fleet/F16.PLN", "f16");
  dir.write("fleet/jet.pln", "jet");
  // The third rename below fails on this file. The case of its name differs from what the program
  // asks for, and the record is expected to hold the spelling on disk.
  dir.write("fleet/JET.FLY", "older jet");
  // Links in the temporary directory's own path are resolved first, so the comparison with the
  // recorded paths does not depend on them.
  const std::string fleet = fs::canonical(dir.path() / "fleet").string();
  Rig rig;
  rig.terminal.queueKey("x");  // for the report's key wait
  endOf(rig, [&] {
    rig.system.renameFile("FLEET\\CUB     .pln", "FLEET\\CUB     .fly");
    rig.system.renameFile("FLEET\\F16     .pln", "FLEET\\F16     .fly");
    rig.system.renameFile("FLEET\\JET     .pln", "FLEET\\JET     .fly");
  });
  const RunRecord& record = rig.system.record();
  // Only renames that were carried out are recorded. The refused one appears as the failure and
  // its path instead.
  ASSERT_EQ(record.renamed.size(), 2u);
  EXPECT_EQ(record.renamed[0].from, fleet + "/cub.pln");
  EXPECT_EQ(record.renamed[0].to, fleet + "/cub.fly");
  EXPECT_EQ(record.renamed[1].to, fleet + "/F16.FLY");
  EXPECT_EQ(record.ending, RunRecord::Ending::kReport);
  EXPECT_EQ(record.failure, "File already exists");
  EXPECT_EQ(record.hostErrno, EEXIST);
  EXPECT_EQ(record.hostPath, fleet + "/JET.FLY") << "the name in the way, as spelled on disk";
  // Still answers after the run has ended: jet.pln was not renamed and is found in its spelling on
  // disk. A name that DOS does not allow comes back unchanged.
  EXPECT_EQ(rig.system.hostPathOf("FLEET\\JET     .pln"), fleet + "/jet.pln");
  EXPECT_EQ(rig.system.hostPathOf("FLEET\\A|B.PLN"), "FLEET\\A|B.PLN") << "no host name";
}

TEST(RunRecord, KeepsWhatTheBuiltInInterpreterSaid) {
  TemporaryDirectory dir;
  fs::create_directory(dir.path() / "planes.pck");  // the listing cannot be written over it
  Rig rig;
  EXPECT_EQ(dosErrorOf([&] { rig.system.runCommand("dir *.pln > planes.pck"); }),
            kPathFileAccessError);
  rig.system.runCommand("format c:");
  // The lines are kept in the order they were said, over several commands, and also from a command
  // that ended in an error.
  EXPECT_EQ(rig.system.record().interpreterLines,
            (std::vector<std::string>{"File creation error", "Bad command or file name"}));
}

TEST(RunRecord, NamesEachEnding) {
  struct Case {
    const char* name;
    std::function<void(System&)> sequence;
    RunRecord::Ending expected;
  };
  const Case cases[] = {
      {"EndProgram", [](System& system) { system.endProgram(); }, RunRecord::Ending::kEnd},
      {"UsersStop", [](System&) { throw UserStop{}; }, RunRecord::Ending::kUserStop},
      {"Failure", [](System& system) { system.openListing("planes.pck"); },
       RunRecord::Ending::kReport},
  };
  for (const Case& c : cases) {
    TemporaryDirectory dir;
    // With the output redirected no ending waits for a key, so none has to be queued for any of
    // the cases.
    Rig rig(false);
    endOf(rig, [&] { c.sequence(rig.system); });
    EXPECT_EQ(rig.system.record().ending, c.expected) << c.name;
  }
  TemporaryDirectory dir;
  Rig rig(false);
  // The error is raised outside run(), and it is run() that brings a program to its end, so the
  // record still has no ending.
  EXPECT_EQ(dosErrorOf([&] { rig.system.openListing("planes.pck"); }), kFileNotFound);
  EXPECT_EQ(rig.system.record().ending, RunRecord::Ending::kNone) << "nothing ended the run yet";
}

}  // namespace

// The listing phase: the command line built from the typed directory, and the names read back
// from "planes.pck" by line position, whatever the listing holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "selection/list_window.h"
#include "tests/support/program_run.h"

namespace {

// An interpreter that records its arguments and puts a prepared listing in place.
const char kFixtureInterpreter[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > args.txt\n"
    "cp listing.txt planes.pck\n";

class PlaneListing : public ::testing::Test {
 protected:
  // Runs the program with `listing` as what the interpreter writes, typing `answer` and
  // leaving at once with ESC.
  ProgramRun runWith(const std::string& listing, const std::string& answer = "PLANES") {
    dir_.write("listing.txt", listing);
    dir_.write("fake.sh", kFixtureInterpreter);
    std::filesystem::permissions(dir_.path() / "fake.sh", std::filesystem::perms::owner_all);
    terminal_.queueText(answer + keys::kEnter);
    terminal_.queueKey(keys::kEsc);
    return runProgram(terminal_, {"COMSPEC=" + (dir_.path() / "fake.sh").string()});
  }

  TemporaryDirectory dir_;
  ScriptedTerminal terminal_;
};

std::string crlfLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

const std::string kHeaders = crlfLines(
    {"", " Volume in drive C has no label", " Directory of  C:\\PLANES", ""});

TEST_F(PlaneListing, KeepsTheFirstEightCharactersOfEachFileLine) {
  const ProgramRun run = runWith(kHeaders + crlfLines({"F16      PLN      1200  3-17-87  12:00p",
                                                       "CUB      PLN       800  3-17-87  12:00p",
                                                       "JET      PLN      2048  3-17-87  12:00p",
                                                       "        3 File(s)    123456 bytes free"}));
  EXPECT_EQ(run.state.lastIndex, 2);
  EXPECT_EQ(run.state.planeNames[0], "F16     ");
  EXPECT_EQ(run.state.planeNames[1], "CUB     ");
  EXPECT_EQ(run.state.planeNames[2], "JET     ");
  // The summary's start lands one slot past the last selectable entry.
  EXPECT_EQ(run.state.planeNames[3], "        ");
  EXPECT_EQ(run.state.listLine, "        3 File(s)    123456 bytes free");
}

struct ListingCase {
  const char* name;
  std::string listing;
  int16_t lastIndex;
  std::string firstEntry;
};
void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

class ListingShapes : public PlaneListing, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ListingShapes, LastIndexAndFirstEntry) {
  const ProgramRun run = runWith(GetParam().listing);
  EXPECT_EQ(run.state.lastIndex, GetParam().lastIndex);
  EXPECT_EQ(run.state.planeNames[0], GetParam().firstEntry);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, ListingShapes,
    ::testing::Values(
        // A blank file line yields an empty entry.
        ListingCase{"BlankLineAtFive", kHeaders + crlfLines({"", "CUB      PLN", "summary"}), 1, ""},
        // Header lines are never stored, however long.
        ListingCase{"LongHeaders",
                    crlfLines({std::string(300, 'H'), std::string(200, 'I'), "J", "K",
                               "F16      PLN", "summary"}),
                    0, "F16     "},
        // Four headers and the "File not found" line: nothing is selectable.
        ListingCase{"FiveLines", kHeaders + crlfLines({"File not found"}), -1, "File not"},
        // Fewer lines give a smaller negative value, and nothing reaches the table.
        ListingCase{"TwoLines", crlfLines({"", "x"}), -4, ""},
        // Lines shorter than eight characters are kept whole; no CR after the last line.
        ListingCase{"ShortNamesLastLineOpen", kHeaders + "A\r\nsummary", 0, "A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaneListing, LongListingStopsAtTheTableAndStaysReachable) {
  // 40,000 file lines: past both the 101 slots and what a 16-bit line count could hold.
  std::string listing = kHeaders;
  for (int i = 0; i < 40000; ++i) listing += "P" + std::to_string(i) + "\r\n";
  listing += "summary\r\n";
  dir_.write("listing.txt", listing);
  dir_.write("fake.sh", kFixtureInterpreter);
  std::filesystem::permissions(dir_.path() / "fake.sh", std::filesystem::perms::owner_all);
  terminal_.queueText("PLANES\r");
  for (int i = 0; i < 120; ++i) terminal_.queueKey(keys::down());
  terminal_.queueKey(keys::kEsc);
  const ProgramRun run = runProgram(terminal_, {"COMSPEC=" + (dir_.path() / "fake.sh").string()});

  EXPECT_EQ(run.state.lastIndex, 100);
  EXPECT_EQ(run.state.planeNames[100], "P100");
  // Down reaches the last stored entry and then beeps for every further press.
  EXPECT_EQ(run.state.cursorIndex, 100);
  EXPECT_EQ(run.state.topIndex, 82);
  EXPECT_EQ(run.bells, 20);
  EXPECT_EQ(textAt(run.screen, kLastListRow, kNameColumn, 4), "P100");
}

// The file lines the table has no slot for are counted, and the first of them kept, for the
// summary after the run: a listing of `files` file lines "P0", "P1" ... and its summary line.
struct PastCase {
  const char* name;
  int files;
  int64_t past;
  std::string firstPastFile;  // empty: none past
};
void PrintTo(const PastCase& c, std::ostream* out) { *out << c.name; }

class EntriesPastTheList : public PlaneListing, public ::testing::WithParamInterface<PastCase> {};

TEST_P(EntriesPastTheList, AreCountedAndTheFirstNamed) {
  std::string listing = kHeaders;
  for (int i = 0; i < GetParam().files; ++i) listing += "P" + std::to_string(i) + "\r\n";
  listing += GetParam().files == 0 ? "File not found\r\n" : "summary\r\n";
  const ProgramRun run = runWith(listing);
  EXPECT_EQ(run.state.listingRead, 1);
  EXPECT_EQ(run.state.lastIndex, std::min(GetParam().files, 101) - 1);
  EXPECT_EQ(run.state.entriesPast, GetParam().past);
  EXPECT_EQ(run.firstPastFile, GetParam().firstPastFile);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, EntriesPastTheList,
    ::testing::Values(PastCase{"None", 0, 0, ""}, PastCase{"OneHundred", 100, 0, ""},
                      PastCase{"AsManyAsTheListHolds", 101, 0, ""},
                      PastCase{"OneMore", 102, 1, "PLANES\\P101.pln"},
                      PastCase{"OneHundredAndTwenty", 120, 19, "PLANES\\P101.pln"},
                      // Past what a 16-bit count could hold.
                      PastCase{"FortyThousand", 40000, 39899, "PLANES\\P101.pln"}),
    [](const auto& info) { return std::string(info.param.name); });

// A listing that ends the run before its end is not read: nothing is said of what it held.
TEST_F(PlaneListing, AListingThatEndsTheRunIsNotTakenAsRead) {
  const ProgramRun run = [&] {
    dir_.write("listing.txt", kHeaders + std::string(70 * 1024, 'L'));
    dir_.write("fake.sh", kFixtureInterpreter);
    std::filesystem::permissions(dir_.path() / "fake.sh", std::filesystem::perms::owner_all);
    terminal_.queueText("PLANES\r");
    return runProgram(terminal_, {"COMSPEC=" + (dir_.path() / "fake.sh").string()}, true);
  }();
  EXPECT_NE(run.output.find("Out of string space"), std::string::npos) << run.output;
  EXPECT_EQ(run.state.listingRead, 0);
}

struct CommandCase {
  const char* name;
  std::string answer;
  std::string commandLine;
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLines : public PlaneListing, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLines, HandedToTheInterpreterUnchanged) {
  const ProgramRun run = runWith(kHeaders + "summary\r\n", GetParam().answer);
  EXPECT_EQ(run.state.listCommand, GetParam().commandLine);
  EXPECT_EQ(dir_.read("args.txt"), "/C\n" + GetParam().commandLine + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CommandLines,
    ::testing::Values(CommandCase{"Empty", "", "dir \\*.pln > planes.pck"},
                      CommandCase{"WithBackslash", "C:\\PLANES\\", "dir C:\\PLANES\\*.pln > planes.pck"},
                      CommandCase{"WithoutBackslash", "C:\\PLANES", "dir C:\\PLANES\\*.pln > planes.pck"},
                      // Blanks and case are kept as typed.
                      CommandCase{"Blanks", " c:\\my planes ", "dir  c:\\my planes \\*.pln > planes.pck"},
                      // The home directory is the resolver's: the command has "~" as typed.
                      CommandCase{"Home", "~/fs/PLANES",
                                  "dir ~/fs/PLANES\\*.pln > planes.pck"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaneListing, CommandLineOf124CharactersRuns) {
  // 102 characters ending in a backslash give exactly 124 characters of command line.
  const std::string answer = std::string(101, 'A') + "\\";
  const ProgramRun run = runWith(kHeaders + "summary\r\n", answer);
  EXPECT_EQ(run.state.listCommand.size(), 124u);
  EXPECT_TRUE(dir_.exists("args.txt"));
}

// "~" counts as the one character typed, however long the home directory's path is.
TEST_F(PlaneListing, TheHomeCountsAsTypedInTheCommandLine) {
  const char* saved = std::getenv("HOME");
  const std::string before = saved ? saved : "";
  const std::string home = (dir_.path() / std::string(150, 'h')).string();
  std::filesystem::create_directory(home);
  ::setenv("HOME", home.c_str(), 1);
  const std::string answer = "~\\" + std::string(99, 'A') + "\\";  // 102 characters
  const ProgramRun run = runWith(kHeaders + "summary\r\n", answer);
  if (saved) {
    ::setenv("HOME", before.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  EXPECT_EQ(run.state.listCommand.size(), 124u);
  EXPECT_EQ(dir_.read("args.txt"), "/C\n" + run.state.listCommand + "\n");
}

TEST_F(PlaneListing, CommandLineOf125CharactersEndsTheRunBeforeAnythingRuns) {
  // 102 characters without the backslash become 103 once it is added.
  dir_.write("fake.sh", kFixtureInterpreter);
  std::filesystem::permissions(dir_.path() / "fake.sh", std::filesystem::perms::owner_all);
  terminal_.queueText(std::string(102, 'A') + keys::kEnter);
  const ProgramRun run =
      runProgram(terminal_, {"COMSPEC=" + (dir_.path() / "fake.sh").string()}, true);
  EXPECT_NE(run.output.find("\r\nIllegal function call in module QUORTAXE at address "),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(dir_.exists("args.txt"));
  EXPECT_FALSE(dir_.exists("planes.pck"));
}

TEST_F(PlaneListing, EmptyListingIsInputPastEndOfFile) {
  const ProgramRun run = [&] {
    dir_.write("listing.txt", "");
    dir_.write("fake.sh", kFixtureInterpreter);
    std::filesystem::permissions(dir_.path() / "fake.sh", std::filesystem::perms::owner_all);
    terminal_.queueText("PLANES\r");
    return runProgram(terminal_, {"COMSPEC=" + (dir_.path() / "fake.sh").string()}, true);
  }();
  EXPECT_NE(run.output.find("Input past end of file in module QUORTAXE"), std::string::npos)
      << run.output;
}

}  // namespace

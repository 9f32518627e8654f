// Typed directories a file name may not hold, or that lead nowhere: each character DOS
// refuses in a name, 255 characters, blanks at either end, a directory that does not exist, a
// file in place of one. The listing lists what it can; a rename through a name DOS refuses
// ends in "Bad file name"; and no plane file changes unless it was meant to.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/report_message.h"
#include "tests/support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;

struct Typed {
  const char* name;
  std::string hostDirectory;  // holds F16.PLN; empty for none
  std::string typed;          // the answer to the prompt
  std::string report;         // "" when the run ends with ESC
  int lastIndex;
  std::set<std::string> changed;  // besides "planes.pck", which every listing writes
};
void PrintTo(const Typed& c, std::ostream* out) { *out << c.name; }

class TypedDirectory : public ::testing::TestWithParam<Typed> {};

// The folder is listed if it can be; its first entry is marked and the selection left.
TEST_P(TypedDirectory, ListsWhatItCanAndRenamesOnlyThroughAValidName) {
  const Typed& c = GetParam();
  TemporaryDirectory dir;
  if (!c.hostDirectory.empty()) dir.write(c.hostDirectory + "/F16.PLN", "f16");
  const TreeSnapshot before = snapshotTree(dir.path());

  ScriptedTerminal terminal;
  terminal.queueText(c.typed + "\r");
  terminal.queueKey("+");
  terminal.queueKey(keys::kEsc);
  const ProgramRun run = runProgram(terminal, {}, /*redirectOutput=*/true);

  EXPECT_EQ(reportMessageIn(run.output), c.report) << run.output;
  EXPECT_EQ(run.state.lastIndex, c.lastIndex);
  std::set<std::string> changed = c.changed;
  changed.insert("planes.pck");
  EXPECT_EQ(changedEntries(before, snapshotTree(dir.path())), changed);
}

// A folder on the host whose name holds a character DOS refuses in names: the listing finds
// it, the rename refuses the name.
Typed refused(const char* name, const std::string& hostName, const std::string& typed) {
  return Typed{name, hostName, typed, "Bad file name", 0, {}};
}

INSTANTIATE_TEST_SUITE_P(
    RefusedCharacters, TypedDirectory,
    ::testing::Values(refused("DoubleQuote", "A\"B", "A\"B"), refused("Plus", "A+B", "A+B"),
                      refused("Comma", "A,B", "A,B"), refused("Semicolon", "A;B", "A;B"),
                      refused("Less", "A<B", "A<B"), refused("Equals", "A=B", "A=B"),
                      // The listing's own ">" is the last one, so this one stays in the name.
                      refused("Greater", "A>B", "A>B"), refused("OpenBracket", "A[B", "A[B"),
                      refused("CloseBracket", "A]B", "A]B"), refused("Bar", "A|B", "A|B"),
                      refused("Star", "A*B", "A*B"), refused("Question", "A?B", "A?B"),
                      refused("ColonNotAfterADriveLetter", "AB:C", "AB:C"),
                      refused("ControlCharacter",
                              "A\x01"
                              "B",
                              "A\x01"
                              "B"),
                      // Code page 437's e acute, spelled in UTF-8 on the host.
                      refused("From127Up", "CAF\xc3\xa9", "CAF\x82")),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Shapes, TypedDirectory,
    ::testing::Values(
        // A drive letter, then a folder of that name: there is none, so nothing is listed
        // and the folder named with the colon stays as it is.
        Typed{"ColonAfterADriveLetter", "X:Y", "X:Y", "", -1, {}},
        // DOS reads a name with blanks at its end as the same name.
        Typed{"TrailingBlanks", "PLANES", "PLANES   ", "", 0, {"PLANES/F16.PLN", "PLANES/F16.FLY"}},
        // The interpreter skips the blanks before its argument, so the folder is listed; the
        // rename keeps them, and no folder's name starts with blanks.
        Typed{"LeadingBlanks", "PLANES", "   PLANES", "Path not found", 0, {}},
        Typed{"DirectoryThatDoesNotExist", "PLANES", "HANGAR", "", -1, {}},
        // The plane file itself typed as the directory: a file lists nothing.
        Typed{"FileInPlaceOfADirectory", "PLANES", "PLANES\\F16.PLN", "", -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypedDirectoryOf255Characters, IsTooLongACommandLineAndRunsNothing) {
  TemporaryDirectory dir;
  dir.write("PLANES/F16.PLN", "f16");
  const TreeSnapshot before = snapshotTree(dir.path());
  ScriptedTerminal terminal;
  terminal.queueText(std::string(256, 'P') + "\r");  // the 256th is refused with the bell
  const ProgramRun run = runProgram(terminal, {}, /*redirectOutput=*/true);
  EXPECT_EQ(run.state.planePath, std::string(255, 'P') + "\\");
  EXPECT_EQ(reportMessageIn(run.output), "Illegal function call");
  EXPECT_EQ(run.output.find('\a'), 0u) << "one bell, for the refused character";
  EXPECT_EQ(changedEntries(before, snapshotTree(dir.path())), std::set<std::string>{});
}

}  // namespace

// The renaming phase, end to end in-process: the marked plane files become ".fly" files,
// in index order, and a refused rename stops the run with the earlier renames kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using Names = std::vector<std::string>;

class Renaming : public ::testing::Test {
 protected:
  // Types the folder, then `script` in the key loop, then ESC.
  ProgramRun select(const Names& script, bool redirect = false) {
    terminal_.queueText("PLANES\r");
    for (const auto& key : script) terminal_.queueKey(key);
    terminal_.queueKey(keys::kEsc);
    return runProgram(terminal_, {}, redirect);
  }

  TemporaryDirectory dir_;
  ScriptedTerminal terminal_;
};

TEST_F(Renaming, NothingMarkedTouchesNothing) {
  dir_.write("PLANES/F16.PLN", "f16");
  dir_.write("PLANES/CUB.PLN", "cub");
  select({});
  EXPECT_EQ(dir_.list("PLANES"), (Names{"CUB.PLN", "F16.PLN"}));
  // Only the listing is left behind, in the current directory.
  EXPECT_EQ(dir_.list(), (Names{"PLANES", "planes.pck"}));
}

TEST_F(Renaming, MarkedFilesBecomeFlyFilesWithTheirContents) {
  dir_.write("PLANES/CUB.PLN", "cub");
  dir_.write("PLANES/F16.PLN", "f16");
  dir_.write("PLANES/JET.PLN", "jet");
  select({"+", keys::down(), keys::down(), "+"});
  EXPECT_EQ(dir_.list("PLANES"), (Names{"CUB.FLY", "F16.PLN", "JET.FLY"}));
  EXPECT_EQ(dir_.read("PLANES/JET.FLY"), "jet");
}

TEST_F(Renaming, LowerCaseNamesOnDiskKeepTheirCase) {
  dir_.write("PLANES/f16.pln", "f16");
  dir_.write("PLANES/Cub.pln", "cub");
  select({"+", keys::down(), "+"});
  EXPECT_EQ(dir_.list("PLANES"), (Names{"Cub.fly", "f16.fly"}));
}

TEST_F(Renaming, ExistingFlyFileStopsTheRunAndIsKept) {
  dir_.write("PLANES/A.PLN", "a");
  dir_.write("PLANES/B.PLN", "b");
  dir_.write("PLANES/b.fly", "the user's own b");
  dir_.write("PLANES/C.PLN", "c");
  const ProgramRun r =
      select({"+", keys::down(), "+", keys::down(), "+"}, /*redirect=*/true);
  EXPECT_EQ(r.state.markedCount, 3);
  EXPECT_NE(r.output.find("\r\nFile already exists in module QUORTAXE at address "),
            std::string::npos)
      << r.output;
  EXPECT_EQ(dir_.list("PLANES"), (Names{"A.FLY", "B.PLN", "C.PLN", "b.fly"}));
  EXPECT_EQ(dir_.read("PLANES/b.fly"), "the user's own b");
  EXPECT_EQ(dir_.read("PLANES/B.PLN"), "b");
}

TEST_F(Renaming, ErrorReportAtTheConsoleWaitsForAKey) {
  dir_.write("PLANES/A.PLN", "a");
  dir_.write("PLANES/A.FLY", "older a");
  terminal_.queueText("PLANES\r");
  terminal_.queueKey("+");
  terminal_.queueKey(keys::kEsc);
  terminal_.queueKey("x");  // the key that the report waits for
  const ProgramRun r = runProgram(terminal_);
  EXPECT_EQ(r.keysLeft, 0u);
  // The report stands on the screen below the mark's row, then the key prompt.
  bool reported = false, prompted = false;
  for (int row = 1; row <= 25; ++row) {
    const std::string text = rowText(r.screen, row);
    reported |= text.rfind("File already exists in module QUORTAXE at address ", 0) == 0;
    prompted |= text.rfind("Hit any key to return to system", 0) == 0;
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(prompted);
  EXPECT_EQ(dir_.read("PLANES/A.FLY"), "older a");
}

TEST_F(Renaming, SecondRunListsOnlyWhatIsStillAPlane) {
  dir_.write("PLANES/CUB.PLN", "cub");
  dir_.write("PLANES/F16.PLN", "f16");
  dir_.write("PLANES/JET.PLN", "jet");
  select({keys::down(), "+"});

  ScriptedTerminal second;
  second.queueText("PLANES\r");
  second.queueKey(keys::kEsc);
  const ProgramRun r = runProgram(second);
  EXPECT_EQ(r.state.lastIndex, 1);
  EXPECT_EQ(r.state.planeNames[0], "CUB     ");
  EXPECT_EQ(r.state.planeNames[1], "JET     ");
}

TEST_F(Renaming, AbsoluteFolderWithForwardSlashes) {
  dir_.write("PLANES/F16.PLN", "f16");
  terminal_.queueText((dir_.path() / "PLANES").string() + "\r");
  terminal_.queueKey("+");
  terminal_.queueKey(keys::kEsc);
  runProgram(terminal_);
  EXPECT_EQ(dir_.list("PLANES"), (Names{"F16.FLY"}));
}

}  // namespace

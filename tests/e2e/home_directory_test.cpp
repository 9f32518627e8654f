// "~" at the prompt, as a person types it: the built-in dir lists the home directory's plane
// files, the marks rename the files there, and a directory really named "~" in the current
// directory is reached by ".\~" or "./~" and is left alone otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What is typed, and where the marked files are renamed ("home" or the current directory's
// "~", each holding fs/PLANES with CUB.PLN and jet.pln).
struct HomeCase {
  const char* name;
  std::string typed;
  std::string renamedIn;
};
void PrintTo(const HomeCase& c, std::ostream* out) { *out << c.name; }

class HomeAtThePrompt : public ::testing::TestWithParam<HomeCase> {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    here_ = fs::canonical(dir_.path()).string();
    for (const char* root : {"home", "~"}) {
      dir_.write(std::string(root) + "/fs/PLANES/CUB.PLN", root);
      dir_.write(std::string(root) + "/fs/PLANES/jet.pln", root);
    }
  }
  TemporaryDirectory dir_;
  std::string here_;
};

TEST_P(HomeAtThePrompt, TheBuiltInDirListsItAndTheMarksRenameTheFilesThere) {
  PtyProgram program = quortaxeProgram(here_, "", {"HOME=" + here_ + "/home"});
  program.rows = 40;
  PtySession session(program);
  ASSERT_TRUE(session.waitForText(kPrompt)) << session.screenText();
  session.send(GetParam().typed + "\r");
  ASSERT_TRUE(session.waitFor([&] { return session.columnOf(kFirstListRow, "->") == kMarkColumn; }))
      << session.screenText();
  session.settle();
  EXPECT_EQ(session.textAt(kFirstListRow, kNameColumn, 8), "CUB     ");
  EXPECT_EQ(session.textAt(kFirstListRow + 1, kNameColumn, 8), "JET     ");
  session.send("+");
  session.sendKey(VTERM_KEY_DOWN);
  session.send("+");
  session.sendKey(VTERM_KEY_ESCAPE);
  const std::optional<ExitStatus> status = session.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running:\n" << session.screenText();
  EXPECT_EQ(status->code, 0);

  const std::string renamedIn = GetParam().renamedIn;
  const std::string other = renamedIn == "home" ? "~" : "home";
  EXPECT_EQ(dir_.list(renamedIn + "/fs/PLANES"), (std::vector<std::string>{"CUB.FLY", "jet.fly"}));
  EXPECT_EQ(dir_.list(other + "/fs/PLANES"), (std::vector<std::string>{"CUB.PLN", "jet.pln"}));
  EXPECT_TRUE(session.screenContains("quortaxe: 2 files renamed in " + here_ + "/" + renamedIn +
                                     "/fs/PLANES:"))
      << session.screenText();
  // The listing's own line says which directory it listed.
  std::string upper = here_ + "/" + renamedIn + "/fs/PLANES";
  for (char& c : upper) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  EXPECT_NE(dir_.read("planes.pck").find(" Directory of  C:" + upper + "\r\n"), std::string::npos)
      << dir_.read("planes.pck");
}

INSTANTIATE_TEST_SUITE_P(
    Typed, HomeAtThePrompt,
    ::testing::Values(HomeCase{"LinuxSpelling", "~/fs/PLANES", "home"},
                      HomeCase{"DosSpelling", "~\\FS\\PLANES", "home"},
                      HomeCase{"ADirectoryNamedTilde", ".\\~\\fs\\planes", "~"},
                      HomeCase{"ADirectoryNamedTildeLinuxSpelling", "./~/fs/PLANES", "~"}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

// Without a home, "~" is a name like any other: here the directory of that name.
TEST(HomeAtThePromptWithoutHome, TildeIsAnOrdinaryName) {
  ::unsetenv("COMSPEC");
  TemporaryDirectory dir;
  const std::string here = fs::canonical(dir.path()).string();
  dir.write("~/fs/PLANES/CUB.PLN", "cub");
  PtyProgram program = quortaxeProgram(here, "", {"HOME="});
  PtySession session(program);
  ASSERT_TRUE(session.waitForText(kPrompt)) << session.screenText();
  session.send("~/fs/PLANES\r");
  ASSERT_TRUE(session.waitFor([&] { return session.columnOf(kFirstListRow, "->") == kMarkColumn; }))
      << session.screenText();
  session.settle();
  session.send("+");
  session.sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(session.waitExit(5s).has_value()) << session.screenText();
  EXPECT_EQ(dir.list("~/fs/PLANES"), std::vector<std::string>{"CUB.FLY"});
}

}  // namespace

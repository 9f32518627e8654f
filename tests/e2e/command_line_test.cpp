// The real program from the command line, in a pseudo-terminal read through a terminal
// emulator: the options answer without touching the terminal, any other argument is refused
// with one line on standard error and exit code 2; and `make demo`'s script, from the prompt to
// the renamed sample files in a temporary directory of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

const std::string kHelpStart = "Usage: quortaxe [-h | --help | -V | --version]\n";
const std::regex kVersion("quortaxe [0-9]+\\.[0-9]+\\.[0-9]+\n");

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string refusal(const std::string& argument) {
  return "quortaxe: unknown argument '" + argument + "'; 'quortaxe --help' shows the usage\n";
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  enum { kHelp, kVersion, kRefused } answer;
  std::string refused;  // the argument the refusal names
};
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class Arguments : public ::testing::TestWithParam<ArgumentCase> {
 protected:
  PtyProgram program() const {
    PtyProgram program;
    program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    program.workingDirectory = dir_.path().string();
    return program;
  }

  TemporaryDirectory dir_;
};

// Both streams into files, the terminal still the controlling one: not one byte reaches it.
TEST_P(Arguments, AnswerOnTheirStreamsWithoutWritingToTheTerminal) {
  const ArgumentCase& c = GetParam();
  PtyProgram run = program();
  run.path = "/bin/sh";
  run.arguments = {"-c", "\"$@\" > out.txt 2> err.txt; echo $? > code.txt", "sh", QUORTAXE_BINARY};
  run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
  PtySession session(run);
  const std::optional<ExitStatus> status = session.waitExit(3s);
  ASSERT_TRUE(status.has_value()) << "still running:\n" << session.screenText();

  EXPECT_EQ(dir_.read("code.txt"), std::to_string(c.exitCode) + "\n");
  EXPECT_EQ(session.bytesReceived(), 0u) << session.screenText();
  EXPECT_TRUE(terminalRestored(session));
  EXPECT_FALSE(dir_.exists("planes.pck")) << "the program ran";
  const std::string out = dir_.read("out.txt");
  const std::string err = dir_.read("err.txt");
  switch (c.answer) {
    case ArgumentCase::kHelp:
      EXPECT_EQ(out.rfind(kHelpStart, 0), 0u) << out;
      EXPECT_NE(out.find("\nLeaving:\n"), std::string::npos) << out;
      EXPECT_NE(out.find("ESCDELAY"), std::string::npos) << out;
      for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
           start = end + 1) {
        EXPECT_LT(end - start, 80u) << "too wide for the terminal: " << out.substr(start, end - start);
      }
      EXPECT_EQ(err, "");
      break;
    case ArgumentCase::kVersion:
      EXPECT_TRUE(std::regex_match(out, kVersion)) << out;
      EXPECT_EQ(err, "");
      break;
    case ArgumentCase::kRefused:
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, refusal(c.refused));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Arguments,
    ::testing::Values(
        ArgumentCase{"ShortHelp", {"-h"}, 0, ArgumentCase::kHelp, ""},
        ArgumentCase{"LongHelp", {"--help"}, 0, ArgumentCase::kHelp, ""},
        ArgumentCase{"ShortVersion", {"-V"}, 0, ArgumentCase::kVersion, ""},
        ArgumentCase{"LongVersion", {"--version"}, 0, ArgumentCase::kVersion, ""},
        ArgumentCase{"HelpDecidesBeforeWhatFollows", {"--help", "--bogus"}, 0,
                     ArgumentCase::kHelp, ""},
        ArgumentCase{"UnknownOption", {"--bogus"}, 2, ArgumentCase::kRefused, "--bogus"},
        ArgumentCase{"TheDirectoryAsAnArgument", {"PLANES"}, 2, ArgumentCase::kRefused, "PLANES"},
        ArgumentCase{"TheFirstWrongArgumentDecides", {"-x", "--help"}, 2,
                     ArgumentCase::kRefused, "-x"},
        ArgumentCase{"AnEmptyArgument", {""}, 2, ArgumentCase::kRefused, ""},
        ArgumentCase{"ACapitalH", {"-H"}, 2, ArgumentCase::kRefused, "-H"},
        // A name from a hostile directory (quortaxe *) cannot work the terminal.
        ArgumentCase{"ControlsInTheArgument", {"\x1b[31mred\x9b" "2J"}, 2,
                     ArgumentCase::kRefused, "?[31mred?2J"}),
    [](const auto& info) { return std::string(info.param.name); });

// On the terminal itself the answer stands on the user's screen from its first row: nothing
// was cleared, no screen of the program's own was taken, and the modes are as they were.
TEST_F(Arguments, OnTheTerminalTheAnswerStandsOnTheUsersScreen) {
  for (const std::string argument : {"--help", "--bogus"}) {
    SCOPED_TRACE(argument);
    PtyProgram run = program();
    run.path = QUORTAXE_BINARY;
    run.arguments = {argument};
    run.rows = 50;  // room for the whole usage text
    PtySession session(run);
    const std::optional<ExitStatus> status = session.waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << session.screenText();
    EXPECT_FALSE(status->signalled);
    EXPECT_EQ(status->code, argument == "--help" ? 0 : 2);
    EXPECT_TRUE(terminalRestored(session));
    EXPECT_FALSE(session.screenContains(kPrompt));
    if (argument == "--help") {
      EXPECT_EQ(session.rowText(1).rfind("Usage: quortaxe", 0), 0u) << session.screenText();
    } else {
      // One line, and the cursor at the start of the next.
      std::string line = refusal(argument);
      line.pop_back();
      EXPECT_EQ(session.rowText(1).rfind(line, 0), 0u) << session.screenText();
      EXPECT_EQ(session.rowText(2).find_first_not_of(' '), std::string::npos)
          << session.screenText();
      EXPECT_EQ(session.cursorRow(), 2);
      EXPECT_EQ(session.cursorColumn(), 1);
    }
  }
}

// --- make demo ----------------------------------------------------------------------------

// The demo's script copies the samples into a fresh directory under TMPDIR and runs the
// program there; the README's keys rename two of them, and the samples themselves stay.
TEST(Demo, TheReadmesKeysRenameTwoSamplesInAFreshDirectory) {
  const std::filesystem::path source = std::filesystem::path(TESTS_SOURCE_DIR).parent_path();
  const std::vector<std::string> samples = namesIn(source / "demo");
  TemporaryDirectory tmp;
  PtyProgram run;
  run.path = "/bin/bash";
  run.arguments = {(source / "scripts/demo.sh").string(), QUORTAXE_BINARY};
  run.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                     "TMPDIR=" + tmp.path().string()};
  run.workingDirectory = tmp.path().string();
  PtySession session(run);
  // What to type stands on the screen until Enter starts the program, which then covers it.
  ASSERT_TRUE(session.waitForText("Press Enter to start.")) << session.screenText();
  EXPECT_TRUE(session.screenContains("At the prompt type PLANES")) << session.screenText();
  session.send("\r");
  ASSERT_TRUE(session.waitForText(kPrompt)) << session.screenText();

  session.send("PLANES\r");
  // Seven samples are listed; the eighth has a name too long for DOS and is left out.
  ASSERT_TRUE(session.waitFor([&] { return session.rowText(5).find("-> AIRLINER") == 29; }))
      << session.screenText();
  session.settle();
  EXPECT_EQ(session.rowText(11).substr(32, 8), "TRAINER ") << session.screenText();
  EXPECT_EQ(session.rowText(12).find_first_not_of(' '), std::string::npos)
      << session.screenText();
  session.sendKey(VTERM_KEY_DOWN);
  session.send("+");
  session.sendKey(VTERM_KEY_DOWN);
  session.sendKey(VTERM_KEY_DOWN);
  session.send("+");
  session.sendKey(VTERM_KEY_ESCAPE);
  const std::optional<ExitStatus> status = session.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running:\n" << session.screenText();
  EXPECT_FALSE(status->signalled);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(terminalRestored(session));
  EXPECT_TRUE(session.screenContains("PLANES now holds:")) << session.screenText();

  const std::vector<std::string> made = tmp.list();
  ASSERT_EQ(made.size(), 1u) << "one fresh directory";
  EXPECT_EQ(made[0].rfind("quortaxe-demo.", 0), 0u) << made[0];
  EXPECT_EQ(tmp.list(made[0] + "/PLANES"),
            (std::vector<std::string>{"AIRLINER.PLN", "BIPLANE.PLN", "GLIDER.FLY", "JET.PLN",
                                      "SEAPLANE.PLN", "TRAINER.PLN", "airship-long-name.pln",
                                      "balloon.fly"}));
  EXPECT_TRUE(tmp.exists(made[0] + "/planes.pck"));
  EXPECT_EQ(namesIn(source / "demo"), samples) << "the samples themselves changed";
}

}  // namespace

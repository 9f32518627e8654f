// The descriptions made for tests: the changes asked for are what the terminfo library reads
// through TERMINFO and TERM, the rest is the base's; a description that cannot be made says
// why instead of leaving the test to run on another.
#include "tests/support/made_description.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "services/terminal/terminfo.h"

namespace {

// Reads `made` as a program started with its environment would.
std::optional<TerminalDescription> loaded(const MadeDescription& made) {
  ::setenv("TERMINFO", made.directory().c_str(), 1);
  std::optional<TerminalDescription> description = TerminalDescription::load(made.name().c_str());
  ::unsetenv("TERMINFO");
  return description;
}

TEST(MadeDescription, HoldsTheChangesAndTheRestOfTheBase) {
  const MadeDescription made({"xterm-256color",
                              "made-for-a-test",
                              {"hpa", "xenl"},
                              {"cup=\\E[%i%p1%s;%p2%dH$<5>", "colors#8", "xon"}});
  ASSERT_TRUE(made.compiled());
  EXPECT_EQ(made.environment(), (std::vector<std::string>{"TERMINFO=" + made.directory(),
                                                          "TERM=made-for-a-test"}));
  const std::optional<TerminalDescription> description = loaded(made);
  ASSERT_TRUE(description.has_value()) << made.source();
  EXPECT_EQ(description->string("cup"), "\x1b[%i%p1%s;%p2%dH$<5>");
  EXPECT_EQ(description->number("colors"), 8);
  EXPECT_TRUE(description->flag("xon"));
  EXPECT_EQ(description->string("hpa"), "") << "removed";
  EXPECT_FALSE(description->flag("xenl")) << "removed";
  EXPECT_EQ(description->string("vpa"), "\x1b[%i%p1%dd") << "the base's";
  EXPECT_TRUE(description->flag("am")) << "the base's";
}

TEST(MadeDescription, ItsDirectoryGoesWithIt) {
  std::string directory;
  {
    const MadeDescription made({"xterm-256color", "made-and-gone", {}, {}});
    ASSERT_TRUE(made.compiled());
    directory = made.directory();
    EXPECT_TRUE(std::filesystem::is_directory(directory));
  }
  EXPECT_FALSE(std::filesystem::exists(directory));
}

struct UnmadeCase {
  const char* name;
  DescriptionChanges changes;
  const char* said;  // a part of what compiled() reports
};
void PrintTo(const UnmadeCase& c, std::ostream* out) { *out << c.name; }

class Unmade : public ::testing::TestWithParam<UnmadeCase> {};

TEST_P(Unmade, SaysWhy) {
  const MadeDescription made(GetParam().changes);
  const ::testing::AssertionResult compiled = made.compiled();
  ASSERT_FALSE(compiled);
  EXPECT_NE(std::string(compiled.message()).find(GetParam().said), std::string::npos)
      << compiled.message();
}

INSTANTIATE_TEST_SUITE_P(
    MadeDescriptions, Unmade,
    ::testing::Values(
        UnmadeCase{"NoSuchBase", {"no-such-terminal-type", "made-from-nothing", {}, {}}, "infocmp"},
        UnmadeCase{"RefusedByTic",
                   {"xterm-256color", "made-wrong", {}, {"use=no-such-terminal-type"}},
                   "resolution of use="},
        UnmadeCase{"NoName", {"xterm-256color", "", {}, {}}, "no name"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The description's strings as the program fills them in: a string that asks for anything but
// the numbers given is never filled in, every description in the database passes that check
// for the strings the program uses, and padding becomes pad characters or waits, or nothing,
// as the description and the line ask. And the waits are kept where they belong when sent.
#include "services/terminal/terminfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "services/terminal/terminal_output.h"
#include "tests/support/made_description.h"

namespace {

using namespace std::chrono_literals;

struct FillableCase {
  const char* what;
  const char* capability;
  int parameters;
  bool fillable;
};

class Fillable : public testing::TestWithParam<FillableCase> {};

TEST_P(Fillable, OnlyWhereTheStringAsksForTheNumbersGiven) {
  const FillableCase& c = GetParam();
  EXPECT_EQ(TerminalDescription::fillable(c.capability, c.parameters), c.fillable)
      << c.capability << " with " << c.parameters;
}

INSTANTIATE_TEST_SUITE_P(
    Strings, Fillable,
    testing::Values(
        FillableCase{"Cup", "\x1b[%i%p1%d;%p2%dH", 2, true},
        FillableCase{"CupWithText", "\x1b[%i%p1%s;%p2%dH", 2, false},
        FillableCase{"HpaWithText", "\x1b[%i%p1%sG", 1, false},
        FillableCase{"FormattedText", "\x1b[%p1%:-5sG", 1, false},
        FillableCase{"TextLength", "\x1b[%p1%l%dG", 1, false},
        FillableCase{"FormattedNumber", "\x1b[%p1%03d;%p1%:-3xG", 1, true},
        FillableCase{"ThirdParameterOfTwo", "\x1b[%p1%d;%p3%dH", 2, false},
        FillableCase{"SecondParameterOfOne", "\x1b[%p2%dG", 1, false},
        FillableCase{"ParameterZero", "\x1b[%p0%dG", 1, false},
        FillableCase{"InOrderAsGiven", "\x1b[%i%d;%dH", 2, true},
        FillableCase{"InOrderPastThoseGiven", "\x1b[%d;%d;%dH", 2, false},
        FillableCase{"LonePercentAtTheEnd", "\x1b[%p1%dK%", 1, true},
        FillableCase{"ColourConditions",
                     "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 1,
                     true},
        FillableCase{"Variables", "%p1%Pa%ga%ga%+%d", 1, true},
        FillableCase{"Character", "%p1%{32}%+%c%'x'%c", 1, true},
        FillableCase{"QuoteUnclosed", "%p1%'", 1, false},
        FillableCase{"QuoteCutShort", "%p1%'x", 1, false},
        FillableCase{"BraceUnclosed", "%p1%{12", 1, false},
        FillableCase{"VariableUnnamed", "%p1%P", 1, false},
        FillableCase{"FormatWithoutConversion", "%p1%:-", 1, false},
        FillableCase{"NoOperatorOfTheLanguage", "\x1b[%i%p1%z;%p2%dH", 2, false},
        FillableCase{"PlainText", "\x1b[H\x1b[2J", 1, true}),
    [](const auto& info) { return std::string(info.param.what); });

// The strings the program fills in, with as many numbers as it gives each.
struct Used {
  const char* name;
  int parameters;
};
constexpr Used kUsedStrings[] = {
    {"cup", 2},  {"csr", 2},   {"hpa", 1},   {"vpa", 1},   {"cuf", 1},   {"cub", 1},
    {"cud", 1},  {"cuu", 1},   {"ech", 1},   {"dl", 1},    {"il", 1},    {"setaf", 1},
    {"setab", 1}, {"home", 0}, {"cuf1", 0},  {"cub1", 0},  {"cud1", 0},  {"cuu1", 0},
    {"cr", 0},   {"clear", 0}, {"ed", 0},    {"el", 0},    {"dl1", 0},   {"il1", 0},
    {"rmir", 0}, {"sgr0", 0},  {"bold", 0},  {"blink", 0}, {"rev", 0},   {"smso", 0},
    {"smul", 0}, {"op", 0},    {"civis", 0}, {"cnorm", 0}, {"cvvis", 0}, {"smcup", 0},
    {"rmcup", 0}, {"smkx", 0}, {"rmkx", 0},  {"bel", 0},   {"flash", 0}};

// Every type in the terminfo database on this machine.
std::vector<std::string> installedTypes() {
  std::set<std::string> types;
  for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    for (const auto& letter : std::filesystem::directory_iterator(root, error)) {
      std::error_code inner;
      for (const auto& entry : std::filesystem::directory_iterator(letter.path(), inner)) {
        types.insert(entry.path().filename().string());
      }
    }
  }
  return {types.begin(), types.end()};
}

// The check refuses nothing a real terminal's description holds: a refusal there would take
// a motion or a colour from a terminal that has it.
TEST(FillableOnTheDatabase, PassesEveryStringTheProgramUsesOfEveryInstalledType) {
  const std::vector<std::string> types = installedTypes();
  ASSERT_GE(types.size(), 30u) << "no terminfo database here";
  int strings = 0;
  for (const std::string& type : types) {
    const std::optional<TerminalDescription> description = TerminalDescription::load(type.c_str());
    if (!description) continue;  // an alias the library does not load on its own
    for (const Used& used : kUsedStrings) {
      const std::string value = description->string(used.name);
      if (value.empty()) continue;
      ++strings;
      EXPECT_TRUE(TerminalDescription::fillable(value, used.parameters))
          << type << " " << used.name << "=" << value;
    }
  }
  EXPECT_GT(strings, 1000) << "too few strings looked at to mean anything";
}

TEST(Fill, FillsInNumbersAndRefusesAStringThatAsksForText) {
  const std::optional<TerminalDescription> xterm = TerminalDescription::load("xterm-256color");
  ASSERT_TRUE(xterm.has_value());
  EXPECT_EQ(xterm->fill(xterm->string("cup"), {2, 3}).bytes(), "\x1b[3;4H");
  EXPECT_EQ(xterm->fill(xterm->string("setaf"), {11}).bytes(), "\x1b[93m");
  // What the library would take a pointer for is never handed to it.
  EXPECT_TRUE(xterm->fill("\x1b[%i%p1%s;%p2%dH", {2, 3}).empty());
  EXPECT_TRUE(xterm->fill("\x1b[%p3%dH", {2, 3}).empty());
  // Given no numbers, a string is sent as it stands, as the library's own sending does.
  EXPECT_EQ(xterm->fill("\x1b%\x1b!1").bytes(), "\x1b%\x1b!1");
  EXPECT_EQ(xterm->fill("%p1%s").bytes(), "%p1%s");
  EXPECT_EQ(xterm->fillableString("cup", 2), xterm->string("cup"));
  EXPECT_EQ(xterm->fillableString("cup", 1), "");
}

// --- padding ------------------------------------------------------------------------------

struct PaddingCase {
  const char* what;
  std::vector<std::string> removed;  // from xterm-256color
  std::vector<std::string> set;
  long lineRate;
  const char* capability;
  std::string bytes;
  std::vector<TerminalOutput::Pause> pauses;
};

void PrintTo(const PaddingCase& c, std::ostream* out) { *out << c.what; }

class Padding : public testing::TestWithParam<PaddingCase> {};

TEST_P(Padding, BecomesPadCharactersOrWaitsOrNothingAsTheTerminalAsks) {
  const PaddingCase& c = GetParam();
  MadeDescription made({"xterm-256color", "xterm-padded", c.removed, c.set});
  ASSERT_TRUE(made.compiled());
  const std::optional<TerminalDescription> description = made.load(c.lineRate);
  ASSERT_TRUE(description.has_value());
  const TerminalOutput out = description->fill(c.capability);
  EXPECT_EQ(out.bytes(), c.bytes);
  EXPECT_EQ(out.pauses(), c.pauses);
}

const std::string kTenNulls(10, '\0');

INSTANTIATE_TEST_SUITE_P(
    Descriptions, Padding,
    testing::Values(
        // No pad character: the line waits after the padded part, and only there.
        PaddingCase{"WaitedWithoutPadCharacter", {"xon"}, {"npc"}, 38400, "A$<5>B$<2.5*>C",
                    "ABC", {{1, 5000us}, {2, 2500us}}},
        // Pad characters: as many as the line carries meanwhile (9600 baud: 960 a second).
        PaddingCase{"PadCharactersAtTheLinesRate", {"xon", "npc"}, {}, 9600, "A$<10.4>B",
                    "A" + std::string(9, '\0') + "B", {}},
        PaddingCase{"TheDescriptionsPadCharacter", {"xon", "npc"}, {"pad=*"}, 9600, "A$<10>B",
                    "A*********B", {}},
        // Flow control: only a mandatory padding is honoured.
        PaddingCase{"DroppedUnderFlowControl", {}, {"xon", "npc"}, 38400, "A$<5>B", "AB", {}},
        PaddingCase{"MandatoryUnderFlowControl", {}, {"xon", "npc"}, 38400, "A$<5/>B", "AB",
                    {{1, 5000us}}},
        // A line slower than the description's pb needs no padding.
        PaddingCase{"DroppedBelowThePaddingRate", {"xon"}, {"npc", "pb#19200"}, 9600, "A$<5>B",
                    "AB", {}},
        PaddingCase{"KeptFromThePaddingRate", {"xon"}, {"npc", "pb#19200"}, 19200, "A$<5>B",
                    "AB", {{1, 5000us}}},
        // No terminal needs the line held longer for one string.
        PaddingCase{"HeldASecondAtMost", {"xon"}, {"npc"}, 38400, "A$<5000>B", "AB",
                    {{1, 1000000us}}},
        PaddingCase{"HeldASecondAtMostInAll", {"xon"}, {"npc"}, 38400, "A$<600>B$<600>C$<600>D",
                    "ABCD", {{1, 600000us}, {2, 400000us}}},
        // Padding without a number is none; what only looks like padding is text.
        PaddingCase{"WithoutANumber", {"xon"}, {"npc"}, 38400, "A$<*>B$</>C", "ABC", {}},
        PaddingCase{"MalformedIsText", {"xon"}, {"npc"}, 38400, "A$<x>B$<5", "A$<x>B$<5", {}},
        PaddingCase{"NoneWithoutPadding", {"xon"}, {"npc"}, 38400, "ABC", "ABC", {}}),
    [](const auto& info) { return std::string(info.param.what); });

// --- sending ------------------------------------------------------------------------------

TEST(SendThrough, WaitsBetweenThePartsAndStopsAtAFailure) {
  TerminalOutput out(std::string("AB"));
  out.waitHere(3ms);
  out += std::string_view("C");
  out.waitHere(4ms);
  out.waitHere(5ms);
  TerminalOutput more(std::string("D"));
  more.waitHere(6ms);
  out += more;
  EXPECT_EQ(out.waited(), 18ms);
  std::vector<std::string> happened;
  const auto write = [&](std::string_view bytes) {
    happened.push_back(std::string(bytes));
    return 0;
  };
  const auto wait = [&](TerminalOutput::Wait length) {
    happened.push_back("wait " + std::to_string(length.count() / 1000));
  };
  EXPECT_EQ(out.sendThrough(write, wait), 0);
  EXPECT_EQ(happened, (std::vector<std::string>{"AB", "wait 3", "C", "wait 4", "wait 5", "D",
                                                "wait 6"}));
  happened.clear();
  const auto failing = [&](std::string_view bytes) {
    happened.push_back(std::string(bytes));
    return EIO;
  };
  EXPECT_EQ(out.sendThrough(failing, wait), EIO);
  EXPECT_EQ(happened, std::vector<std::string>{"AB"}) << "nothing after the failure";
}

TEST(Cost, CountsAWaitAsTheBytesTheLineCarriesMeanwhile) {
  TerminalOutput padded(std::string("\x1b[5;5H"));
  padded.waitHere(1000ms);
  EXPECT_GT(padded.cost(3840), 3840u);
  EXPECT_EQ(TerminalOutput(std::string("\x1b[B")).cost(3840), 3u);
}

}  // namespace

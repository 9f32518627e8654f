// The error report on its own: the address field, the report line, how it is written, and the
// key wait that only a person at the terminal gets.
#include "services/system/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "services/console.h"
#include "services/dos/error_table.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_terminal.h"

namespace {

// Follows a report from its parts to the terminal: an offset becomes address text, a code pointer
// becomes its offset in the executable, and message and address join into one line. The later
// tests drive a console on a scripted terminal, where Rig collects redirected output in a string,
// apart from the text on the screen.
TEST(ReportAddress, IsTheOffsetInTwoGroupsOfFourHexDigits) {
  struct Case {
    const char* name;
    uintptr_t offset;
    const char* text;
  };
  // 0xABCDE splits into 0xA and 0xBCDE, each padded to four digits: 000A:BCDE. Past 32 bits the
  // upper part is lost, so 0x123456789 shows as 2345:6789.
  const Case cases[] = {
      {"Zero", 0, "0000:0000"},
      {"LowGroupOnly", 0x8BB1, "0000:8BB1"},
      {"LeadingZerosInBoth", 0xABCDE, "000A:BCDE"},
      {"BothGroupsFull", 0xFFFFFFFF, "FFFF:FFFF"},
      {"UpperCaseDigits", 0x00FAce00, "00FA:CE00"},
      {"BitsPast32Dropped", static_cast<uintptr_t>(0x123456789ull), "2345:6789"},
  };
  for (const Case& c : cases) EXPECT_EQ(addressText(c.offset), c.text) << c.name;
}

// Never called: only its address is used, as a place inside the executable's image.
[[gnu::noinline]] int placeInTheProgram(int x) { return x * 3 + 1; }

TEST(ReportAddress, NamesAPlaceInTheExecutableByItsOffset) {
  const auto* function = reinterpret_cast<const char*>(&placeInTheProgram);
  const std::string here = reportAddress(function);
  EXPECT_EQ(reportAddress(function), here) << "the same place, the same text";
  // A pointer in no image also gives 0000:0000, so a lookup that failed each time would pass the
  // equality above but not this.
  EXPECT_NE(here, "0000:0000");
  // 16 bytes further into the same image: the offset grows by exactly that much.
  const std::string further = reportAddress(function + 16);
  // Leaving out the colon at index 4 joins both groups into one number, so a carry from the low
  // group into the high one still counts.
  const unsigned long hereValue = std::stoul(here.substr(0, 4) + here.substr(5), nullptr, 16);
  const unsigned long furtherValue =
      std::stoul(further.substr(0, 4) + further.substr(5), nullptr, 16);
  EXPECT_EQ(furtherValue - hereValue, 16u) << here << " then " << further;

  int onTheStack = 0;
  EXPECT_EQ(reportAddress(&onTheStack), "0000:0000") << "in no image";
  EXPECT_EQ(reportAddress(nullptr), "0000:0000");
}

TEST(ReportLine, IsTheMessageTheModuleAndTheAddress) {
  const auto* site = reinterpret_cast<const char*>(&placeInTheProgram);
  EXPECT_EQ(reportLine(numberOf(ErrorNumber::kFileNotFound), site),
            "File not found in module QUORTAXE at address " + reportAddress(site));
  EXPECT_EQ(reportLine(numberOf(ErrorNumber::kFileAlreadyExists), nullptr),
            "File already exists in module QUORTAXE at address 0000:0000");
  EXPECT_EQ(reportLine(99, nullptr), "Unprintable error in module QUORTAXE at address 0000:0000");
}

// The console on a scripted terminal, with what went into a redirected standard output.
struct Rig {
  // Members are built in declaration order, so terminal and streams exist before console takes
  // them. The sink captures this: a copied Rig would still append to the first one's output.
  Rig(bool inputIsConsole, bool outputIsConsole)
      : streams{inputIsConsole, outputIsConsole,
                [this](std::string_view bytes) { output.append(bytes); }},
        console(terminal, streams) {}

  ScriptedTerminal terminal;
  std::string output;
  HostStreams streams;
  Console console;
};

TEST(WriteReport, FramesTheLineInLineEnds) {
  Rig rig(true, false);
  writeReport(rig.console, "File not found in module QUORTAXE at address 0000:8BB1");
  EXPECT_EQ(rig.output, "\r\nFile not found in module QUORTAXE at address 0000:8BB1\r\n");
}

TEST(KeyWait, OnlyWhenInputAndOutputAreBothTheConsole) {
  struct Case {
    const char* name;
    bool inputIsConsole;
    bool outputIsConsole;
    bool waits;
  };
  const Case cases[] = {
      {"BothConsole", true, true, true},
      {"OutputRedirected", true, false, false},
      {"InputRedirected", false, true, false},
      {"BothRedirected", false, false, false},
  };
  for (const Case& c : cases) {
    Rig rig(c.inputIsConsole, c.outputIsConsole);
    EXPECT_EQ(reportWaitsForKey(rig.streams), c.waits) << c.name;
    if (c.waits) rig.terminal.queueKey("x");  // without a key, a wait fails the test
    awaitKeyWhenWatched(rig.console, rig.streams);
    // Zero after a wait means the key was taken; the other cases queued none.
    EXPECT_EQ(rig.terminal.pending(), 0u) << c.name;
    EXPECT_EQ(rig.output, "") << c.name << ": nothing around the console";
    // A result of 0 means the prompt starts in the row's first column.
    EXPECT_EQ(rowText(rig.console.screen(), 2).find("Hit any key to return to system"),
              c.waits ? 0 : std::string::npos)
        << c.name;
  }
}

TEST(KeyWait, ATerminalThatIsGoneAnswersTheWait) {
  Rig rig(true, true);
  rig.terminal.queueGone();
  awaitKeyWhenWatched(rig.console, rig.streams);  // returns: no key will ever come
  EXPECT_EQ(rig.terminal.pending(), 1u) << "the terminal stays gone";
}

}  // namespace

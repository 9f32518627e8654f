// The real program on a terminal that wraps the moment a character fills its last column (am
// without xenl: TERM=ansi), in a window of exactly the PC screen's 80 x 25 and of 80 x 24. On
// such a terminal a character written in the window's bottom-right cell scrolls the whole
// window up a row, so the program must never write one there, from the prompt to its end. The
// program's bytes are read twice: by the harness's emulator, which waits with the wrap as most
// terminals do, and by a terminal that wraps at once; both must show the same screen all along.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/immediate_wrap_terminal.h"
#include "tests/support/pc_palette.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

struct Window {
  const char* name;
  int rows;
};
void PrintTo(const Window& c, std::ostream* out) { *out << c.name; }

class ImmediateWrap : public ::testing::TestWithParam<Window> {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");  // the built-in interpreter
    // More planes than the list window has rows, so that it scrolls.
    for (int i = 0; i < 30; ++i) dir_.write("PLANES/P" + std::to_string(100 + i) + ".PLN", "p");
    // Standard error leads elsewhere: the summary after the run is text for the shell's
    // terminal once it is handed back, with lines as long as the paths in them, which wrap
    // there as any long line of text does. The program's own screen, its end included, is
    // what must never touch the bottom-right cell.
    const std::string shellCommand = "exec " + std::string(QUORTAXE_BINARY) + " 2>/dev/null";
    PtyProgram program = quortaxeProgram(dir_.path().string(), shellCommand,
                                         {"TERM=ansi", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    program.rows = GetParam().rows;
    program.columns = 80;
    follower_ = std::make_unique<ImmediateWrapTerminal>(program.rows, program.columns);
    session_ = std::make_unique<PtySession>(program);
    session_->watchOutput([this](std::string_view bytes) { follower_->take(bytes); });
  }

  // The terminal that wraps at once shows what the harness's emulator shows.
  void expectSameScreens(const char* when) {
    EXPECT_EQ(follower_->screenText(), session_->screenText())
        << when << ": the terminal that wraps at once (first) shows another screen";
  }

  bool markOnRow(int row) {
    return session_->waitFor([&] { return session_->columnOf(row, "->") == kMarkColumn; });
  }

  TemporaryDirectory dir_;
  std::unique_ptr<ImmediateWrapTerminal> follower_;
  std::unique_ptr<PtySession> session_;
};

TEST_P(ImmediateWrap, AWholeSessionNeverWritesTheBottomRightCell) {
  PtySession& s = *session_;
  ASSERT_TRUE(s.waitForText(kPrompt)) << s.screenText();
  s.settle();
  expectSameScreens("the prompt");

  s.send("PLANES\r");
  ASSERT_TRUE(markOnRow(kFirstListRow)) << s.screenText();
  s.settle();
  EXPECT_EQ(s.textAt(kFirstListRow, kNameColumn, 4), "P100") << s.screenText();
  expectSameScreens("the list");

  // A mark on the first row, then down to the window's bottom row and a mark there (whose
  // colour the "->" mark takes).
  s.send("+");
  for (int down = 0; down < kListRows - 1; ++down) s.sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(markOnRow(kLastListRow)) << s.screenText();
  s.send("+");
  ASSERT_TRUE(s.waitFor([&] {
    return s.cell(kLastListRow, kNameColumn).foreground ==
           shownInEightColoursAs(pc_colour::kLightGrey);
  })) << s.screenText();
  s.settle();
  expectSameScreens("a mark on the bottom row");

  // The list scrolls down to its last entry, one row at a time, and a mark there.
  for (int down = 0; down < 30 - kListRows; ++down) s.sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.waitFor([&] { return s.textAt(kLastListRow, kNameColumn, 4) == "P129"; }))
      << s.screenText();
  s.send("+");
  s.settle();
  EXPECT_EQ(s.textAt(kFirstListRow, kNameColumn, 4), "P111") << s.screenText();
  expectSameScreens("scrolled to the end");

  // And back up past the top, which beeps.
  for (int up = 0; up < 30; ++up) s.sendKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.waitFor([&] { return s.textAt(kFirstListRow, kMarkColumn, 7) == "-> P100"; }))
      << s.screenText();
  s.settle();
  expectSameScreens("scrolled back to the top");

  s.sendKey(VTERM_KEY_ESCAPE);
  const std::optional<ExitStatus> status = s.waitExit(3s);
  ASSERT_TRUE(status.has_value()) << s.screenText();
  EXPECT_EQ(status->code, 0);
  s.settle();
  expectSameScreens("the end, the terminal handed back");
  EXPECT_TRUE(dir_.exists("PLANES/P100.FLY"));
  EXPECT_TRUE(dir_.exists("PLANES/P118.FLY"));
  EXPECT_TRUE(dir_.exists("PLANES/P129.FLY"));

  EXPECT_GT(follower_->charactersWritten(), 0u);
  for (const ImmediateWrapTerminal::CornerWrite& write : follower_->cornerWrites()) {
    ADD_FAILURE() << "\"" << write.text << "\" written in the bottom-right cell after "
                  << write.byte << " bytes of " << s.bytesReceived();
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, ImmediateWrap,
                         ::testing::Values(Window{"ThePcScreensOwn80x25", 25},
                                           Window{"TheCommonDefault80x24", 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// The notice of a window too small ends on the window's last row at many sizes, and often in
// its last column: that cell too is left alone, the line cut short of it.
struct SmallWindow {
  const char* name;
  int rows;
  int columns;
};
void PrintTo(const SmallWindow& c, std::ostream* out) { *out << c.name; }

class ImmediateWrapNotice : public ::testing::TestWithParam<SmallWindow> {};

TEST_P(ImmediateWrapNotice, NeverWritesTheBottomRightCell) {
  const SmallWindow& window = GetParam();
  TemporaryDirectory dir;
  const std::string shellCommand = "exec " + std::string(QUORTAXE_BINARY) + " 2>/dev/null";
  PtyProgram program = quortaxeProgram(dir.path().string(), shellCommand,
                                       {"TERM=ansi", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  program.rows = window.rows;
  program.columns = window.columns;
  ImmediateWrapTerminal follower(window.rows, window.columns);
  PtySession session(program);
  session.watchOutput([&](std::string_view bytes) { follower.take(bytes); });
  // The notice always shows the window's size now.
  const std::string now = std::to_string(window.columns) + "x" + std::to_string(window.rows);
  ASSERT_TRUE(session.waitFor([&] {
    std::string text = session.screenText();
    std::erase(text, ' ');
    std::erase(text, '\n');
    return text.find(now) != std::string::npos;
  })) << session.screenText();
  session.settle();
  EXPECT_EQ(follower.screenText(), session.screenText());
  for (const ImmediateWrapTerminal::CornerWrite& write : follower.cornerWrites()) {
    ADD_FAILURE() << "\"" << write.text << "\" written in the bottom-right cell after "
                  << write.byte << " bytes";
  }
  session.kill(SIGTERM);
  EXPECT_TRUE(session.waitExit(3s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Windows, ImmediateWrapNotice,
                         ::testing::Values(SmallWindow{"ThreeByFive", 3, 5},
                                           SmallWindow{"OneByFifteen", 1, 15},
                                           SmallWindow{"TwoByTen", 2, 10},
                                           SmallWindow{"TwentyByFortySeven", 20, 47},
                                           SmallWindow{"TwentyThreeByEighty", 23, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Whole sessions of the real program in a pseudo-terminal, read through a terminal emulator:
// from the prompt to the renamed files, the error report and its key wait, and the terminal
// handed back as it was found.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/pc_palette.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // The built-in interpreter: what a user on this host gets.
    ::unsetenv("COMSPEC");
    dir_.write("PLANES/CUB.PLN", "cub");
    dir_.write("PLANES/F16.PLN", "f16");
    dir_.write("PLANES/JET.PLN", "jet");
  }

  // Starts the program (through /bin/sh when `shellCommand` is given, for redirections) and
  // waits for its prompt.
  void start(const std::string& shellCommand = "") {
    session_ = std::make_unique<PtySession>(quortaxeProgram(dir_.path().string(), shellCommand));
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
  }

  // Answers the prompt with PLANES and waits for the list.
  void openList() {
    session_->send("PLANES\r");
    ASSERT_TRUE(session_->waitFor(
        [&] { return session_->columnOf(kFirstListRow, "->") == kMarkColumn; }))
        << session_->screenText();
    session_->settle();
  }

  void expectEndedAndRestored() {
    const std::optional<ExitStatus> status = session_->waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << session_->screenText();
    EXPECT_FALSE(status->signalled);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminalRestored(*session_));
  }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(Session, FromThePromptToTheRenamedFiles) {
  start();
  EXPECT_EQ(session_->rowText(1).rfind(kPrompt, 0), 0u);
  EXPECT_TRUE(session_->cursorVisible());
  openList();

  const PtySession& s = *session_;
  EXPECT_EQ(s.rowText(1), std::string(25, ' ') + "Thandoravelisquarnex" + std::string(35, ' '));
  EXPECT_EQ(s.cell(1, 26).foreground, shownAs(pc_colour::kYellow));
  EXPECT_EQ(s.cell(2, 31).foreground, shownAs(pc_colour::kLightGreen));
  EXPECT_EQ(s.rowText(3).substr(16), "Use \u2195 to scroll - '+/-' to mark/unmark" +
                                         std::string(26, ' '));
  EXPECT_EQ(s.cell(3, 21).text, "\u2195");
  EXPECT_EQ(s.cell(3, 17).foreground, shownAs(pc_colour::kLightRed));
  EXPECT_EQ(s.rowText(4), std::string(75, '-') + "     ");
  EXPECT_EQ(s.textAt(kFirstListRow, kMarkColumn, 11), "-> CUB     ");
  EXPECT_EQ(s.textAt(kFirstListRow + 1, kNameColumn, 8), "F16     ");
  EXPECT_EQ(s.textAt(kFirstListRow + 2, kNameColumn, 8), "JET     ");
  EXPECT_EQ(s.cell(kFirstListRow, kNameColumn).foreground, shownAs(pc_colour::kYellow));
  EXPECT_FALSE(s.cursorVisible());

  // Mark CUB and JET; the marked names turn grey.
  session_->send("+");
  session_->sendKey(VTERM_KEY_DOWN);
  session_->sendKey(VTERM_KEY_DOWN);
  session_->send("+");
  ASSERT_TRUE(session_->waitFor([&] {
    return s.cell(kFirstListRow + 2, kNameColumn).foreground == shownAs(pc_colour::kLightGrey) &&
           s.textAt(kFirstListRow + 2, kMarkColumn, 2) == "->";
  })) << s.screenText();
  EXPECT_EQ(s.cell(kFirstListRow, kNameColumn).foreground, shownAs(pc_colour::kLightGrey));
  EXPECT_EQ(s.cell(kFirstListRow + 1, kNameColumn).foreground, shownAs(pc_colour::kYellow));
  EXPECT_EQ(s.textAt(kFirstListRow, kMarkColumn, 2), "  ");

  session_->sendKey(VTERM_KEY_ESCAPE);
  expectEndedAndRestored();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.FLY", "F16.PLN", "JET.FLY"}));
  EXPECT_EQ(dir_.read("PLANES/JET.FLY"), "jet");
  const std::string listing = dir_.read("planes.pck");
  EXPECT_NE(listing.find("\r\nCUB      PLN"), std::string::npos) << listing;
}

// The colours through every change of pair 0 and of the list: the line typed at the prompt in
// the prompt's grey on black, the list after it in its own colours, a mark on the bottom row
// (whose colour the "->" mark takes) with the blank between them black, and a burst of Downs
// typed ahead, which ends on the screen its last key leads to.
TEST_F(Session, ColoursHoldThroughThePromptTheMarksAndABurstOfKeys) {
  for (int i = 0; i < 40; ++i) {
    dir_.write("PLANES/P" + std::to_string(100 + i) + ".PLN", "p");
  }
  start();
  const PtySession& s = *session_;
  session_->send("PLA");
  ASSERT_TRUE(session_->waitForText("-> PLA")) << s.screenText();
  const int typed = static_cast<int>(std::string(kPrompt).size()) + 1;
  for (int column = 1; column <= typed + 3; ++column) {
    SCOPED_TRACE(column);
    if (column < typed + 3) {
      EXPECT_EQ(s.cell(1, column).foreground, shownAs(pc_colour::kLightGrey));
    }
    EXPECT_EQ(s.cell(1, column).background, shownAs(pc_colour::kBlack));
  }
  EXPECT_EQ(s.cell(2, 1).background, shownAs(pc_colour::kBlack));
  session_->send("NES\r");
  ASSERT_TRUE(session_->waitFor([&] { return s.columnOf(kFirstListRow, "->") == kMarkColumn; }))
      << s.screenText();
  session_->settle();
  EXPECT_EQ(s.cell(1, 26).foreground, shownAs(pc_colour::kYellow));
  EXPECT_EQ(s.cell(kFirstListRow, kNameColumn).foreground, shownAs(pc_colour::kYellow));
  EXPECT_EQ(s.cell(kFirstListRow, kMarkColumn).foreground, shownAs(pc_colour::kYellow));

  for (int down = 0; down < kListRows - 1; ++down) session_->sendKey(VTERM_KEY_DOWN);
  session_->send("+");
  ASSERT_TRUE(session_->waitFor([&] {
    return s.cell(kLastListRow, kNameColumn).foreground == shownAs(pc_colour::kLightGrey);
  })) << s.screenText();
  session_->settle();
  EXPECT_EQ(s.textAt(kLastListRow, kMarkColumn, 3), "-> ");
  EXPECT_EQ(s.cell(kLastListRow, kMarkColumn).foreground, shownAs(pc_colour::kLightGrey));
  EXPECT_EQ(s.cell(kLastListRow, kMarkColumn + 2).background, shownAs(pc_colour::kBlack));
  EXPECT_EQ(s.cell(kLastListRow - 1, kNameColumn).foreground, shownAs(pc_colour::kYellow));
  session_->send("-");
  ASSERT_TRUE(session_->waitFor(
      [&] { return s.cell(kLastListRow, kNameColumn).foreground == shownAs(pc_colour::kYellow); }))
      << s.screenText();
  session_->settle();
  EXPECT_EQ(s.cell(kLastListRow, kMarkColumn).foreground, shownAs(pc_colour::kYellow));

  // 20 Downs in one write: the cursor goes from entry 18 (P115) to entry 38, the window scrolls
  // by 20.
  std::string burst;
  for (int down = 0; down < 20; ++down) burst += "\x1b[B";
  session_->send(burst);
  ASSERT_TRUE(session_->waitFor([&] { return s.textAt(kLastListRow, kNameColumn, 4) == "P135"; }))
      << s.screenText();
  session_->settle();
  EXPECT_EQ(s.textAt(kFirstListRow, kNameColumn, 4), "P117");
  EXPECT_EQ(s.textAt(kLastListRow, kMarkColumn, 7), "-> P135");
  for (int row = kFirstListRow; row < kLastListRow; ++row) {
    EXPECT_EQ(s.textAt(row, kMarkColumn, 2), "  ") << "row " << row;
  }
  session_->sendKey(VTERM_KEY_ESCAPE);
  expectEndedAndRestored();
}

const std::regex kReportLine(
    "File already exists in module QUORTAXE at address [0-9A-F]{4}:[0-9A-F]{4}");

TEST_F(Session, ReportWaitsForAKeyAndStaysReadableAfterwards) {
  dir_.write("PLANES/cub.fly", "older cub");
  start();
  openList();
  session_->send("+");
  session_->sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(session_->waitForText("Hit any key to return to system")) << session_->screenText();
  EXPECT_TRUE(session_->screenContains("File already exists in module QUORTAXE at address "));

  // It waits: still running a while later, until a key comes.
  std::this_thread::sleep_for(300ms);
  session_->pump();
  EXPECT_FALSE(session_->waitExit(0ms).has_value());
  session_->send("x");
  expectEndedAndRestored();

  // Back on the user's own screen, the report line is still there to read.
  bool readable = false;
  for (int row = 1; row <= session_->rows(); ++row) {
    readable |= std::regex_search(session_->rowText(row), kReportLine);
  }
  EXPECT_TRUE(readable) << session_->screenText();
  EXPECT_EQ(dir_.read("PLANES/cub.fly"), "older cub");
  EXPECT_EQ(dir_.read("PLANES/CUB.PLN"), "cub");
}

TEST_F(Session, RedirectedReportGoesToTheFileAndAwaitsNoKey) {
  dir_.write("PLANES/cub.fly", "older cub");
  start("exec " + std::string(QUORTAXE_BINARY) + " > report.txt");
  openList();
  session_->send("+");
  session_->sendKey(VTERM_KEY_ESCAPE);
  expectEndedAndRestored();
  const std::string report = dir_.read("report.txt");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(report, match, std::regex("\r\n(.*)\r\n"))) << report;
  EXPECT_TRUE(std::regex_match(match[1].str(), kReportLine)) << report;
}

TEST_F(Session, CtrlCAtThePromptBreaksAndWaits) {
  start();
  session_->send("PLA\x03");
  ASSERT_TRUE(session_->waitForText("Hit any key to return to system")) << session_->screenText();
  EXPECT_EQ(session_->rowText(1).rfind(std::string(kPrompt) + "PLA*Break*", 0), 0u)
      << session_->screenText();
  // Keys typed during the report's short pause are emptied away; this one comes after it.
  std::this_thread::sleep_for(300ms);
  session_->send(" ");
  expectEndedAndRestored();
  EXPECT_FALSE(dir_.exists("planes.pck"));
}

}  // namespace

// The program on terminals whose descriptions hold something odd, or lack what the usual ones
// have: each description is made for the test from xterm-256color (made_description.h), the
// terminal the emulator is, and the program is read through the emulator as a person sees it.
// A capability the program cannot use must be done without, or the terminal refused in so many
// words; never a crash, a stall, a screen left wrong or a terminal left changed.
// (vt52 itself is left out: the emulator follows none of its sequences.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/made_description.h"
#include "tests/support/pc_palette.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

// Long enough for every step of a working program, short of a program that stalls on each
// motion of the cursor: no measure of speed.
constexpr auto kWithin = 6s;

// The planes, in the order the list shows them: more than the ten Downs a session makes.
const std::vector<std::string> kPlanes{"AIRLINER", "BALLOON", "BIPLANE",  "CESSNA",
                                       "CUB",      "F16",     "GLIDER",   "JET",
                                       "MUSTANG",  "SPITFIRE", "TRAINER", "ZEPPELIN"};
constexpr int kDowns = 10;

constexpr char kBase[] = "xterm-256color";
// A string parameter where the terminal wants a number: filled in, it reads memory at the
// address the number makes.
constexpr char kStringCup[] = "cup=\\E[%i%p1%s;%p2%dH";
constexpr char kStringHpa[] = "hpa=\\E[%i%p1%sG";

// A row of the list as it shows: `entry` at the name column, the "->" mark before it when
// `withMark`, blanks everywhere else.
std::string listRow(const std::string& entry, bool withMark) {
  std::string row(80, ' ');
  if (withMark) row.replace(kMarkColumn - 1, 2, "->");
  row.replace(kNameColumn - 1, entry.size(), entry);
  return row;
}

const std::string kTitleRows[] = {
    std::string(25, ' ') + "Thandoravelisquarnex" + std::string(35, ' '),
    std::string(30, ' ') + "Quorbelind" + std::string(40, ' '),
    std::string(16, ' ') + "Use \u2195 to scroll - '+/-' to mark/unmark" + std::string(26, ' '),
    std::string(75, '-') + std::string(5, ' '),
};

// What a cell looks like, for comparing two and for failure messages.
std::string lookOf(const ScreenCell& cell) {
  std::ostringstream look;
  look << "foreground " << cell.foreground << ", background " << cell.background
       << (cell.bold ? ", bold" : "") << (cell.blink ? ", blinking" : "")
       << (cell.reverse ? ", reverse" : "") << (cell.underline ? ", underlined" : "");
  return look.str();
}

class OddDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");  // the built-in interpreter
    for (const std::string& name : kPlanes) dir_.write("PLANES/" + name + ".PLN", name);
  }

  // Makes the description and starts the program on it (through /bin/sh when `shellCommand`
  // is given), in a window of `rows` x `columns`.
  void start(const DescriptionChanges& changes, const std::string& shellCommand = "",
             int rows = 25, int columns = 80) {
    description_ = std::make_unique<MadeDescription>(changes);
    ASSERT_TRUE(description_->compiled());
    PtyProgram program =
        quortaxeProgram(dir_.path().string(), shellCommand, description_->environment());
    program.rows = rows;
    program.columns = columns;
    session_ = std::make_unique<PtySession>(program);
  }

  // The screen, and whether and how the program ended, for failure messages.
  std::string state() {
    std::string text = session_->screenText();
    if (const std::optional<ExitStatus> status = session_->waitExit(0ms)) {
      text += status->signalled ? "\nended by signal " + std::to_string(status->signal)
                                : "\nended with exit code " + std::to_string(status->code);
    } else {
      text += "\nstill running";
    }
    return text;
  }

  // Pumps until `ready` holds, for kWithin at most; stops early once the program has ended.
  // Whether `ready` holds.
  bool shows(const std::function<bool()>& ready) {
    session_->waitFor([&] { return ready() || session_->waitExit(0ms).has_value(); }, kWithin);
    return ready();
  }

  // The program run by a shell that writes "AFTER" once it has ended.
  static std::string thenAfter() {
    return "'" + std::string(QUORTAXE_BINARY) + "'; printf 'AFTER'";
  }

  // ESC, the end, and the cells of the shell's "AFTER" then; none when it does not show.
  std::vector<ScreenCell> cellsAfterTheEnd() {
    PtySession& s = *session_;
    s.sendKey(VTERM_KEY_ESCAPE);
    if (!s.waitExit(kWithin).has_value()) return {};
    for (int row = 1; row <= s.rows(); ++row) {
      if (const int column = s.columnOf(row, "AFTER")) {
        std::vector<ScreenCell> cells;
        for (int c = column; c < column + 5; ++c) cells.push_back(s.cell(row, c));
        return cells;
      }
    }
    return {};
  }

  // The list, AIRLINER marked, and the "->" mark two rows down, on BIPLANE: the marked row
  // and an unmarked one (BALLOON) alike but for the mark.
  void openListAndMark() {
    ASSERT_NO_FATAL_FAILURE(openList());
    PtySession& s = *session_;
    s.send("+");
    s.sendKey(VTERM_KEY_DOWN);
    s.sendKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(shows([&] { return s.textAt(kFirstListRow + 2, kMarkColumn, 2) == "->"; }))
        << state();
    s.settle();
  }

  // The prompt, the line typed at it, and the list once it shows.
  void openList() {
    PtySession& s = *session_;
    ASSERT_TRUE(shows([&] { return s.rowText(1).starts_with(kPrompt); }))
        << "no prompt:\n" << state();
    s.send("PLANES");
    const std::string typed = std::string(kPrompt) + "PLANES";
    ASSERT_TRUE(shows([&] { return s.rowText(1) == typed + std::string(80 - typed.size(), ' '); }))
        << "the typed line does not show after the prompt:\n" << state();
    s.send("\r");
    ASSERT_TRUE(shows([&] { return s.textAt(kFirstListRow, kMarkColumn, 2) == "->"; }))
        << "no list:\n" << state();
    s.settle();
  }

  // The title rows and the list, with the "->" mark beside entry `markedEntry`.
  void expectScreen(int markedEntry, const char* when) {
    SCOPED_TRACE(when);
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(session_->rowText(row), kTitleRows[row - 1]) << "row " << row << "\n" << state();
    }
    for (int entry = 0; entry < static_cast<int>(kPlanes.size()); ++entry) {
      const int row = kFirstListRow + entry;
      EXPECT_EQ(session_->rowText(row), listRow(kPlanes[entry], entry == markedEntry))
          << "row " << row << "\n" << state();
    }
    EXPECT_EQ(session_->rowText(kFirstListRow + static_cast<int>(kPlanes.size())),
              std::string(80, ' '));
  }

  // A whole session: the prompt, the list, a mark on the first entry, ten Downs, ESC, and the
  // end with exit code 0, the terminal as it was found.
  void wholeSession() {
    PtySession& s = *session_;
    ASSERT_NO_FATAL_FAILURE(openList());
    expectScreen(0, "the list");
    s.send("+");
    for (int down = 0; down < kDowns; ++down) s.sendKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(shows([&] { return s.textAt(kFirstListRow + kDowns, kMarkColumn, 2) == "->"; }))
        << "the mark is not where ten Downs lead:\n" << state();
    s.settle();
    expectScreen(kDowns, "after ten Downs");

    s.sendKey(VTERM_KEY_ESCAPE);
    const std::optional<ExitStatus> status = s.waitExit(kWithin);
    ASSERT_TRUE(status.has_value()) << "still running after ESC:\n" << state();
    EXPECT_FALSE(status->signalled) << "signal " << status->signal << "\n" << state();
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminalRestored(s));
    EXPECT_TRUE(dir_.exists("PLANES/AIRLINER.FLY"));
    EXPECT_TRUE(dir_.exists("PLANES/BALLOON.PLN"));
  }

  TemporaryDirectory dir_;
  std::unique_ptr<MadeDescription> description_;
  std::unique_ptr<PtySession> session_;
};

// --- a whole session ------------------------------------------------------------------------

struct SessionCase {
  const char* name;
  DescriptionChanges changes;
};
void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class WholeSession : public OddDescription, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(WholeSession, ShowsEveryScreenRightAndEndsWithTheTerminalAsFound) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam().changes));
  wholeSession();
}

INSTANTIATE_TEST_SUITE_P(
    OddDescriptions, WholeSession,
    ::testing::Values(
        // cup takes a string where the row goes, but hpa and vpa place the cursor as well: the
        // person sees the usual screens, as if nothing were odd.
        SessionCase{"UnusableCupBesideHpaAndVpa",
                    {kBase, "xterm-string-cup", {}, {kStringCup}}},
        // hpa takes a string: the usual screens, the cursor placed another way.
        SessionCase{"UnusableHpa", {kBase, "xterm-string-hpa", {}, {kStringHpa}}},
        // cup takes a string and there is no hpa or vpa: home and the relative motions place
        // the cursor from the top left. The usual screens.
        SessionCase{"UnusableCupWithHomeAndRelativeMotions",
                    {kBase, "xterm-string-cup-relative", {"hpa", "vpa"}, {kStringCup}}},
        // Several paddings in the one string sgr0, each a second: the line waits a second in
        // all for it, where it is sent, and the screens come up as usual.
        SessionCase{"ManyPaddingsInOneString",
                    {kBase,
                     "xterm-slow-sgr0",
                     {"xon"},
                     {"sgr0=\E(B\E[m$<1000>$<1000>$<1000>$<1000>$<1000>$<1000>$<1000>$<1000>", "npc"}}},
        // cup asks for a second's padding, on a terminal with no pad character (npc) and no
        // flow control (xon): padding there is a real wait. Relative motions are there to use
        // instead; the person sees each screen come up at once.
        SessionCase{"CupPaddedASecondWithoutPadCharacter",
                    {kBase,
                     "xterm-slow-cup",
                     {"xon"},
                     {"cup=\\E[%i%p1%d;%p2%dH$<1000>", "npc"}}},
        // The cursor can be hidden (civis) but not shown again (no cnorm, no cvvis), and there
        // is no alternate screen (no smcup, no rmcup), whose leaving brings back, on many
        // terminals, the cursor that entering it saved: after the end the person still sees
        // the cursor.
        SessionCase{"CivisWithoutCnorm",
                    {kBase, "xterm-no-cnorm", {"cnorm", "cvvis", "smcup", "rmcup"}, {}}},
        // The alternate screen can be entered (smcup) but not left (no rmcup): after the end the
        // person is back on the screen of their own.
        SessionCase{"SmcupWithoutRmcup", {kBase, "xterm-no-rmcup", {"rmcup"}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a terminal refused -----------------------------------------------------------------------

// cup takes a string where the row goes and nothing else places the cursor (no hpa, no vpa,
// no home to move on from): the program cannot show its screen there. The person sees one line
// that says so and gets the terminal back as it was.
TEST_F(OddDescription, NoUsableCursorPlacingRefusesTheTerminalInOneLine) {
  ASSERT_NO_FATAL_FAILURE(start({kBase, "xterm-odd-placing", {"hpa", "vpa", "home"}, {kStringCup}},
                                "exec " + std::string(QUORTAXE_BINARY) + " 2> errors.txt"));
  const std::optional<ExitStatus> status = session_->waitExit(kWithin);
  ASSERT_TRUE(status.has_value()) << "still running:\n" << state();
  EXPECT_FALSE(status->signalled) << "signal " << status->signal;
  EXPECT_EQ(status->code, 0);
  const std::string said = dir_.read("errors.txt");
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(said.starts_with("quortaxe: cannot drive a terminal of type \"xterm-odd-placing\""))
      << said;
  EXPECT_NE(said.find("cup"), std::string::npos) << "names the capability: " << said;
  EXPECT_TRUE(terminalRestored(*session_));
  EXPECT_FALSE(session_->screenContains(kPrompt));
}

// --- marked and unmarked apart ------------------------------------------------------------

// No colours and no bold (no colors, setaf, setab, setf, setb, op, bold, and no sgr, which
// could give bold): the terminal still has reverse video. The person sees the marked name in
// reverse, the unmarked ones and the title plain.
TEST_F(OddDescription, WithoutColoursOrBoldMarkedNamesShowInReverse) {
  ASSERT_NO_FATAL_FAILURE(start(
      {kBase,
       "xterm-no-colour-no-bold",
       {"colors", "setaf", "setab", "setf", "setb", "op", "bold", "sgr"},
       {}}));
  ASSERT_NO_FATAL_FAILURE(openList());
  PtySession& s = *session_;
  s.send("+");  // AIRLINER marked
  s.sendKey(VTERM_KEY_DOWN);
  s.sendKey(VTERM_KEY_DOWN);  // the "->" mark on BIPLANE: AIRLINER and BALLOON rows alike
  ASSERT_TRUE(shows([&] { return s.textAt(kFirstListRow + 2, kMarkColumn, 2) == "->"; }))
      << state();
  s.settle();
  // AIRLINER marked, BALLOON not: each letter they have in common.
  for (int column = kNameColumn; column < kNameColumn + 7; ++column) {
    const ScreenCell marked = s.cell(kFirstListRow, column);
    const ScreenCell unmarked = s.cell(kFirstListRow + 1, column);
    ASSERT_NE(lookOf(marked), lookOf(unmarked))
        << "column " << column << ": marked and unmarked look the same";
    ASSERT_TRUE(marked.reverse) << "column " << column << ": " << lookOf(marked);
  }
  std::vector<std::string> notPlain;
  for (int entry = 1; entry < static_cast<int>(kPlanes.size()); ++entry) {
    const ScreenCell unmarked = s.cell(kFirstListRow + entry, kNameColumn);
    if (unmarked.reverse || unmarked.underline) {
      notPlain.push_back(kPlanes[entry] + ": " + lookOf(unmarked));
    }
  }
  for (const auto& [row, column] : {std::pair{1, 26}, {2, 31}, {3, 17}, {4, 1}}) {
    const ScreenCell title = s.cell(row, column);
    if (title.reverse || title.underline) {
      notPlain.push_back("row " + std::to_string(row) + ": " + lookOf(title));
    }
  }
  EXPECT_EQ(notPlain, std::vector<std::string>{});
}

// No colours, no bold, and nothing that ends every attribute (no sgr0, no sgr): underline
// alone, which ends by itself (smul, rmul). The person sees the marked name underlined and the
// rest plain; and once the program has ended, what the shell writes is plain again.
TEST_F(OddDescription, WithoutSgr0MarkedNamesAreUnderlinedAndNothingStaysSo) {
  ASSERT_NO_FATAL_FAILURE(start({kBase,
                                 "xterm-underline-only",
                                 {"colors", "setaf", "setab", "setf", "setb", "op", "bold", "sgr",
                                  "sgr0", "rev", "smso", "smcup", "rmcup"},
                                 {}},
                                thenAfter()));
  ASSERT_NO_FATAL_FAILURE(openListAndMark());
  PtySession& s = *session_;
  EXPECT_TRUE(s.cell(kFirstListRow, kNameColumn).underline)
      << "marked AIRLINER: " << lookOf(s.cell(kFirstListRow, kNameColumn));
  EXPECT_FALSE(s.cell(kFirstListRow + 1, kNameColumn).underline)
      << "unmarked BALLOON: " << lookOf(s.cell(kFirstListRow + 1, kNameColumn));
  const std::vector<ScreenCell> after = cellsAfterTheEnd();
  ASSERT_FALSE(after.empty()) << "the shell's text not shown:\n" << state();
  for (const ScreenCell& cell : after) {
    EXPECT_FALSE(cell.underline || cell.reverse) << "the shell's text after the end: " << lookOf(cell);
  }
}

// Colours, but nothing that ends them (no op, no sgr0, no sgr) and no alternate screen: the
// colours go unused, standout (which ends by itself) marks the names, and once the program has
// ended the shell's text is in the terminal's own colours.
TEST_F(OddDescription, ColoursThatCannotBeEndedAreNotUsed) {
  ASSERT_NO_FATAL_FAILURE(start({kBase,
                                 "xterm-colours-without-end",
                                 {"op", "oc", "sgr0", "sgr", "smcup", "rmcup"},
                                 {}},
                                thenAfter()));
  ASSERT_NO_FATAL_FAILURE(openListAndMark());
  PtySession& s = *session_;
  EXPECT_NE(lookOf(s.cell(kFirstListRow, kNameColumn)),
            lookOf(s.cell(kFirstListRow + 1, kNameColumn)))
      << "marked and unmarked look the same";
  const std::vector<ScreenCell> after = cellsAfterTheEnd();
  ASSERT_FALSE(after.empty()) << "the shell's text not shown:\n" << state();
  for (const ScreenCell& cell : after) {
    EXPECT_TRUE(cell.foreground == -1 && cell.background == -1 && !cell.reverse)
        << "the shell's text after the end: " << lookOf(cell);
  }
}

// Eight colours and no bold: the bright colours are the same colours, unemphasised. The person
// sees marked and unmarked names in their two colours, and no cell in reverse video (no bars
// where the blanks are).
TEST_F(OddDescription, EightColoursWithoutBoldShowNoReverseVideo) {
  ASSERT_NO_FATAL_FAILURE(start({kBase,
                                 "xterm-eight-no-bold",
                                 {"bold", "sgr"},
                                 {"colors#8", "setaf=\\E[3%p1%dm", "setab=\\E[4%p1%dm"}}));
  ASSERT_NO_FATAL_FAILURE(openListAndMark());
  PtySession& s = *session_;
  EXPECT_NE(s.cell(kFirstListRow, kNameColumn).foreground,
            s.cell(kFirstListRow + 1, kNameColumn).foreground)
      << "marked " << lookOf(s.cell(kFirstListRow, kNameColumn)) << ", unmarked "
      << lookOf(s.cell(kFirstListRow + 1, kNameColumn));
  std::vector<std::string> reversed;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (s.cell(row, column).reverse) {
        reversed.push_back(std::to_string(row) + "," + std::to_string(column));
      }
    }
  }
  EXPECT_EQ(reversed, std::vector<std::string>{}) << s.screenText();
}

// Foreground colours but no background colours (setaf, no setab, no setb): the person sees the
// usual colours of the text on the terminal's own background.
TEST_F(OddDescription, WithForegroundColoursOnlyTheTextKeepsItsColours) {
  ASSERT_NO_FATAL_FAILURE(start({kBase, "xterm-foreground-only", {"setab", "setb"}, {}}));
  ASSERT_NO_FATAL_FAILURE(openListAndMark());
  PtySession& s = *session_;
  struct Expected {
    const char* what;
    int row, column, foreground;
  };
  for (const Expected& e : {Expected{"the title", 1, 26, shownAs(pc_colour::kYellow)},
                            Expected{"the credit", 2, 31, shownAs(pc_colour::kLightGreen)},
                            Expected{"the help", 3, 17, shownAs(pc_colour::kLightRed)},
                            Expected{"marked AIRLINER", kFirstListRow, kNameColumn,
                                     shownAs(pc_colour::kLightGrey)},
                            Expected{"unmarked BALLOON", kFirstListRow + 1, kNameColumn,
                                     shownAs(pc_colour::kYellow)}}) {
    const ScreenCell cell = s.cell(e.row, e.column);
    EXPECT_EQ(cell.foreground, e.foreground) << e.what << ": " << lookOf(cell);
    EXPECT_EQ(cell.background, -1) << e.what << ": " << lookOf(cell);
  }
}

// --- the window cleared ---------------------------------------------------------------------

// No clear (ed and home are there, as xterm has them) and no alternate screen (no smcup, no
// rmcup), in a window larger than the PC screen: the program starts on a window full of old
// text. Once the prompt shows, the person sees nothing of the old text, beside the screen or
// below it.
TEST_F(OddDescription, WithoutClearTheOldTextGoesFromTheWholeWindow) {
  constexpr int kRows = 30;
  constexpr int kColumns = 100;
  // The old text, then the program once the test has seen it.
  const std::string shellCommand = "printf '%s' " + std::string(kRows * kColumns, 'Z') +
                                   "; while [ ! -e go ]; do sleep 0.02; done; exec " +
                                   QUORTAXE_BINARY;
  ASSERT_NO_FATAL_FAILURE(start({kBase, "xterm-no-clear", {"clear", "smcup", "rmcup"}, {}},
                                shellCommand, kRows, kColumns));
  PtySession& s = *session_;
  const std::string full(kColumns, 'Z');
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(1) == full && s.rowText(kRows) == full; }))
      << s.screenText();
  dir_.write("go", "");
  ASSERT_TRUE(shows([&] { return s.rowText(1).starts_with(kPrompt); }))
      << "no prompt:\n" << state();
  s.settle();
  std::vector<int> oldTextRows;
  for (int row = 1; row <= kRows; ++row) {
    if (s.rowText(row).find('Z') != std::string::npos) oldTextRows.push_back(row);
  }
  EXPECT_EQ(oldTextRows, std::vector<int>{}) << "rows with old text:\n" << s.screenText();
}

}  // namespace

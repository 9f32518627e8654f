// Modes that another program leaves on the terminal, read through the terminal emulator as a
// person sees them: a command interpreter turns insert mode on before it writes the listing,
// and once the program has taken the screen back, every change it makes inside a row of text
// must still land on the cells it was meant for, the rest of the row staying where it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/pc_palette.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

// A row of the list as it should show: `entry` at the name column, the "->" mark before it
// when `withMark`, blanks everywhere else.
std::string listRow(const std::string& entry, bool withMark) {
  std::string row(80, ' ');
  if (withMark) row.replace(kMarkColumn - 1, 2, "->");
  row.replace(kNameColumn - 1, entry.size(), entry);
  return row;
}

class ModesLeftBehind : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    for (const char* name : {"CUB", "F16", "JET"}) {
      dir_.write(std::string("PLANES/") + name + ".PLN", name);
    }
  }

  // The title rows, and the rows of the three entries with the mark beside `markedEntry` (0
  // to 2).
  void expectListRows(int markedEntry, const char* when) {
    SCOPED_TRACE(when);
    const std::string titleRows[] = {
        std::string(25, ' ') + "Thandoravelisquarnex" + std::string(35, ' '),
        std::string(30, ' ') + "Quorbelind" + std::string(40, ' '),
        std::string(16, ' ') + "Use \u2195 to scroll - '+/-' to mark/unmark" + std::string(26, ' '),
        std::string(75, '-') + std::string(5, ' '),
    };
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(session_->rowText(row), titleRows[row - 1]) << "row " << row << "\n"
                                                            << session_->screenText();
    }
    const char* names[] = {"CUB", "F16", "JET"};
    for (int entry = 0; entry < 3; ++entry) {
      const int row = kFirstListRow + entry;
      EXPECT_EQ(session_->rowText(row), listRow(names[entry], entry == markedEntry))
          << "row " << row << "\n"
          << session_->screenText();
    }
  }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
};

// The interpreter turns insert mode on through the terminal's own description (smir of its
// TERM), shows that it took (a character put before "ABC" pushes it to the right), waits for the
// test to have seen that, and then writes the listing in the DOS layout, as the built-in
// interpreter would, and returns with insert mode still on.
TEST_F(ModesLeftBehind, InsertModeTurnedOnByTheInterpreterShiftsNothingAfterwards) {
  dir_.write("interpreter.sh",
             "#!/bin/sh\n"
             "tput smir > /dev/tty || exit 1\n"
             "printf 'ABC\\rX' > /dev/tty\n"
             "while [ ! -e seen ]; do sleep 0.02; done\n"
             "printf '%s\\r\\n' '' ' Volume in drive C has no label' ' Directory of  C:\\PLANES' ''"
             " 'CUB      PLN        3   3-05-24   2:07p'"
             " 'F16      PLN        3   3-05-24   2:07p'"
             " 'JET      PLN        3   3-05-24   2:07p'"
             " '        3 File(s)      1024 bytes free' > planes.pck\n");
  std::filesystem::permissions(dir_.path() / "interpreter.sh", std::filesystem::perms::all);
  session_ = std::make_unique<PtySession>(quortaxeProgram(
      dir_.path().string(), "", {"COMSPEC=" + (dir_.path() / "interpreter.sh").string()}));
  ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
  const PtySession& s = *session_;

  session_->send("PLANES\r");
  ASSERT_TRUE(session_->waitForText("XABC")) << "insert mode did not take:\n" << s.screenText();
  dir_.write("seen", "");

  ASSERT_TRUE(session_->waitFor([&] { return s.columnOf(kFirstListRow, "->") == kMarkColumn; }))
      << s.screenText();
  session_->settle();
  expectListRows(0, "the list as it comes back");

  // The mark moves one row down: two cells change on each of two rows.
  session_->sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(
      session_->waitFor([&] { return s.textAt(kFirstListRow + 1, kMarkColumn, 2) == "->"; }))
      << s.screenText();
  session_->settle();
  expectListRows(1, "after Down");

  // A mark: the name is written again over itself, in grey.
  session_->send("+");
  ASSERT_TRUE(session_->waitFor([&] {
    return s.cell(kFirstListRow + 1, kNameColumn).foreground == shownAs(pc_colour::kLightGrey);
  })) << s.screenText();
  session_->settle();
  expectListRows(1, "after the mark");

  session_->sendKey(VTERM_KEY_ESCAPE);
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << s.screenText();
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CUB.PLN", "F16.FLY", "JET.PLN"}));
}

}  // namespace

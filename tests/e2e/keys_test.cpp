// The real program's keys as real keyboards, terminals and links send them: the numeric keypad,
// the modified keys a terminal description lacks, Alt keys that start with ESC, a slow link, a
// locale without UTF-8 and a long paste. Read through the terminal emulator, as a person sees it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/dos/code_page_437.h"
#include "tests/support/made_locale.h"
#include "tests/support/pc_palette.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

class KeysOfTheRealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    for (const char* name : {"CESSNA", "CUB", "F16"}) {
      dir_.write(std::string("PLANES/") + name + ".PLN", name);
    }
  }

  // Starts the program; `environment` holds entries set over the usual ones.
  void start(const std::vector<std::string>& environment = {}) {
    session_ = std::make_unique<PtySession>(quortaxeProgram(dir_.path().string(), "", environment));
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    session_->settle();
  }

  bool markOnRow(int row) {
    return session_->waitFor([&] { return session_->rowText(row).find("->") == 29; });
  }

  void openList() {
    session_->send("PLANES\r");
    ASSERT_TRUE(markOnRow(5)) << session_->screenText();
    session_->settle();
  }

  bool running() { return !session_->waitExit(0ms).has_value(); }

  void endWithEsc() {
    session_->sendKey(VTERM_KEY_ESCAPE);
    const std::optional<ExitStatus> status = session_->waitExit(3s);
    ASSERT_TRUE(status.has_value()) << session_->screenText();
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminalRestored(*session_));
  }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(KeysOfTheRealProgram, KeypadPlusAndMinusMarkAndUnmark) {
  start();
  openList();
  PtySession& s = *session_;
  s.sendKey(VTERM_KEY_KP_PLUS);  // ESC O k: the terminal's keypad is in application mode
  ASSERT_TRUE(s.waitFor([&] { return s.cell(5, 33).foreground == shownAs(pc_colour::kLightGrey); }))
      << s.screenText();
  s.sendKey(VTERM_KEY_DOWN);
  s.sendKey(VTERM_KEY_KP_PLUS);
  ASSERT_TRUE(s.waitFor([&] { return s.cell(6, 33).foreground == shownAs(pc_colour::kLightGrey); }))
      << s.screenText();
  s.sendKey(VTERM_KEY_KP_MINUS);
  ASSERT_TRUE(s.waitFor([&] { return s.cell(6, 33).foreground == shownAs(pc_colour::kYellow); }))
      << s.screenText();
  endWithEsc();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CESSNA.FLY", "CUB.PLN", "F16.PLN"}));
}

TEST_F(KeysOfTheRealProgram, KeypadDigitsAndEnterAnswerThePrompt) {
  dir_.write("P2024/JET.PLN", "jet");
  start();
  PtySession& s = *session_;
  s.send("P");
  for (const VTermKey digit : {VTERM_KEY_KP_2, VTERM_KEY_KP_0, VTERM_KEY_KP_2, VTERM_KEY_KP_4}) {
    s.sendKey(digit);
  }
  ASSERT_TRUE(s.waitForText(std::string(kPrompt) + "P2024")) << s.screenText();
  s.sendKey(VTERM_KEY_KP_ENTER);
  ASSERT_TRUE(markOnRow(5)) << s.screenText();
  EXPECT_EQ(s.rowText(5).substr(29, 10), "-> JET    ");
  endWithEsc();
}

// Alt with a key that is no letter or digit arrives as ESC and that key: an Alt key, which the
// list ignores, never the ESC that ends the run and renames the marked files.
TEST_F(KeysOfTheRealProgram, AltKeysInTheListRenameNothingAndTheProgramGoesOn) {
  start();
  openList();
  PtySession& s = *session_;
  s.send("+");
  ASSERT_TRUE(
      s.waitFor([&] { return s.cell(5, 33).foreground == shownAs(pc_colour::kLightGrey); }));
  s.sendKey(VTERM_KEY_ENTER, VTERM_MOD_ALT);
  s.sendKey(VTERM_KEY_BACKSPACE, VTERM_MOD_ALT);
  s.sendKey(VTERM_KEY_TAB, VTERM_MOD_ALT);
  for (const uint32_t c : {'.', '-', '=', ' ', '[', '/'}) s.sendCharacter(c, VTERM_MOD_ALT);
  s.sendKey(VTERM_KEY_DOWN, VTERM_MOD_ALT);
  s.settle();
  EXPECT_TRUE(running()) << s.screenText();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CESSNA.PLN", "CUB.PLN", "F16.PLN"}));
  s.sendKey(VTERM_KEY_DOWN);  // the keys still work
  ASSERT_TRUE(markOnRow(6)) << s.screenText();
  EXPECT_EQ(s.cell(5, 33).foreground, shownAs(pc_colour::kLightGrey)) << "the mark kept";
  endWithEsc();
  EXPECT_EQ(dir_.list("PLANES"), (std::vector<std::string>{"CESSNA.FLY", "CUB.PLN", "F16.PLN"}));
}

// A Down arrow (ESC O B) whose bytes arrive 100 ms apart, as over a slow link: with ESCDELAY at
// 200 ms it is a Down arrow; with the default delay the ESC alone ends the run.
TEST_F(KeysOfTheRealProgram, EscDelayKeepsASlowArrowAnArrow) {
  for (const bool slowLink : {true, false}) {
    SCOPED_TRACE(slowLink ? "ESCDELAY=200" : "the default delay");
    start(slowLink ? std::vector<std::string>{"ESCDELAY=200"} : std::vector<std::string>{});
    openList();
    for (const char* part : {"\x1b", "O", "B"}) {
      session_->send(part);
      std::this_thread::sleep_for(100ms);
    }
    if (slowLink) {
      ASSERT_TRUE(markOnRow(6)) << session_->screenText();
      session_->settle();
      EXPECT_TRUE(running());
      endWithEsc();
    } else {
      const std::optional<ExitStatus> status = session_->waitExit(3s);
      ASSERT_TRUE(status.has_value()) << "still running:\n" << session_->screenText();
      EXPECT_EQ(status->code, 0);
    }
    session_.reset();
  }
}

// A control sequence longer than any key's (ESC [ and "1;" twenty times) is dropped whole up
// to its final byte, whether it comes in one read or in two (a slow link's delay keeping them
// one sequence): the "h" after it reaches the line, and nothing of it does. Cut short by the
// delay, it ends there: digits typed afterwards are digits.
TEST_F(KeysOfTheRealProgram, AnOverlongControlSequenceIsDroppedWhole) {
  std::string sequence = "\x1b[";
  for (int i = 0; i < 20; ++i) sequence += "1;";
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> parts;  // sent 200 ms apart
    std::string typed;               // what the line holds afterwards
  } cases[] = {
      {"InOneRead", {}, {sequence + "~h"}, "h"},
      {"InTwoReadsOverASlowLink", {"ESCDELAY=1000"}, {sequence, "~h"}, "h"},
      {"CutShortByTheDelay", {}, {sequence, "12"}, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.environment);
    for (size_t i = 0; i < c.parts.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(200ms);
      session_->send(c.parts[i]);
    }
    const std::string line = std::string(kPrompt) + c.typed;
    ASSERT_TRUE(session_->waitForText(line)) << session_->screenText();
    session_->settle();
    EXPECT_EQ(session_->rowText(1), line + std::string(80 - line.size(), ' '));
    EXPECT_EQ(session_->cursorColumn(), static_cast<int>(line.size()) + 1);
    EXPECT_EQ(session_->bells(), 0);
    session_.reset();
  }
}

// Under a locale without UTF-8 the bytes of a typed "ü" cannot be decoded: each is refused
// with the bell, and every key after them arrives.
TEST_F(KeysOfTheRealProgram, AnUndecodableCharacterLosesNoFollowingKey) {
  start({"LANG=C", "LC_ALL=C"});
  PtySession& s = *session_;
  s.send("fl\xC3\xBCgel");
  ASSERT_TRUE(s.waitForText(std::string(kPrompt) + "flgel")) << s.screenText();
  s.settle();
  EXPECT_EQ(s.bells(), 2);
  EXPECT_EQ(s.cursorColumn(), static_cast<int>(sizeof kPrompt - 1 + 5 + 1));
}

// Under a Latin-1 locale a typed byte is its Latin-1 character, and that the PC's character.
TEST_F(KeysOfTheRealProgram, ALatin1CharacterArrivesAsThePcsCharacter) {
  const std::string locale = makeLocale(dir_.path(), "de_DE", "ISO-8859-1");
  start({"LOCPATH=" + dir_.path().string(), "LANG=" + locale, "LC_ALL=" + locale});
  PtySession& s = *session_;
  s.send("x\xE9y");  // é
  // Without UTF-8 the screen shows ASCII stand-ins; 0x82 is the PC's é.
  const std::string shown = std::string(kPrompt) + "x" + asciiStandIn(0x82) + "y";
  ASSERT_TRUE(s.waitForText(shown)) << s.screenText();
  s.settle();
  EXPECT_EQ(s.bells(), 0);
}

// A paste of 10 KB of varied characters, some of them several bytes long, keeps exactly its
// first 255 characters, in order, whatever the reads cut it into.
TEST_F(KeysOfTheRealProgram, ALongPasteKeepsExactlyItsFirst255Characters) {
  start();
  const std::vector<std::string> characters = {"a", "B", "7", "é", "ü", "╔", "═", "-", "Ä", "z",
                                               "½", "q", "░"};
  std::string paste;
  std::vector<std::string> kept;
  for (size_t i = 0; paste.size() < 10'000; ++i) {
    const std::string& c = characters[(i * 7 + i / 13) % characters.size()];
    paste += c;
    if (kept.size() < 255) kept.push_back(c);
  }
  session_->send(paste);
  // 36 characters after the prompt on row 1, two full rows, 59 on row 4.
  const auto rowOf = [&](size_t first, size_t count) {
    std::string row;
    for (size_t i = first; i < first + count; ++i) row += kept[i];
    return row;
  };
  const std::string lastRow = rowOf(196, 59) + std::string(21, ' ');
  ASSERT_TRUE(session_->waitFor([&] { return session_->rowText(4) == lastRow; }, 10s))
      << session_->screenText();
  session_->settle();
  EXPECT_EQ(session_->rowText(1), kPrompt + rowOf(0, 36));
  EXPECT_EQ(session_->rowText(2), rowOf(36, 80));
  EXPECT_EQ(session_->rowText(3), rowOf(116, 80));
  EXPECT_EQ(session_->rowText(4), lastRow);
  EXPECT_EQ(session_->rowText(5), std::string(80, ' '));
  EXPECT_GE(session_->bells(), 1);
}

}  // namespace

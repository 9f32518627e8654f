// The console over a scripted terminal: keys, the edited line, when the screen is shown, the bell.
#include "services/console.h"

#include <gtest/gtest.h>

#include <string>

#include "services/process/program_end.h"
#include "tests/support/pc_palette.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/screen_text.h"

namespace {

// Queue the terminal's input first, then call the console, then look at what the terminal counted
// and showed. Input is consumed in the order it was queued, so each queued entry must match a read
// that the tested call makes.
class ConsoleTest : public testing::Test {
 protected:
  // The lambda keeps `this` and appends to output_, so a Console built from these streams must not
  // be used after the fixture is gone.
  HostStreams redirected() {
    HostStreams streams;
    streams.outputIsConsole = false;
    streams.writeOutput = [this](std::string_view bytes) { output_ += bytes; };
    return streams;
  }

  // Must stay declared above console_: members are constructed in declaration order, and console_
  // is initialised from this terminal.
  ScriptedTerminal terminal_;
  std::string output_;  // what went into a redirected standard output
  // Default HostStreams leave standard output at the console, so bells and reports go to
  // terminal_; tests of redirection build a second Console instead.
  Console console_{terminal_, HostStreams{}};
};

TEST_F(ConsoleTest, PollKeyGivesOneDownArrowAsCode0And80ThenNothing) {
  terminal_.queueKey(keys::down());
  terminal_.queueIdle();
  // The length 2 is needed because the text starts with a NUL, at which the plain string
  // constructor would stop. The second byte, 0x50, is 80.
  EXPECT_EQ(console_.pollKey(), std::string("\0\x50", 2));
  EXPECT_EQ(console_.pollKey(), "");
}

TEST_F(ConsoleTest, PollKeyIgnoresUnmappableCharactersAndEndsWhenTheTerminalIsGone) {
  terminal_.queueUnmappable();
  terminal_.queueKey(keys::kCtrlC);
  terminal_.queueGone();
  // An unmappable character is used up but gives the same empty text as no key at all, so the next
  // poll already reaches Ctrl-C.
  EXPECT_EQ(console_.pollKey(), "");
  EXPECT_EQ(console_.pollKey(), "\x03") << "outside the line input Ctrl-C is an ordinary key";
  EXPECT_THROW(console_.pollKey(), ProgramEnd);
}

TEST_F(ConsoleTest, ScreenIsShownOnlyWhenTheProgramWaits) {
  console_.clearScreen();
  console_.setForeground(pc_colour::kYellow);
  console_.moveCursor(5, 30);
  console_.printText("->");
  console_.printLine("name");
  console_.beep();
  // Printing, moving the cursor and the bell change only the console's own screen model or ring at
  // once; the first poll that finds no key is what presents the screen.
  EXPECT_EQ(terminal_.presents(), 0);
  terminal_.queueIdle();
  console_.pollKey();
  EXPECT_EQ(terminal_.presents(), 1);
  // The arrow fills columns 30 and 31 and the name columns 32 to 35, so the seventh character
  // read, at column 36, is still blank.
  EXPECT_EQ(textAt(terminal_.shown(), 5, 30, 7), "->name ");
  EXPECT_EQ(terminal_.shown().cell(5, 30).attribute, pc_colour::kYellow);
  EXPECT_FALSE(terminal_.shown().cursorVisible());
}

// Keys typed ahead act first; the terminal gets one update once the keyboard is quiet, with
// every change they made, and the bells they rang are not held back.
TEST_F(ConsoleTest, KeysTypedAheadAreShownInOneUpdateOnceTheKeyboardIsQuiet) {
  terminal_.typeAhead();
  terminal_.queueText("abc");
  terminal_.queueIdle();
  terminal_.queueKey("d");
  terminal_.queueIdle();
  // Three polls return keys without presenting. The fourth meets the idle entry, presents the
  // screen once with all three letters on it, and returns the empty text.
  for (const char* expected : {"a", "b", "c", ""}) {
    const std::string key = console_.pollKey();
    EXPECT_EQ(key, expected);
    if (!key.empty()) console_.printText(key + "\a");
  }
  EXPECT_EQ(terminal_.presents(), 1) << "one update for the keys typed ahead";
  EXPECT_EQ(textAt(terminal_.shown(), 1, 1, 4), "abc ");
  EXPECT_EQ(terminal_.bells(), 3) << "each key's bell sounded as it came";
  // This key is already waiting, so the poll returns it without an update. Its letter, printed
  // afterwards, reaches the terminal only when the next poll finds the keyboard quiet.
  EXPECT_EQ(console_.pollKey(), "d");
  EXPECT_EQ(terminal_.presents(), 1) << "still nothing to wait for";
  console_.printText("d");
  EXPECT_EQ(console_.pollKey(), "");
  EXPECT_EQ(terminal_.presents(), 2);
  EXPECT_EQ(textAt(terminal_.shown(), 1, 1, 4), "abcd");
}

TEST_F(ConsoleTest, PromptLineShowsTheLineOnceTheKeysTypedAheadAreRead) {
  terminal_.typeAhead();
  terminal_.queueText("PLA");
  terminal_.queueIdle();
  terminal_.queueText("NES");
  terminal_.queueIdle();
  terminal_.queueKey(keys::kEnter);
  EXPECT_EQ(console_.promptLine("? "), "PLANES");
  // The script holds two idle entries, one after PLA and one after NES, and each causes one
  // update. Enter then ends the line without a third, so the last picture shown still has the
  // cursor behind the S: 2 prompt characters + 6 letters puts it at column 9.
  EXPECT_EQ(terminal_.presents(), 2) << "once after each run of keys typed ahead";
  EXPECT_EQ(textAt(terminal_.shown(), 1, 1, 8), "? PLANES");
  EXPECT_TRUE(terminal_.shown().cursorVisible());
  EXPECT_EQ(terminal_.shown().cursorColumn(), 9);
}

TEST_F(ConsoleTest, EmptyAnswerToPromptLineIsTheEmptyText) {
  terminal_.queueKey(keys::kEnter);
  EXPECT_EQ(console_.promptLine("Path -> "), "");
  // The prompt is 8 characters long, so a ninth that is blank shows that no question mark or other
  // text was appended. Enter has then moved the cursor to the start of row 2.
  EXPECT_EQ(textAt(console_.screen(), 1, 1, 9), "Path ->  ") << "nothing is added to the prompt";
  EXPECT_EQ(console_.screen().cursorRow(), 2);
  EXPECT_EQ(console_.screen().cursorColumn(), 1);
}

TEST_F(ConsoleTest, PromptLineReturnsExactlyWhatWasTypedWithTheCursorShownMeanwhile) {
  terminal_.queueText("  C:\\PLANES  ");
  terminal_.queueKey(keys::kEnter);
  EXPECT_EQ(console_.promptLine("? "), "  C:\\PLANES  ");
  // Without typeAhead() each key is waited for separately: 13 typed characters, blanks included,
  // plus Enter make 14 updates.
  EXPECT_EQ(terminal_.presents(), 14) << "the screen is shown before every key is awaited";
  EXPECT_TRUE(terminal_.shown().cursorVisible());
  // Two prompt characters and 13 typed ones fill columns 1 to 15, which leaves the cursor at 16.
  EXPECT_EQ(terminal_.shown().cursorColumn(), 16);
  // shown() is the picture last presented, taken while Enter was awaited; screen() is the
  // console's current model, which has moved on since.
  EXPECT_FALSE(console_.screen().cursorVisible()) << "hidden again once the line is read";
}

TEST_F(ConsoleTest, PromptLineBeepsForRefusedKeysAndUnmappableCharacters) {
  terminal_.queueKey(keys::up());
  terminal_.queueUnmappable();
  terminal_.queueKey(keys::extended(pc_key::kF1));  // ignored without a bell
  terminal_.queueText("a\r");
  EXPECT_EQ(console_.promptLine(""), "a");
  // One bell comes from the up arrow and one from the unmappable character. Neither ends the line
  // or adds to it, so the answer is just the letter.
  EXPECT_EQ(terminal_.bells(), 2);
}

TEST_F(ConsoleTest, CtrlCInPromptLineShowsBreakAndStops) {
  terminal_.queueText("ab");
  terminal_.queueKey(keys::left());
  terminal_.queueKey(keys::kCtrlC);
  EXPECT_THROW(console_.promptLine("> "), UserStop);
  // The left arrow had put the cursor on the b, yet the break text stands after it: it is written
  // at the end of the line, not at the cursor, where it would overwrite typed text.
  EXPECT_EQ(textAt(console_.screen(), 1, 1, 11), "> ab*Break*");
  EXPECT_FALSE(console_.screen().cursorVisible());
}

TEST_F(ConsoleTest, PromptLineEndsTheProgramWhenTheTerminalIsGone) {
  terminal_.queueText("ab");
  terminal_.queueGone();
  // The half-typed line is given up: the caller gets an exception, never "ab" as if it had been
  // entered.
  EXPECT_THROW(console_.promptLine("> "), ProgramEnd);
}

TEST_F(ConsoleTest, BellGoesToTheTerminalOrIntoTheRedirection) {
  console_.beep();
  console_.printText("\a");
  EXPECT_EQ(terminal_.bells(), 2);

  // A fresh terminal starts with no bells counted, whereas terminal_ already holds the two from
  // above.
  ScriptedTerminal terminal;
  Console redirectedConsole(terminal, redirected());
  redirectedConsole.beep();
  redirectedConsole.printText("x\a");
  EXPECT_EQ(terminal.bells(), 0);
  // Only the two bells went into the redirection. The x of printText stayed on the screen, which
  // is why the cursor now stands at column 2.
  EXPECT_EQ(output_, "\a\a");
  EXPECT_EQ(redirectedConsole.screen().cursorColumn(), 2) << "the bell does not move the cursor";
}

TEST_F(ConsoleTest, StandardOutputGoesOnTheScreenOrIntoTheRedirection) {
  console_.writeStandardOutput("\r\nReport\r\n\a");
  // The leading line break moves from row 1 to row 2 before the text is written, and the trailing
  // bell rings instead of being drawn.
  EXPECT_EQ(textAt(console_.screen(), 2, 1, 6), "Report");
  EXPECT_EQ(terminal_.bells(), 1);

  ScriptedTerminal terminal;
  Console redirectedConsole(terminal, redirected());
  redirectedConsole.writeStandardOutput("\r\nReport\r\n");
  // With redirection the bytes pass through unchanged, line breaks included, and the screen model
  // stays blank.
  EXPECT_EQ(output_, "\r\nReport\r\n");
  EXPECT_EQ(textAt(redirectedConsole.screen(), 2, 1, 6), std::string(6, ' '));
}

// Calls from two different places in the code, to see that the site names the caller.
[[gnu::noinline]] const void* siteOfBadColour(Console& console) {
  try {
    console.setForeground(32);
  } catch (const DosError& error) {
    EXPECT_EQ(error.number, ErrorNumber::kIllegalFunctionCall);
    return error.site;
  }
  ADD_FAILURE() << "colour 32 was accepted";
  // ADD_FAILURE does not leave the function, so a value must still be returned; a null site also
  // fails the caller's checks.
  return nullptr;
}

// Inlining would give every use its own copy of the call, at its own address, and two uses of one
// helper could then report different sites. Kept out of line, each helper has one call site.
[[gnu::noinline]] const void* siteOfBadRow(Console& console) {
  try {
    // Rows run from 1 to 25, so 26 is the first one past the end.
    console.moveCursor(26, 1);
  } catch (const DosError& error) {
    EXPECT_EQ(error.number, ErrorNumber::kIllegalFunctionCall);
    return error.site;
  }
  ADD_FAILURE() << "row 26 was accepted";
  return nullptr;
}

TEST_F(ConsoleTest, RangeFailuresAreIllegalFunctionCallsStampedWithTheCallSite) {
  const void* colourSite = siteOfBadColour(console_);
  const void* rowSite = siteOfBadRow(console_);
  EXPECT_NE(colourSite, nullptr);
  EXPECT_NE(rowSite, nullptr);
  EXPECT_NE(colourSite, rowSite);
  EXPECT_EQ(colourSite, siteOfBadColour(console_)) << "the same call gives the same site";
  try {
    // Columns count from 1, which makes 0 the nearest value below the range.
    console_.moveCursor(1, 0);
    ADD_FAILURE() << "column 0 was accepted";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number, ErrorNumber::kIllegalFunctionCall);
  }
}

TEST_F(ConsoleTest, WaitForAnyKeyDropsKeysTypedAheadAndTakesOneKey) {
  terminal_.queueText("ab");
  terminal_.queuePause();
  terminal_.queueUnmappable();
  terminal_.queueText("cd");
  console_.printText("Hit any key");
  console_.waitForAnyKey();
  EXPECT_EQ(terminal_.presents(), 1);
  EXPECT_EQ(textAt(terminal_.shown(), 1, 1, 11), "Hit any key");
  // The a and b queued before the pause are thrown away, the unmappable character after it ends
  // the wait, and the c and d stay for whoever reads next.
  EXPECT_EQ(terminal_.pending(), 2u) << "an unmappable character is a key too";
}

TEST_F(ConsoleTest, WaitForAnyKeyReturnsWhenTheTerminalIsGone) {
  terminal_.queueIdle(2);
  terminal_.queueGone();
  console_.waitForAnyKey();
  // Two idle reads do not end the wait, but the loss of the terminal does, by a plain return. That
  // differs from pollKey and promptLine, which throw ProgramEnd. The one entry left is the "gone"
  // mark itself.
  EXPECT_EQ(terminal_.pending(), 1u);
}

TEST_F(ConsoleTest, CommandGetsTheTerminalWithTheCursorShown) {
  console_.moveCursor(7, 3);
  console_.suspendForCommand();
  EXPECT_TRUE(terminal_.suspended());
  // The one update carries the visible cursor at row 7, so the command starts with the terminal
  // showing where the program left off; resuming hides the cursor again in the model.
  EXPECT_EQ(terminal_.presents(), 1);
  EXPECT_TRUE(terminal_.shown().cursorVisible());
  EXPECT_EQ(terminal_.shown().cursorRow(), 7);
  console_.resumeAfterCommand();
  EXPECT_FALSE(terminal_.suspended());
  EXPECT_FALSE(console_.screen().cursorVisible());
}

TEST_F(ConsoleTest, FinishShowsTheCursorAndBlanksRow25) {
  console_.moveCursor(25, 1);
  console_.printText("status");
  console_.moveCursor(24, 1);
  console_.printText("kept");
  console_.finish();
  EXPECT_EQ(terminal_.presents(), 1);
  EXPECT_TRUE(terminal_.shown().cursorVisible());
  // Row 25 is wiped before the final update, while row 24 is left as it was.
  EXPECT_EQ(textAt(terminal_.shown(), 25, 1, 6), std::string(6, ' '));
  EXPECT_EQ(textAt(terminal_.shown(), 24, 1, 4), "kept");
}

// The terminal learns what keys are read for, so that it can show them where it has room; once
// no key is read any more (a command runs, the run is over) it shows none.
TEST_F(ConsoleTest, EachKeyWaitTellsTheTerminalItsPhase) {
  terminal_.queueText("a\r");
  console_.promptLine("? ");
  // phaseAtLastRead() keeps the phase that was set when a key was read. After suspendForCommand()
  // and finish() no read follows, so those checks ask phase(), the current value, instead.
  EXPECT_EQ(terminal_.phaseAtLastRead(), InputPhase::kLineInput);
  terminal_.queueIdle();
  console_.pollKey();
  EXPECT_EQ(terminal_.phaseAtLastRead(), InputPhase::kKeyPolling);
  console_.suspendForCommand();
  EXPECT_EQ(terminal_.phase(), InputPhase::kNone);
  console_.resumeAfterCommand();
  terminal_.queueKey("x");
  console_.waitForAnyKey();
  EXPECT_EQ(terminal_.phaseAtLastRead(), InputPhase::kAnyKey);
  console_.finish();
  EXPECT_EQ(terminal_.phase(), InputPhase::kNone);
}

}  // namespace

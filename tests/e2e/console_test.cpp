// The console on a real terminal: the console driver runs in a pseudo-terminal and its screen
// is read through a terminal emulator, the way a person would see it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/dos/code_page_437.h"
#include "services/console/pc_keys.h"
#include "tests/support/pc_palette.h"
#include "tests/support/pty_session.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPrompt = "Type a line: ";

// The terminal and the environment the driver runs in.
struct Setting {
  std::string terminalType = "xterm-256color";
  std::string locale = "C.UTF-8";
  std::vector<int> ignoredSignals;
};

class ConsoleOnTerminal : public testing::Test {
 protected:
  // Starts the driver and waits until its prompt waits for a line.
  void start(const Setting& setting = Setting()) {
    PtyProgram program;
    program.path = CONSOLE_DRIVER;
    program.environment = {"TERM=" + setting.terminalType, "LANG=" + setting.locale,
                           "LC_ALL=" + setting.locale};
    program.ignoredSignals = setting.ignoredSignals;
    session_ = std::make_unique<PtySession>(program);
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    session_->settle();
  }

  // Answers the prompt, and waits for the key loop.
  void enterKeyLoop() {
    session_->send("\r");
    ASSERT_TRUE(session_->waitForText("Keys until Esc:")) << session_->screenText();
    session_->settle();
  }

  // The driver shows each key as "Key <number>: <codes>".
  bool waitForKey(int number, const std::string& codes) {
    const std::string shown = "Key " + std::to_string(number) + ": " + codes + " ";
    return session_->waitFor([&] { return session_->rowText(12).starts_with(shown); }, 3s);
  }

  // The terminal as it was before the program started: modes, cursor, the user's screen.
  void expectTerminalRestored() {
    EXPECT_TRUE(terminalRestored(*session_));
  }

  std::unique_ptr<PtySession> session_;
};

TEST_F(ConsoleOnTerminal, ShowsTextGlyphsAndColoursWhereTheModelPutThem) {
  start();
  PtySession& s = *session_;
  EXPECT_TRUE(s.rowText(1).starts_with("Yellow ↕ arrow   ")) << s.screenText();
  EXPECT_EQ(s.cell(1, 1).foreground, shownAs(pc_colour::kYellow));
  EXPECT_EQ(s.cell(1, 8).text, "↕");
  EXPECT_EQ(s.cell(1, 8).foreground, shownAs(pc_colour::kYellow));
  EXPECT_FALSE(s.cell(1, 1).bold);  // sixteen colours: bright is a colour of its own

  EXPECT_EQ(s.rowText(3).substr(9, 9), "╔═╗");  // three characters of three bytes each
  EXPECT_EQ(s.cell(4, 10).text, "║");
  EXPECT_EQ(s.cell(4, 11).text, " ");
  EXPECT_EQ(s.cell(5, 12).text, "╝");
  EXPECT_EQ(s.cell(5, 12).foreground, shownAs(pc_colour::kLightGreen));

  EXPECT_TRUE(s.rowText(6).starts_with("Blinking "));
  EXPECT_TRUE(s.cell(6, 1).blink);
  EXPECT_EQ(s.cell(6, 1).foreground, shownAs(pc_colour::kYellow));
  EXPECT_FALSE(s.cell(1, 1).blink);

  EXPECT_TRUE(s.rowText(7).starts_with("Light red "));
  EXPECT_EQ(s.cell(7, 1).foreground, shownAs(pc_colour::kLightRed));
  EXPECT_TRUE(s.rowText(25).starts_with("Row 25 stays "));
  EXPECT_EQ(s.cell(25, 1).foreground, shownAs(pc_colour::kLightGrey));

  // The cleared screen: blanks on black wherever nothing was written.
  for (const int row : {2, 8, 10, 24}) {
    EXPECT_EQ(s.rowText(row), std::string(80, ' ')) << "row " << row;
  }
  EXPECT_EQ(s.cell(2, 40).background, shownAs(pc_colour::kBlack));
  EXPECT_EQ(s.cell(25, 80).background, shownAs(pc_colour::kBlack));

  // The prompt waits with the hardware cursor right behind it.
  EXPECT_TRUE(s.rowText(9).starts_with(kPrompt));
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorRow(), 9);
  EXPECT_EQ(s.cursorColumn(), 14);
  // Blanks may go out in any foreground, as none shows, but not the one under the cursor:
  // some terminals paint the cursor in it.
  EXPECT_EQ(s.cell(9, 14).foreground, shownAs(pc_colour::kLightGrey));
}

TEST_F(ConsoleOnTerminal, EightColourTerminalShowsTheBrightHalfAsBold) {
  Setting eightColours;
  eightColours.terminalType = "xterm";
  start(eightColours);
  PtySession& s = *session_;
  EXPECT_EQ(s.cell(1, 1).foreground, shownInEightColoursAs(pc_colour::kYellow));
  EXPECT_TRUE(s.cell(1, 1).bold);
  EXPECT_EQ(s.cell(7, 1).foreground, shownInEightColoursAs(pc_colour::kLightRed));
  EXPECT_TRUE(s.cell(7, 1).bold);
  EXPECT_EQ(s.cell(25, 1).foreground, shownInEightColoursAs(pc_colour::kLightGrey));
  EXPECT_FALSE(s.cell(25, 1).bold);
}

TEST_F(ConsoleOnTerminal, LocaleWithoutUtf8ShowsAsciiStandIns) {
  Setting plainC;
  plainC.locale = "C";
  start(plainC);
  PtySession& s = *session_;
  EXPECT_TRUE(s.rowText(1).starts_with(std::string("Yellow ") + asciiStandIn(18) + " arrow"))
      << s.screenText();
  const std::string box{asciiStandIn(0xC9), asciiStandIn(0xCD), asciiStandIn(0xBB)};
  EXPECT_EQ(s.rowText(3).substr(9, 3), box);
  for (int row = 1; row <= 25; ++row) {
    const std::string text = s.rowText(row);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        << "row " << row << ": " << text;
  }
}

// A key press as the emulator's keyboard makes it.
using Press = std::function<void(PtySession&)>;
Press key(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE) {
  return [=](PtySession& p) { p.sendKey(key, modifiers); };
}
Press functionKey(int number) { return key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(number))); }
Press character(uint32_t c, VTermModifier modifiers = VTERM_MOD_NONE) {
  return [=](PtySession& p) { p.sendCharacter(c, modifiers); };
}
Press bytes(std::string typed) {
  return [=](PtySession& p) { p.send(typed); };
}
Press both(Press first, Press second) {
  return [=](PtySession& p) {
    first(p);
    second(p);
  };
}

struct KeyCase {
  const char* name;
  Press press;
  std::string keyText;  // the PC key text the driver must show
};

// "0 80": the codes of a key text, as the driver shows them.
std::string codesOf(const std::string& keyText) {
  std::string codes;
  for (const char c : keyText) {
    codes += (codes.empty() ? "" : " ") + std::to_string(static_cast<unsigned char>(c));
  }
  return codes;
}
std::string scan(uint8_t scanCode) { return pc_key::extendedKey(scanCode); }
std::string typed(char code) { return pc_key::characterKey(code); }

TEST_F(ConsoleOnTerminal, KeysArriveInTheirPcForm) {
  start();
  PtySession& s = *session_;
  s.send("h\xC3\xA9llo");  // é: code page 437 has it, and shows it back
  s.send("\r");
  ASSERT_TRUE(s.waitForText("You typed [héllo]")) << s.screenText();
  ASSERT_TRUE(s.waitForText("Keys until Esc:"));

  using namespace pc_key;
  const KeyCase cases[] = {
      {"Down", key(VTERM_KEY_DOWN), scan(kDown)},
      {"Up", key(VTERM_KEY_UP), scan(kUp)},
      {"Home", key(VTERM_KEY_HOME), scan(kHome)},
      {"PgDn", key(VTERM_KEY_PAGEDOWN), scan(kPgDn)},
      {"Del", key(VTERM_KEY_DEL), scan(kDel)},
      {"Ctrl-Left", key(VTERM_KEY_LEFT, VTERM_MOD_CTRL), scan(kCtrlLeft)},
      {"Ctrl-End", key(VTERM_KEY_END, VTERM_MOD_CTRL), scan(kCtrlEnd)},
      {"Ctrl-PgUp", key(VTERM_KEY_PAGEUP, VTERM_MOD_CTRL), scan(kCtrlPgUp)},
      {"F1", functionKey(1), scan(kF1)},
      {"F11", functionKey(11), scan(kF11)},
      {"Alt-x", character('x', VTERM_MOD_ALT), scan(kAltZ + 1)},
      {"Alt-1", character('1', VTERM_MOD_ALT), scan(kAlt1)},
      {"Enter", key(VTERM_KEY_ENTER), typed(kEnter)},
      {"Backspace", key(VTERM_KEY_BACKSPACE), typed(kBackspace)},
      {"Tab", key(VTERM_KEY_TAB), typed(kTab)},
      {"Ctrl-C is a key", bytes("\x03"), typed(kCtrlC)},
      {"Ctrl-Z is a key", bytes("\x1a"), "\x1a"},
      {"Ctrl-S is a key", bytes("\x13"), "\x13"},
      {"Unicode character", character(U'ü'), "\x81"},
      {"Box drawing character", character(U'═'), "\xCD"},
      // What has no PC form is swallowed, and only it: the key after it comes through.
      {"Keypad 5 as a cursor key, then a", both(bytes("\x1bOE"), bytes("a")), "a"},
      {"Unknown sequence, then b", bytes("\x1b[200~b"), "b"},
      {"Euro sign, then c", both(character(U'€'), bytes("c")), "c"},
      {"Malformed UTF-8, then d at once", bytes("\xFF" "d"), "d"},
      // Alt with a key that is no letter or digit: an Alt key, never a lone Esc.
      {"Alt-Enter", key(VTERM_KEY_ENTER, VTERM_MOD_ALT), scan(kAltEnter)},
      {"Alt-Backspace", key(VTERM_KEY_BACKSPACE, VTERM_MOD_ALT), scan(kAltBackspace)},
      {"Alt-period", character('.', VTERM_MOD_ALT), scan(kAltPeriod)},
      {"Alt-minus", character('-', VTERM_MOD_ALT), scan(kAltMinus)},
      {"Alt-equals", character('=', VTERM_MOD_ALT), scan(kAltEquals)},
      {"Alt-Space", character(' ', VTERM_MOD_ALT), " "},
      {"Alt-Tab", key(VTERM_KEY_TAB, VTERM_MOD_ALT), scan(kAltTab)},
      {"Alt-Up", key(VTERM_KEY_UP, VTERM_MOD_ALT), scan(kAltUp)},
      // The numeric keypad in application mode.
      {"Keypad +", key(VTERM_KEY_KP_PLUS), "+"},
      {"Keypad -", key(VTERM_KEY_KP_MINUS), "-"},
      {"Keypad 7", key(VTERM_KEY_KP_7), "7"},
      {"Keypad Enter", key(VTERM_KEY_KP_ENTER), typed(kEnter)},
  };
  int number = 0;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.press(s);
    EXPECT_TRUE(waitForKey(++number, codesOf(c.keyText))) << s.rowText(12);
  }
}

// The same keys give the same PC keys whatever the terminal type says, whether or not its
// description names them (TERM=screen, still common inside tmux and screen, names no Ctrl-Left).
class UnderEveryTerminalType : public ConsoleOnTerminal,
                               public testing::WithParamInterface<const char*> {};

TEST_P(UnderEveryTerminalType, KeysGiveTheSamePcKeys) {
  Setting setting;
  setting.terminalType = GetParam();
  start(setting);
  PtySession& s = *session_;
  // Ctrl-Left and Ctrl-Right move by words at the prompt: "one two", twice back, once on,
  // then X over the start of "two".
  s.send("one two");
  s.sendKey(VTERM_KEY_LEFT, VTERM_MOD_CTRL);
  s.sendKey(VTERM_KEY_LEFT, VTERM_MOD_CTRL);
  s.sendKey(VTERM_KEY_RIGHT, VTERM_MOD_CTRL);
  s.send("X\r");
  ASSERT_TRUE(s.waitForText("You typed [one Xwo]")) << s.screenText();
  ASSERT_TRUE(s.waitForText("Keys until Esc:"));

  using namespace pc_key;
  const KeyCase cases[] = {
      {"Ctrl-PgDn", key(VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL), scan(kCtrlPgDn)},
      {"Ctrl-Home", key(VTERM_KEY_HOME, VTERM_MOD_CTRL), scan(kCtrlHome)},
      {"Ctrl-End", key(VTERM_KEY_END, VTERM_MOD_CTRL), scan(kCtrlEnd)},
      {"Home", key(VTERM_KEY_HOME), scan(kHome)},
      {"End", key(VTERM_KEY_END), scan(kEnd)},
      {"Down", key(VTERM_KEY_DOWN), scan(kDown)},
      {"F1", functionKey(1), scan(kF1)},
      {"Shift-F5", key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5)), VTERM_MOD_SHIFT),
       scan(kShiftF1 + 4)},
      {"Shift-Tab", key(VTERM_KEY_TAB, VTERM_MOD_SHIFT), scan(kShiftTab)},
      {"Keypad +", key(VTERM_KEY_KP_PLUS), "+"},
      {"Keypad 3", key(VTERM_KEY_KP_3), "3"},
      {"Alt-Enter", key(VTERM_KEY_ENTER, VTERM_MOD_ALT), scan(kAltEnter)},
      {"Alt-Up", key(VTERM_KEY_UP, VTERM_MOD_ALT), scan(kAltUp)},
  };
  int number = 0;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.press(s);
    EXPECT_TRUE(waitForKey(++number, codesOf(c.keyText))) << s.rowText(12);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, UnderEveryTerminalType,
                         testing::Values("xterm-256color", "screen", "screen-256color",
                                         "tmux-256color", "linux", "rxvt-unicode", "vt220"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_F(ConsoleOnTerminal, WritesNothingWhileWaitingForAKey) {
  start();
  const size_t atPrompt = session_->bytesReceived();
  session_->settle(400ms);
  EXPECT_EQ(session_->bytesReceived(), atPrompt) << "the line editor redraws while it waits";
  enterKeyLoop();
  const size_t inKeyLoop = session_->bytesReceived();
  session_->settle(400ms);  // several passes of the key loop, each polling and presenting
  EXPECT_EQ(session_->bytesReceived(), inKeyLoop) << "the key loop redraws while it waits";
}

TEST_F(ConsoleOnTerminal, EscAnswersAtOnceAndTheEndRestoresTheTerminal) {
  start();
  enterKeyLoop();
  // An Esc on its own must not wait for what is typed after it (that would make Alt-x).
  session_->sendKey(VTERM_KEY_ESCAPE);
  std::this_thread::sleep_for(150ms);
  session_->send("x");
  const std::optional<ExitStatus> status = session_->waitExit(3s);
  ASSERT_TRUE(status.has_value()) << session_->screenText();
  EXPECT_FALSE(status->signalled);
  EXPECT_EQ(status->code, 0);
  EXPECT_GE(session_->bells(), 1);
  expectTerminalRestored();
}

TEST_F(ConsoleOnTerminal, ResizingRepaintsTheScreen) {
  start();
  enterKeyLoop();
  PtySession& s = *session_;
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(s.rowText(row));
  auto showsRows = [&] {
    for (int row = 1; row <= 25; ++row) {
      if (s.rowText(row) != rows[row - 1]) return false;
    }
    return true;
  };

  s.resize(10, 40);  // too small: the notice, and keys typed meanwhile act on nothing
  ASSERT_TRUE(s.waitForText("Now:    40 x 10")) << s.screenText();
  EXPECT_FALSE(s.screenContains("Yellow")) << s.screenText();
  s.sendKey(VTERM_KEY_DOWN);
  s.settle();

  s.resize(25, 80);  // the whole screen again, as it was
  EXPECT_TRUE(s.waitFor(showsRows)) << s.screenText();
  s.sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(waitForKey(1, codesOf(scan(pc_key::kDown))))
      << "the key typed while the notice showed was kept\n" << s.screenText();

  s.resize(30, 100);  // larger: the PC screen stands at the top left
  EXPECT_TRUE(s.waitFor([&] { return s.rowText(25).starts_with("Row 25 stays "); }))
      << s.screenText();
  s.settle();
  EXPECT_TRUE(s.rowText(1).starts_with("Yellow ↕ arrow"));
  EXPECT_EQ(s.rowText(1).substr(s.rowText(1).size() - 20), std::string(20, ' '));
  EXPECT_EQ(s.rowText(27), std::string(100, ' '));  // below the key line, nothing
  EXPECT_EQ(s.rowText(30), std::string(100, ' '));
  s.sendKey(VTERM_KEY_UP);
  EXPECT_TRUE(waitForKey(2, codesOf(scan(pc_key::kUp)))) << s.screenText();
}

struct SignalCase {
  const char* name;
  int signal;
  bool inLineEditor;  // sent while the prompt waits, rather than in the key loop
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalFromOutside : public ConsoleOnTerminal,
                          public testing::WithParamInterface<SignalCase> {};

TEST_P(SignalFromOutside, EndsTheProgramWithTheTerminalRestored) {
  start();
  if (!GetParam().inLineEditor) enterKeyLoop();
  session_->kill(GetParam().signal);
  const std::optional<ExitStatus> status = session_->waitExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second after the signal";
  EXPECT_TRUE(status->signalled);
  EXPECT_EQ(status->signal, GetParam().signal);
  expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFromOutside,
                         testing::Values(SignalCase{"TermInKeyLoop", SIGTERM, false},
                                         SignalCase{"HangUpInKeyLoop", SIGHUP, false},
                                         SignalCase{"InterruptInKeyLoop", SIGINT, false},
                                         SignalCase{"TermInLineEditor", SIGTERM, true},
                                         // The crash signals take the same way out.
                                         SignalCase{"SegmentationFault", SIGSEGV, false},
                                         SignalCase{"Abort", SIGABRT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HangUpCase {
  const char* name;
  bool inLineEditor;
  bool hangUpIgnored;  // the program then learns of it from reading: end of file or I/O error
};
void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class ClosedTerminal : public ConsoleOnTerminal, public testing::WithParamInterface<HangUpCase> {};

TEST_P(ClosedTerminal, EndsTheProgram) {
  Setting setting;
  if (GetParam().hangUpIgnored) setting.ignoredSignals = {SIGHUP};
  start(setting);
  if (!GetParam().inLineEditor) enterKeyLoop();
  session_->closeMaster();
  const std::optional<ExitStatus> status = session_->waitExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second after the terminal went away";
  if (GetParam().hangUpIgnored) {
    EXPECT_FALSE(status->signalled) << "signal " << status->signal;
    EXPECT_EQ(status->code, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(HangUps, ClosedTerminal,
                         testing::Values(HangUpCase{"InKeyLoop", false, false},
                                         HangUpCase{"InLineEditor", true, false},
                                         HangUpCase{"IgnoredInKeyLoop", false, true},
                                         HangUpCase{"IgnoredInLineEditor", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleOnUnusableTerminal, SaysSoAndEndsWithZero) {
  for (const char* type : {"no-such-terminal", "dumb"}) {
    SCOPED_TRACE(type);
    PtyProgram program;
    program.path = CONSOLE_DRIVER;
    program.environment = {std::string("TERM=") + type, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    PtySession session(program);
    const std::optional<ExitStatus> status = session.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->signalled);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(session.screenContains(std::string("cannot drive a terminal of type \"") + type))
        << session.screenText();
    EXPECT_TRUE(sameModes(session.modesAtStart(), *session.modesNow()));
  }
}

TEST(ConsoleWithoutTerminal, SaysSoOnStandardErrorAndEndsWithZero) {
  int errorPipe[2];
  ASSERT_EQ(pipe(errorPipe), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    close(errorPipe[0]);
    execl(CONSOLE_DRIVER, CONSOLE_DRIVER, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errorPipe[1]);
  std::string error;
  char c;
  while (read(errorPipe[0], &c, 1) == 1) error += c;
  close(errorPipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(error.starts_with("console_driver: no terminal")) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
}

}  // namespace

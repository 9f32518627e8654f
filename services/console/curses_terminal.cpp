// The curses backend: taking the terminal over and back, drawing the model by differences,
// the PC colours and glyphs, and the key wait that also watches for resizes and hang-ups.
#define NCURSES_NOMACROS
#include "services/console/curses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "services/console/blank_colours.h"
#include "services/console/code_page_437.h"
#include "services/process/write_all.h"

// From curses' terminfo layer, whose header would also define a macro for every capability name.
extern "C" int tputs(const char* capability, int affectedLines, int (*putCharacter)(int));

namespace {

// PC colours 0 to 7 in curses' numbering: the PC counts blue as 1 and red as 4, curses the other
// way round. The bright half (8 to 15) is the same colour with the intensity bit.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The capabilities that put the screen back after an abrupt end: attributes off, the keypad
// local again, the user's own screen, the cursor shown. The cursor comes last: some terminals
// keep its visibility with the cursor that the switch to the program's screen saved, and a
// scroll region set meanwhile may have saved it again, hidden.
constexpr const char* kScreenRestoreCapabilities[] = {"sgr0", "rmkx", "rmcup", "cnorm"};
// The capabilities that take the screen over again when the program continues after a stop:
// the program's own screen, the cursor hidden (the repaint that follows shows it if the screen
// model wants it), the keypad sending its codes.
constexpr const char* kTakeOverCapabilities[] = {"smcup", "civis", "smkx"};

std::string* gExpansion = nullptr;
int appendExpansion(int c) {
  gExpansion->push_back(static_cast<char>(c));
  return c;
}

bool isString(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

bool hasCapability(const char* name) { return isString(tigetstr(name)); }

// A capability of the current terminal as the bytes to send (padding worked out by curses).
std::string capabilityBytes(const char* name) {
  const char* value = tigetstr(name);
  if (!isString(value)) return {};
  std::string bytes;
  gExpansion = &bytes;
  tputs(value, 1, appendExpansion);
  gExpansion = nullptr;
  return bytes;
}

// The bytes a key capability of the current terminal names ("kcuu1", "kLFT5" ...), empty when
// the terminal has no such key.
std::string keyStringOf(const char* name) {
  const char* value = tigetstr(name);
  return isString(value) ? std::string(value) : std::string();
}

// The most rows and columns curses is told of. It keeps every screen it tracks as cells of its
// own, three copies of the window: one of thousands of rows or columns would cost it hundreds of
// megabytes, and one of 32768 overflows its counts. The PC screen needs 80 x 25 of any window,
// and what lies beyond the bounds stays blank, as the rest of a large window always does.
constexpr int kCursesRows = 100;
constexpr int kCursesColumns = 250;

// The window's size in rows and columns; 0 and 0 when the terminal does not say.
std::pair<int, int> windowSizeOf(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_row, size.ws_col};
}

// While it lives, curses is told at most the bounds when it starts: by LINES and COLUMNS, which
// it prefers to the window's own size. The environment is put back as it was afterwards.
class CursesSizeBound {
 public:
  explicit CursesSizeBound(std::pair<int, int> window)
      : lines_(bound("LINES", window.first, kCursesRows)),
        columns_(bound("COLUMNS", window.second, kCursesColumns)) {}
  ~CursesSizeBound() {
    putBack("LINES", lines_);
    putBack("COLUMNS", columns_);
  }
  CursesSizeBound(const CursesSizeBound&) = delete;
  CursesSizeBound& operator=(const CursesSizeBound&) = delete;

 private:
  struct Saved {
    bool changed = false;
    std::optional<std::string> value;  // what the variable held before, if it was set
  };
  static Saved bound(const char* name, int fromWindow, int most) {
    const char* value = std::getenv(name);
    const int fromEnvironment = value != nullptr ? std::atoi(value) : 0;
    if ((fromEnvironment > 0 ? fromEnvironment : fromWindow) <= most) return {};
    Saved saved{true, value != nullptr ? std::optional<std::string>(value) : std::nullopt};
    ::setenv(name, std::to_string(most).c_str(), 1);
    return saved;
  }
  static void putBack(const char* name, const Saved& saved) {
    if (!saved.changed) return;
    if (saved.value) {
      ::setenv(name, saved.value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  Saved lines_;
  Saved columns_;
};

bool localeIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

KeyEvent gone() { return KeyEvent{KeyEvent::Kind::kGone, {}}; }

// The key of a colour pair in pairs_: curses foreground * 8 + background.
int pairKey(int foreground, int background) { return foreground * 8 + background; }

// How often the wait in the background looks at the foreground when the program cannot stop.
constexpr int kBackgroundLookMs = 1000;

// The whole milliseconds left until `when`, rounded up; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

// The screen of $TERM on `tty`, its description read once; nothing when curses cannot load it.
// newterm sets the screen up in the one that new_prescr holds ready, and when it fails (an
// unknown type) forgets that one without freeing it: freed here.
SCREEN* newScreen(std::FILE* tty) {
  SCREEN* ready = new_prescr();
  SCREEN* screen = newterm(nullptr, tty, tty);
  if (screen == nullptr) std::free(ready);
  return screen;
}

}  // namespace

// --- taking the terminal over and giving it back ----------------------------------------

CursesTerminal::CursesTerminal() {
  ttyFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd_ < 0) {
    throw NoTerminal(std::string("no terminal to run on (/dev/tty: ") + std::strerror(errno) + ")");
  }
  try {
    if (tcgetattr(ttyFd_, &foundModes_) != 0) {
      throw NoTerminal(std::string("no terminal to run on (/dev/tty: ") + std::strerror(errno) +
                       ")");
    }
    try {
      // Keys are read through a description of their own, so that the reads never block while
      // curses' writes still wait for a slow terminal.
      readFd_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (readFd_ < 0) throw std::system_error(errno, std::generic_category(), "/dev/tty");
      signals_.emplace(ttyFd_, foundModes_);
      tty_ = fdopen(ttyFd_, "r+");
      if (tty_ == nullptr) throw std::system_error(errno, std::generic_category(), "/dev/tty");
    } catch (const std::system_error& error) {
      throw NoTerminal(std::string("cannot take over the terminal: ") + error.what());
    }
    {
      const CursesSizeBound bounded(windowSizeOf(ttyFd_));
      screen_ = newScreen(tty_);
    }
    // A terminal that cannot place its cursor cannot show a screen either.
    if (screen_ == nullptr || !hasCapability("cup")) {
      const char* type = std::getenv("TERM");
      const std::string typeText = std::string("\"") + (type != nullptr ? type : "") + "\"";
      // Its description is a file to read: without a descriptor left, no type is known.
      const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (probe < 0 && (errno == EMFILE || errno == ENFILE)) {
        throw NoTerminal("cannot read the description of the terminal type " + typeText + ": " +
                         std::strerror(errno));
      }
      if (probe >= 0) ::close(probe);
      throw NoTerminal("cannot drive a terminal of type " + typeText);
    }
    configure();
  } catch (...) {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    tcsetattr(ttyFd_, TCSANOW, &foundModes_);
    signals_.reset();
    if (readFd_ >= 0) ::close(readFd_);
    if (tty_ != nullptr) {
      std::fclose(tty_);
    } else {
      ::close(ttyFd_);
    }
    throw;
  }
}

void CursesTerminal::configure() {
  set_term(screen_);
  raw();  // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys like any other
  noecho();
  nonl();  // Enter arrives as 13, as on the PC
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  // Keys are read from the terminal directly (readKey), never through curses: an update must
  // not stop half done because a key is waiting.
  typeahead(-1);
  keypad(stdscr, TRUE);  // the keypad in application mode; the key table reads either mode
  escapeDelay_ = std::chrono::milliseconds(escapeDelayMs(std::getenv("ESCDELAY")));
  if (curs_set(0) != ERR) cursorState_ = 0;

  // NO_COLOR set to anything but the empty text asks for no colours: the screen is then drawn
  // as on a monochrome PC display, the bright colours as bold.
  const char* noColour = std::getenv("NO_COLOR");
  const bool coloursRefused = noColour != nullptr && *noColour != '\0';
  if (!coloursRefused && has_colors() && start_color() == OK) {
    colours_ = COLORS >= 16 ? Colours::kSixteen : COLORS >= 8 ? Colours::kEight : Colours::kNone;
    if (colours_ != Colours::kNone) {
      const CursesColours list = coloursOf(kPairZeroAttribute);
      if (assume_default_colors(list.foreground, list.background) == OK) {
        pairZeroKey_ = pairKey(list.foreground, list.background);
      }
    }
  }

  const bool unicode = localeIsUtf8();
  unicode_ = unicode;
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    const char32_t glyph = glyphOf(b);
    // A glyph the locale cannot show in one column would shift the rest of the row.
    const bool showable = unicode && ::wcwidth(static_cast<wchar_t>(glyph)) == 1;
    glyphs_[byte] = showable ? static_cast<wchar_t>(glyph)
                             : static_cast<wchar_t>(static_cast<unsigned char>(asciiStandIn(b)));
    blanks_[byte] = glyphs_[byte] == L' ';
  }

  keys_.emplace(keyStringOf);
  measureWindow();
  allowScrolling();
  choosePairZero(pairZeroAttribute_);

  cursorShown_ = capabilityBytes("cnorm");
  std::string restore;
  for (const char* name : kScreenRestoreCapabilities) restore += capabilityBytes(name);
  signals_->setScreenRestore(std::move(restore));
  std::string takeOver;
  for (const char* name : kTakeOverCapabilities) takeOver += capabilityBytes(name);
  termios programModes{};
  if (tcgetattr(ttyFd_, &programModes) == 0) {
    signals_->setTakeOver(std::move(takeOver), programModes);
  }
}

CursesTerminal::~CursesTerminal() {
  signals_->hold();
  endwin();
  // curses shows the cursor before it leaves the program's screen; shown again on the user's
  // own, for the terminals that bring back a visibility saved with the cursor (see above).
  writeAll(ttyFd_, cursorShown_);
  delscreen(screen_);
  tcsetattr(ttyFd_, TCSANOW, &foundModes_);
  signals_.reset();
  ::close(readFd_);
  std::fclose(tty_);
}

bool CursesTerminal::leadsHere(int fd) const {
  // /dev/tty is an alias of the controlling terminal and reports a device of its own, so the
  // devices cannot be compared: ask instead whether `fd` is this session's controlling terminal.
  if (::isatty(fd) != 1) return false;
  // tcgetsid(3) itself, into a variable set beforehand: memory checkers do not know this ioctl
  // and would take the session the kernel writes as never written.
  pid_t session = -1;
  if (::ioctl(fd, TIOCGSID, &session) != 0) return false;
  return session != -1 && session == ::getsid(0);
}

// --- output: the cells that changed -----------------------------------------------------

void CursesTerminal::present(const ScreenModel& screen) {
  if (gone_) return;
  if (!inForeground()) {
    // The shell's screen: drawn whole once the program is back.
    if (&screen != &shown_) shown_ = screen;
    shownValid_ = false;
    away_ = true;
    return;
  }
  if (!layout_.showsScreen) {
    if (&screen != &shown_) shown_ = screen;
    shownValid_ = false;  // drawn whole once the window is large enough again
    showNotice();
    return;
  }
  // The edited line's colour is pair 0 while a line is typed, so that an update that echoes a
  // character ends in pair 0 and needs no colour at all; the list's colour otherwise. A change
  // of pair 0 changes every cell drawn in it: the screen is then drawn whole, on a cleared one.
  const uint8_t lineColour = screen.attribute();
  const bool lineInPairZero = phase_ == InputPhase::kLineInput && (lineColour & 0x80) == 0;
  if (choosePairZero(lineInPairZero ? lineColour : kPairZeroAttribute)) {
    werase(stdscr);
    clearok(curscr, TRUE);
    shownValid_ = false;
    keyLineShown_.reset();
    cursorRow_ = cursorColumn_ = -1;
  }
  // The hardware cursor's cell while the cursor shows, where placeCursor puts it.
  int cursorRow = -1, cursorColumn = -1;
  if (screen.cursorVisible()) {
    cursorRow = std::max(1, std::min(screen.cursorRow(), LINES));
    cursorColumn = std::max(1, std::min({screen.cursorColumn(), kScreenColumns, COLS}));
  }
  const bool colours = colours_ != Colours::kNone;
  bool changed = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    const auto& cells = screen.cells(row);
    const auto& shown = shown_.cells(row);
    if (shownValid_ && cells == shown) continue;  // the key loop's usual case: nothing new
    const auto attributes =
        drawnAttributes(cells, blanks_, colours, row == cursorRow ? cursorColumn : 0,
                        pairZeroAttribute_);
    auto& drawnBefore = drawnAttributes_[row - 1];
    // curses fills a short gap between two changes with the cells it shows there, in the colour
    // they were drawn in: a blank in that gap whose colour of choice changed is drawn again in
    // it, so that the gap needs no change of colour (the same bytes, fewer colour changes).
    int firstChanged = 0, lastChanged = 0;
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (shownValid_ && cells[column - 1] == shown[column - 1]) continue;
      if (firstChanged == 0) firstChanged = column;
      lastChanged = column;
    }
    for (int column = firstChanged; column >= 1 && column <= lastChanged; ++column) {
      const Cell& cell = cells[column - 1];
      const uint8_t attribute = attributes[column - 1];
      if (shownValid_ && cell == shown[column - 1] && attribute == drawnBefore[column - 1]) {
        continue;
      }
      drawCell(row, column, Cell{cell.character, attribute});
      drawnBefore[column - 1] = attribute;
      changed = true;
    }
  }
  // The cursor may have come onto a blank that was drawn in another colour than its own.
  if (cursorRow >= 1 && cursorRow <= kScreenRows) {
    const Cell& cell = screen.cell(cursorRow, cursorColumn);
    drawCell(cursorRow, cursorColumn, cell);
    drawnAttributes_[cursorRow - 1][cursorColumn - 1] = cell.attribute;
  }
  if (&screen != &shown_) shown_ = screen;
  shownValid_ = true;
  drawKeyLine(changed);
  placeCursor(changed);
}

// --- output: one cell in the PC's colours and glyphs ------------------------------------

void CursesTerminal::drawCell(int row, int column, const Cell& cell) {
  if (row > LINES || column > COLS) return;  // off a terminal smaller than the PC screen
  const int foreground = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 0x07;
  const bool bright = (foreground & 0x08) != 0;
  attr_t attributes = (cell.attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
  short pair = 0;
  switch (colours_) {
    case Colours::kSixteen:
      pair = pairFor(kCursesColour[foreground & 7] + (bright ? 8 : 0), kCursesColour[background]);
      break;
    case Colours::kEight:
      pair = pairFor(kCursesColour[foreground & 7], kCursesColour[background]);
      if (bright) attributes |= A_BOLD;
      break;
    case Colours::kNone:
      if (bright) attributes |= A_BOLD;
      break;
  }
  const wchar_t text[2] = {glyphs_[cell.character], L'\0'};
  cchar_t drawn;
  setcchar(&drawn, text, attributes, pair, nullptr);
  // Drawing without moving on keeps the bottom right cell from scrolling the terminal.
  mvwadd_wchnstr(stdscr, row - 1, column - 1, &drawn, 1);
}

short CursesTerminal::pairFor(int foreground, int background) {
  const int key = pairKey(foreground, background);
  if (key == pairZeroKey_) return 0;
  const auto found = pairs_.find(key);
  if (found != pairs_.end()) return found->second;
  if (nextPair_ >= COLOR_PAIRS ||
      init_pair(nextPair_, static_cast<short>(foreground), static_cast<short>(background)) == ERR) {
    return 0;  // out of colour pairs: the terminal's own colours
  }
  pairs_.emplace(key, nextPair_);
  return nextPair_++;
}

// --- output: the hardware cursor, and the update sent -----------------------------------

void CursesTerminal::placeCursor(bool& changed) {
  const bool visible = shown_.cursorVisible();
  if (!visible && cursorState_ != 0) {
    curs_set(0);  // hidden before anything moves
    leaveok(stdscr, TRUE);
    cursorState_ = 0;
    cursorRow_ = cursorColumn_ = -1;
  }
  if (visible) {
    // Column 81 (the wrap still pending) shows at column 80.
    const int row = std::max(1, std::min(shown_.cursorRow(), LINES));
    const int column = std::max(1, std::min({shown_.cursorColumn(), kScreenColumns, COLS}));
    leaveok(stdscr, FALSE);
    wmove(stdscr, row - 1, column - 1);
    if (row != cursorRow_ || column != cursorColumn_ || cursorState_ != 1) changed = true;
    cursorRow_ = row;
    cursorColumn_ = column;
  }
  if (changed) {
    wnoutrefresh(stdscr);
    doupdate();
  }
  if (visible && cursorState_ != 1) {
    curs_set(1);  // shown once it stands where it belongs
    cursorState_ = 1;
  }
}

// --- output: the whole screen again, and the bell ---------------------------------------

void CursesTerminal::repaintAll() {
  werase(stdscr);
  clearok(curscr, TRUE);
  shownValid_ = false;
  noticeShown_ = false;
  keyLineShown_.reset();
  cursorRow_ = cursorColumn_ = -1;
  present(shown_);
}

void CursesTerminal::bell() {
  if (!gone_) beep();
}

// --- input: the key wait ----------------------------------------------------------------
// Keys are read from the terminal itself, never through curses, and the key table decodes the
// bytes: so that every form a terminal sends is known, that an ESC followed at once by more
// bytes is never a lone ESC, and that each byte is decoded in the locale's own encoding. The
// wait sleeps in poll(2) on the terminal and the signals' wake-up pipe, and nowhere else: the
// reads never block. In the background the terminal's bytes are the shell's: a read would stop
// the program (SIGTTIN) and, continued, leave it waiting on a terminal whose bytes the shell
// took, and a wait that woke on them would spin; so the wait then reads nothing and stops the
// program until it is continued (waitInTheBackground).

KeyEvent CursesTerminal::readKey(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) waitMs = millisecondsUntil(deadline);
    KeyEvent key = nextKey(waitMs);
    const bool typed = key.kind == KeyEvent::Kind::kKey || key.kind == KeyEvent::Kind::kUnmappable;
    if (!typed || layout_.showsScreen) return key;
    // Typed while the notice hides the screen: read, and dropped.
  }
}

KeyEvent CursesTerminal::nextKey(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (!gone_ && !inForeground()) {
      // Keys read before wait until the program is back: none acts on a screen not shown.
      away_ = true;
      const int waitMs = timeoutMs >= 0 ? millisecondsUntil(deadline) : -1;
      switch (waitInTheBackground(waitMs)) {
        case Wait::kTimeout:
          return {};
        case Wait::kGone:
          gone_ = true;
          break;
        default:
          break;  // a continue, a resize: the foreground looked at again
      }
      continue;
    }
    if (away_ && !gone_) comeBack();
    if (ahead_) {
      KeyEvent key = std::move(*ahead_);
      ahead_.reset();
      return key;
    }
    // Once the terminal is gone, the bytes read before are all there will be.
    if (auto key = takePendingKey(!gone_)) return *key;
    if (gone_) return gone();
    // The beginning of a key (or of a sequence being dropped) waits for its rest up to the
    // escape delay after its last byte, whatever the caller's wait; otherwise the wait is the
    // caller's (-1: for ever).
    int waitMs = -1;
    if (!pending_.empty() || keys_->midSequence()) {
      waitMs = millisecondsUntil(lastInputAt_ + escapeDelay_);
    } else if (timeoutMs >= 0) {
      // Past the deadline the wait still looks once, without waiting, for a key just typed.
      waitMs = millisecondsUntil(deadline);
    }
    switch (waitForInput(waitMs, true)) {
      case Wait::kTimeout:
        if (pending_.empty()) {
          if (!keys_->midSequence()) return {};
          keys_->nothingMoreCame();  // the sequence being dropped has ended
          break;
        }
        if (auto key = takePendingKey(false)) return *key;
        break;  // what had begun was swallowed: the caller's wait goes on
      case Wait::kGone:
        gone_ = true;
        break;
      case Wait::kContinued:
        // Whatever the terminal showed meanwhile: repainted whole, here or, continued in the
        // background, once the program is in the foreground again.
        away_ = true;
        break;
      case Wait::kResize:
        handleResize();
        break;
      case Wait::kInput:
        if (!readWaitingInput()) gone_ = true;
        break;
      case Wait::kInterrupted:
        break;
    }
  }
}

// --- input: the terminal's bytes --------------------------------------------------------

std::optional<KeyEvent> CursesTerminal::takePendingKey(bool moreMayCome) {
  while (!pending_.empty()) {
    const KeyTable::Decoded decoded = keys_->decode(pending_, moreMayCome);
    if (decoded.length == 0) return std::nullopt;  // the rest of the key is still to come
    pending_.erase(0, decoded.length);
    if (decoded.key.kind != KeyEvent::Kind::kNone) return decoded.key;
  }
  return std::nullopt;
}

bool CursesTerminal::inForeground() const {
  const pid_t foreground = tcgetpgrp(ttyFd_);
  return foreground < 0 || foreground == getpgrp();
}

bool CursesTerminal::keyWaiting() {
  if (ahead_ || gone_) return true;
  if (!layout_.showsScreen || !inForeground()) return false;
  for (;;) {
    if (auto key = takePendingKey(true)) {
      ahead_ = std::move(*key);
      return true;
    }
    const size_t before = pending_.size();
    if (!readWaitingInput()) {
      gone_ = true;
      return true;
    }
    if (pending_.size() == before) return false;  // nothing more has come
  }
}

bool CursesTerminal::readWaitingInput() {
  // The shell may have taken the terminal since the wait: its bytes are left to it.
  if (!inForeground()) return true;
  // Non-blocking: a read that finds nothing (the bytes gone to another reader) comes back at
  // once. End of file or an I/O error (a hang-up) is the end of the terminal.
  std::array<char, 4096> bytes;
  const ssize_t got = ::read(readFd_, bytes.data(), bytes.size());
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  pending_.append(bytes.data(), static_cast<size_t>(got));
  lastInputAt_ = Clock::now();
  return true;
}

CursesTerminal::Wait CursesTerminal::waitForInput(int timeoutMs, bool forKeys) {
  // Without POLLIN, poll still reports a hang-up (POLLHUP) and errors.
  pollfd watched[2] = {{readFd_, static_cast<short>(forKeys ? POLLIN : 0), 0},
                       {signals_->wakeFd(), POLLIN, 0}};
  const int ready = ::poll(watched, 2, timeoutMs);
  if (ready < 0) return errno == EINTR || errno == EAGAIN ? Wait::kInterrupted : Wait::kGone;
  if (ready == 0) return Wait::kTimeout;
  if ((watched[1].revents & POLLIN) != 0) {
    return signals_->drain() ? Wait::kContinued : Wait::kResize;
  }
  if ((watched[0].revents & (POLLERR | POLLNVAL)) != 0) return Wait::kGone;
  // In the foreground a hang-up is found by the read, after the bytes that came before it.
  if (!forKeys) return (watched[0].revents & POLLHUP) != 0 ? Wait::kGone : Wait::kInterrupted;
  return Wait::kInput;
}

void CursesTerminal::allowScrolling() {
  // Curses may scroll the terminal where that is shorter than redrawing, but only in a window
  // it knows whole: it takes its last row for the terminal's, which in a larger one it is not.
  const bool known = windowRows_ <= kCursesRows && windowColumns_ <= kCursesColumns;
  idlok(stdscr, known ? TRUE : FALSE);
}

void CursesTerminal::handleResize() {
  // Nothing is drawn on the shell's screen (nor its keys flushed): the return measures anew.
  if (!inForeground()) {
    away_ = true;
    return;
  }
  const auto [rows, columns] = windowSizeOf(ttyFd_);
  if (rows == 0 || columns == 0) return;
  resizeterm(std::min(rows, kCursesRows), std::min(columns, kCursesColumns));
  const bool noticeWasShown = !layout_.showsScreen;
  measureWindow();
  allowScrolling();
  // Keys typed while the notice showed may still wait unread: they go too.
  if (noticeWasShown && layout_.showsScreen) discardInput();
  choosePairZero(pairZeroAttribute_);
  repaintAll();
}

CursesTerminal::Wait CursesTerminal::waitInTheBackground(int timeoutMs) {
  if (timeoutMs == 0) return Wait::kTimeout;
  // The stop that the kernel gives a read from the background, without the read: the process
  // group stops (SIGTTIN), and the shell continues it when it brings it to the foreground. Only
  // a stopped job is continued there (bash's fg leaves a running one to find out by itself),
  // so the program does not wait running. The handlers have run when kill() comes back.
  signals_->drain();
  ::kill(0, SIGTTIN);
  if (signals_->drain()) return Wait::kContinued;
  // It did not stop: SIGTTIN is ignored, or the kernel drops the stops of a process group whose
  // shell has gone. Then it sleeps until a continue, a resize or a hang-up, and looks at the
  // foreground again once a second.
  const bool callersWait = timeoutMs > 0 && timeoutMs <= kBackgroundLookMs;
  const Wait waited = waitForInput(callersWait ? timeoutMs : kBackgroundLookMs, false);
  return waited == Wait::kTimeout && !callersWait ? Wait::kInterrupted : waited;
}

void CursesTerminal::comeBack() {
  away_ = false;
  // Continued in the foreground, the program has taken the terminal over already; brought back
  // without a continue (unable to stop in the background), it does so now. Twice does no harm.
  signals_->takeOver();
  // The take-over after a continue hid the cursor behind curses' back: make curses know it, so
  // that the repaint shows the cursor again where the model wants it.
  curs_set(0);
  cursorState_ = 0;
  handleResize();  // the size may have changed meanwhile; repaints in any case
}

void CursesTerminal::discardInput() {
  tcflush(ttyFd_, TCIFLUSH);
  pending_.clear();
  ahead_.reset();
}

// --- handing the terminal to another program --------------------------------------------

void CursesTerminal::suspend() {
  signals_->setLent(true);  // first: a stop meanwhile must not take the terminal over again
  def_prog_mode();
  endwin();
  cursorState_ = -1;  // whatever the other program leaves
}

void CursesTerminal::resume() {
  signals_->setLent(false);
  reset_prog_mode();
  keypad(stdscr, TRUE);  // the other program may have put the keypad back in numeric mode
  cursorState_ = -1;
  shown_.setCursorVisible(false);
  repaintAll();
}

// --- the window around the screen: the notice and the key line --------------------------

void CursesTerminal::measureWindow() {
  // The window's own size, which curses' may fall short of.
  winsize size{};
  if (::ioctl(ttyFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    windowRows_ = size.ws_row;
    windowColumns_ = size.ws_col;
  } else {
    windowRows_ = LINES;
    windowColumns_ = COLS;
  }
  layout_ = windowLayout(windowRows_, windowColumns_);
}

CursesTerminal::CursesColours CursesTerminal::coloursOf(uint8_t attribute) const {
  const int foreground = attribute & 0x0F;
  const bool bright = colours_ == Colours::kSixteen && (foreground & 0x08) != 0;
  return {static_cast<short>(kCursesColour[foreground & 7] + (bright ? 8 : 0)),
          kCursesColour[(attribute >> 4) & 0x07]};
}

// Pair 0, which curses clears and erases in and ends every update in, holds the colours of
// `wanted` while the window shows the PC screen alone (blank_colours.h says why), and the
// terminal's own colours while it shows the notice or the key line, which are drawn in them.
// True when pair 0 changed: whatever was drawn in it has changed colour.
bool CursesTerminal::choosePairZero(uint8_t wanted) {
  if (colours_ == Colours::kNone) return false;  // no colours: all in the terminal's own
  const bool terminals = !layout_.showsScreen || layout_.keyLineRow != 0;
  CursesColours colours{-1, -1};
  int key = -1;
  if (!terminals) {
    colours = coloursOf(wanted);
    key = pairKey(colours.foreground, colours.background);
  }
  if (key == pairZeroKey_) {
    pairZeroAttribute_ = wanted;
    return false;
  }
  // Without default colours, pair 0 stays as it is.
  if (assume_default_colors(colours.foreground, colours.background) != OK) return false;
  pairZeroKey_ = key;
  pairZeroAttribute_ = wanted;
  return true;
}

void CursesTerminal::showNotice() {
  if (noticeShown_) return;  // drawn for this size already: nothing to send
  werase(stdscr);
  for (const NoticeLine& line : tooSmallNotice(windowRows_, windowColumns_)) {
    if (line.row > LINES || line.column > COLS) continue;
    mvwaddnstr(stdscr, line.row - 1, line.column - 1, line.text.c_str(), COLS - line.column + 1);
  }
  if (cursorState_ != 0) {
    curs_set(0);
    cursorState_ = 0;
  }
  leaveok(stdscr, TRUE);
  cursorRow_ = cursorColumn_ = -1;
  wnoutrefresh(stdscr);
  doupdate();
  noticeShown_ = true;
}

void CursesTerminal::drawKeyLine(bool& changed) {
  if (layout_.keyLineRow == 0 || layout_.keyLineRow > LINES) return;
  if (keyLineShown_ == phase_) return;
  const std::wstring text = keyLine(phase_, unicode_);
  wmove(stdscr, layout_.keyLineRow - 1, 0);
  waddnwstr(stdscr, text.c_str(), std::min(static_cast<int>(text.size()), COLS));
  wclrtoeol(stdscr);
  keyLineShown_ = phase_;
  changed = true;
}

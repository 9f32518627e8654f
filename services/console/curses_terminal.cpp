// The real terminal: taking it over and back, drawing the model by differences (screen_writer),
// the PC colours and glyphs, and the key wait that also watches for resizes and hang-ups.
#include "services/console/curses_terminal.h"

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
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "services/dos/code_page_437.h"
#include "services/console/terminfo.h"
#include "services/process/write_all.h"

namespace {

// PC colours 0 to 7 in the terminal's numbering (black, red, green, yellow, blue, magenta,
// cyan, white): the PC counts blue as 1 and red as 4, the terminal the other way round. The
// bright half (8 to 15) is the same colour with the intensity bit.
constexpr int8_t kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The capabilities that put the screen back after an abrupt end: attributes off, the keypad
// local again, the user's own screen, the cursor shown. The cursor comes last: some terminals
// keep its visibility with the cursor that the switch to the program's screen saved, and a
// scroll region set meanwhile may have saved it again, hidden.
constexpr const char* kScreenRestoreCapabilities[] = {"sgr0", "rmkx", "rmcup", "cnorm"};
// The capabilities that take the screen over again when the program continues after a stop:
// the program's own screen, the cursor hidden (the repaint that follows shows it if the screen
// model wants it), the keypad sending its codes.
constexpr const char* kTakeOverCapabilities[] = {"smcup", "civis", "smkx"};

bool hasCapability(const char* name) { return !terminfoString(name).empty(); }

// A capability of the current terminal as the bytes to send.
std::string capabilityBytes(const char* name) { return terminfoBytes(terminfoString(name)); }

// The window's size in rows and columns; 0 and 0 when the terminal does not say.
std::pair<int, int> windowSizeOf(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_row, size.ws_col};
}

bool localeIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

KeyEvent gone() { return KeyEvent{KeyEvent::Kind::kGone, {}}; }

// How often the wait in the background looks at the foreground when the program cannot stop.
constexpr int kBackgroundLookMs = 1000;

// The whole milliseconds left until `when`, rounded up; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

// The program's terminal modes, made from those it was found in: raw (Ctrl-C, Ctrl-Z, Ctrl-S
// and Ctrl-Q are keys like any other), no echo, Enter arriving as 13 as on the PC, and a line
// feed that only moves down.
termios programModesOf(const termios& found) {
  termios modes = found;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

// --- taking the terminal over and giving it back ----------------------------------------

CursesTerminal::CursesTerminal() {
  ttyFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd_ < 0) {
    throw NoTerminal(std::string("no terminal to run on (/dev/tty: ") + std::strerror(errno) + ")");
  }
  bool loaded = false;
  try {
    if (tcgetattr(ttyFd_, &foundModes_) != 0) {
      throw NoTerminal(std::string("no terminal to run on (/dev/tty: ") + std::strerror(errno) +
                       ")");
    }
    try {
      // Keys are read through a description of their own, so that the reads never block while
      // the writes still wait for a slow terminal.
      readFd_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (readFd_ < 0) throw std::system_error(errno, std::generic_category(), "/dev/tty");
      signals_.emplace(ttyFd_, foundModes_);
    } catch (const std::system_error& error) {
      throw NoTerminal(std::string("cannot take over the terminal: ") + error.what());
    }
    loaded = loadTerminfoDescription(ttyFd_);
    // A terminal that cannot place its cursor cannot show a screen either.
    if (!loaded || !hasCapability("cup")) {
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
    if (loaded) unloadTerminfoDescription();
    tcsetattr(ttyFd_, TCSANOW, &foundModes_);
    signals_.reset();
    if (readFd_ >= 0) ::close(readFd_);
    ::close(ttyFd_);
    throw;
  }
}

void CursesTerminal::configure() {
  processGroup_ = getpgrp();  // the program never changes its own
  escapeDelay_ = std::chrono::milliseconds(escapeDelayMs(std::getenv("ESCDELAY")));

  // NO_COLOR set to anything but the empty text asks for no colours: the screen is then drawn
  // as on a monochrome PC display, the bright colours as bold.
  const char* noColour = std::getenv("NO_COLOR");
  const bool coloursRefused = noColour != nullptr && *noColour != '\0';
  const int colourCount = terminfoNumber("colors");
  if (!coloursRefused && hasCapability("setaf") && hasCapability("setab")) {
    colours_ = colourCount >= 16 ? Colours::kSixteen
               : colourCount >= 8 ? Colours::kEight
                                  : Colours::kNone;
  }

  const bool unicode = localeIsUtf8();
  unicode_ = unicode;
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    const char32_t glyph = glyphOf(b);
    // A glyph the locale cannot show in one column would shift the rest of the row.
    const bool showable = unicode && ::wcwidth(static_cast<wchar_t>(glyph)) == 1;
    glyphs_[byte] = showable ? glyph : static_cast<char32_t>(static_cast<unsigned char>(asciiStandIn(b)));
  }

  for (int attribute = 0; attribute < 256; ++attribute) {
    styles_[attribute] = styleOf(static_cast<uint8_t>(attribute));
  }
  keys_.emplace(terminfoString);
  writer_.emplace(WriterCapabilities::ofLoadedTerminal(), unicode);
  bell_ = capabilityBytes("bel");
  if (bell_.empty()) bell_ = capabilityBytes("flash");
  bottomLeft_ = terminfoString("cup");
  cursorShown_ = capabilityBytes("cnorm");
  for (const char* name : kScreenRestoreCapabilities) restore_ += capabilityBytes(name);
  measureWindow();
  for (const char* name : kTakeOverCapabilities) takeOver_ += capabilityBytes(name);
  programModes_ = programModesOf(foundModes_);
  signals_->setTakeOver(takeOver_, programModes_);
  tcsetattr(ttyFd_, TCSADRAIN, &programModes_);
  writeAll(ttyFd_, takeOver_);
}

// The bytes that leave the program's screen: the cursor to the window's bottom row first, for
// the terminals without a screen of the program's own, then the restore.
std::string CursesTerminal::leavingBytes() const {
  const std::string moved = windowRows_ > 0 ? terminfoBytes(bottomLeft_, windowRows_ - 1, 0) : "";
  return moved + restore_;
}

CursesTerminal::~CursesTerminal() {
  signals_->hold();
  // The cursor shown again on the user's own screen too, for the terminals that bring back a
  // visibility saved with the cursor (see above).
  writeAll(ttyFd_, leavingBytes() + cursorShown_);
  tcsetattr(ttyFd_, TCSADRAIN, &foundModes_);
  unloadTerminfoDescription();
  signals_.reset();
  ::close(readFd_);
  ::close(ttyFd_);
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
  if (&screen != &shown_) shown_ = screen;
  if (!inForeground()) {
    // The shell's screen: drawn whole once the program is back.
    away_ = true;
    return;
  }
  if (!layout_.showsScreen) {
    showNotice();
    return;
  }
  const int rows = std::min(kScreenRows, windowRows_);
  const int columns = std::min(kScreenColumns, windowColumns_);
  if (picture_.rows != rows || picture_.columns != columns) {
    picture_ = Picture(rows, columns);
    picturedValid_ = false;
  }
  for (int row = 0; row < rows; ++row) {
    const auto& cells = shown_.cells(row + 1);
    // The usual row: as it was pictured last time.
    if (picturedValid_ && cells == pictured_[row]) continue;
    pictured_[row] = cells;
    for (int column = 0; column < columns; ++column) {
      const Cell& cell = cells[column];
      picture_.at(row, column) = ScreenCell{glyphs_[cell.character], styles_[cell.attribute]};
    }
  }
  picturedValid_ = true;
  // The hardware cursor's cell while the cursor shows; column 81 (the wrap still pending) shows
  // at column 80.
  const std::pair<int, int> place(std::clamp(shown_.cursorRow(), 1, rows) - 1,
                                  std::clamp(shown_.cursorColumn(), 1, columns) - 1);
  std::optional<std::pair<int, int>> cursor;
  if (shown_.cursorVisible()) cursor = place;
  // The key line in the terminal's own colours comes before the picture, so that the update
  // ends in the picture's colours (the next echo at the prompt then needs none).
  std::string out;
  if (writer_->clearsNext(picture_)) {
    keyLineShown_.reset();
    writer_->clearFor(picture_, out);
  }
  drawKeyLine(out);
  writer_->draw(picture_, cursor, out);
  writer_->placeCursor(cursor, out, place);
  send(out);
}

void CursesTerminal::send(const std::string& bytes) {
  if (bytes.empty()) return;
  // A terminal that takes no more (gone, or its writes failing) shows the end of the run by a
  // hang-up or end of file on the reading side.
  writeAll(ttyFd_, bytes);
}

// The PC attribute's style on this terminal: its 16 colours, or 8 and bold for the bright
// half, or bold alone without colours; the blink bit as blinking.
TextStyle CursesTerminal::styleOf(uint8_t attribute) const {
  TextStyle style;
  const int foreground = attribute & 0x0F;
  const bool bright = (foreground & 0x08) != 0;
  style.blink = (attribute & 0x80) != 0;
  switch (colours_) {
    case Colours::kSixteen:
      style.foreground = static_cast<int8_t>(kTerminalColour[foreground & 7] + (bright ? 8 : 0));
      style.background = kTerminalColour[(attribute >> 4) & 0x07];
      break;
    case Colours::kEight:
      style.foreground = kTerminalColour[foreground & 7];
      style.background = kTerminalColour[(attribute >> 4) & 0x07];
      style.bold = bright;
      break;
    case Colours::kNone:
      style.bold = bright;
      break;
  }
  return style;
}

// --- output: the whole screen again, and the bell ---------------------------------------

void CursesTerminal::repaintAll() {
  writer_->forget();
  noticeShown_ = false;
  keyLineShown_.reset();
  present(shown_);
}

void CursesTerminal::bell() {
  if (!gone_) send(bell_);
}

// --- input: the key wait ----------------------------------------------------------------
// Keys are read from the terminal directly (non-blocking), and the key table decodes the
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
  return foreground < 0 || foreground == processGroup_;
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

void CursesTerminal::handleResize() {
  // Nothing is drawn on the shell's screen (nor its keys flushed): the return measures anew.
  if (!inForeground()) {
    away_ = true;
    return;
  }
  const auto [rows, columns] = windowSizeOf(ttyFd_);
  if (rows == 0 || columns == 0) return;
  const bool noticeWasShown = !layout_.showsScreen;
  measureWindow();
  // Keys typed while the notice showed may still wait unread: they go too.
  if (noticeWasShown && layout_.showsScreen) discardInput();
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
  // The take-over hid the cursor; the repaint shows it again where the model wants it.
  signals_->takeOver();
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
  send(leavingBytes());
  tcsetattr(ttyFd_, TCSADRAIN, &foundModes_);
}

void CursesTerminal::resume() {
  signals_->setLent(false);
  // The other program may have left any modes, and the keypad in numeric mode.
  tcsetattr(ttyFd_, TCSADRAIN, &programModes_);
  send(takeOver_);
  shown_.setCursorVisible(false);
  // A window change while the other program ran reached only it: the size is measured again.
  measureWindow();
  repaintAll();
}

// --- the window around the screen: the notice and the key line --------------------------

void CursesTerminal::measureWindow() {
  winsize size{};
  if (::ioctl(ttyFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    windowRows_ = size.ws_row;
    windowColumns_ = size.ws_col;
  } else {
    // The terminal does not say: its description's size, or the PC screen's.
    const int rows = terminfoNumber("lines");
    const int columns = terminfoNumber("cols");
    windowRows_ = rows > 0 ? rows : kScreenRows;
    windowColumns_ = columns > 0 ? columns : kScreenColumns;
  }
  layout_ = windowLayout(windowRows_, windowColumns_);
  writer_->setWindow(windowRows_, windowColumns_);
  // An abrupt end, too, leaves the cursor on the bottom row, below the screen's last text on a
  // terminal without a screen of the program's own.
  signals_->setScreenRestore(leavingBytes());
}

// The notice, on a window cleared in the terminal's own colours.
void CursesTerminal::showNotice() {
  if (noticeShown_) return;  // drawn for this size already: nothing to send
  std::string out;
  writer_->placeCursor(std::nullopt, out);
  writer_->clearWindow(out);
  for (const NoticeLine& line : tooSmallNotice(windowRows_, windowColumns_)) {
    if (line.row > windowRows_ || line.column > windowColumns_) continue;
    const size_t room = static_cast<size_t>(windowColumns_ - line.column + 1);
    const std::string text = line.text.substr(0, room);
    writer_->writePlainText(line.row - 1, line.column - 1, text, static_cast<int>(text.size()),
                            false, out);
  }
  writer_->forget();  // the picture is drawn whole once the window is large enough again
  send(out);
  noticeShown_ = true;
}

void CursesTerminal::drawKeyLine(std::string& out) {
  if (layout_.keyLineRow == 0 || layout_.keyLineRow > windowRows_) return;
  if (keyLineShown_ == phase_) return;
  std::wstring text = keyLine(phase_, unicode_);
  text.resize(std::min(text.size(), static_cast<size_t>(windowColumns_)));
  std::string encoded;
  std::mbstate_t state{};
  for (const wchar_t character : text) {
    char bytes[MB_LEN_MAX];
    const size_t length = std::wcrtomb(bytes, character, &state);
    if (length != static_cast<size_t>(-1)) encoded.append(bytes, length);
  }
  writer_->writePlainText(layout_.keyLineRow - 1, 0, encoded, static_cast<int>(text.size()),
                          true, out);
  keyLineShown_ = phase_;
}

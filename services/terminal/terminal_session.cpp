// Taking the terminal over in steps, lending it, and giving it back.
#include "services/terminal/terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "services/console/screen_model.h"
#include "services/process/retried.h"
#include "services/process/write_all.h"
#include "services/terminal/screen_writer.h"

namespace {

// Why `description` cannot drive the screen, in words; empty when it can place the cursor.
std::string whyNotDriven(const TerminalDescription& description) {
  if (WriterCapabilities::of(description).placesCursor()) return {};
  if (description.string("cup").empty()) return "its description has no \"cup\"";
  return "its \"cup\" cannot be filled in with a row and a column";
}

std::string opening(const char* what) {
  return std::string(what) + " (/dev/tty: " + std::strerror(errno) + ")";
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

TerminalSession::Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

TerminalSession::ProgramModes::ProgramModes(int ttyFd, const termios& foundModes)
    : fd(ttyFd), found(foundModes), program(programModesOf(foundModes)) {
  if (setModes(fd, program) != 0) {
    throw NoTerminal(std::string("cannot take over the terminal (its modes: ") +
                     std::strerror(errno) + ")");
  }
}

TerminalSession::ProgramModes::~ProgramModes() {
  if (inForce) setModes(fd, found);
}

int TerminalSession::setModes(int fd, const termios& modes) {
  return retried([&] { return tcsetattr(fd, TCSADRAIN, &modes); }) == 0 ? 0 : -1;
}

// --- taking the terminal over -----------------------------------------------------------

TerminalSession::TerminalSession() : tty_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (tty_.fd < 0) throw NoTerminal(opening("no terminal to run on"));
  if (tcgetattr(tty_.fd, &found_) != 0) throw NoTerminal(opening("no terminal to run on"));
  try {
    reader_.fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (reader_.fd < 0) throw std::system_error(errno, std::generic_category(), "/dev/tty");
    signals_.emplace(tty_.fd, found_);
  } catch (const std::system_error& error) {
    throw NoTerminal(std::string("cannot take over the terminal: ") + error.what());
  }
  description_ = TerminalDescription::load(nullptr, tty_.fd, lineRate());
  // A terminal that cannot place its cursor cannot show a screen either.
  const std::string notDriven = description_ ? whyNotDriven(*description_) : std::string();
  if (!description_ || !notDriven.empty()) {
    const char* type = std::getenv("TERM");
    std::string typeText = std::string("\"") + (type != nullptr ? type : "") + "\"";
    if (type == nullptr || *type == '\0') typeText += " (TERM is empty or not set)";
    // Its description is a file to read: without a descriptor left, no type is known.
    const Descriptor probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (probe.fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      throw NoTerminal("cannot read the description of the terminal type " + typeText + ": " +
                       std::strerror(errno));
    }
    throw NoTerminal("cannot drive a terminal of type " + typeText +
                     (notDriven.empty() ? "" : ": " + notDriven));
  }
  processGroup_ = getpgrp();
  const TerminalDescription& d = *description_;
  const WriterCapabilities drawn = WriterCapabilities::of(d);
  // The take-over: the program's own screen, the cursor hidden (the next update shows it if the
  // screen model wants it), the keypad sending its codes. Each only where the description can
  // end it (for the cursor, WriterCapabilities sees to that): a terminal left on the program's
  // screen, or with the keypad's codes, after the program would be no use.
  if (!d.string("rmcup").empty()) takeOver_ += d.bytes("smcup");
  takeOver_ += d.fill(drawn.civis);
  if (!d.string("rmkx").empty()) takeOver_ += d.bytes("smkx");
  // The screen put back: attributes off (without sgr0 the colours and the emphases with ends
  // of their own, one by one), the keypad local again, the user's own screen, the cursor shown.
  // The cursor comes last: some terminals keep its visibility with the cursor that the switch
  // to the program's screen saved, and a scroll region set meanwhile may have saved it again,
  // hidden.
  cursorShown_ = d.fill(drawn.cnorm);
  if (!drawn.sgr0.empty()) {
    restore_ += d.fill(drawn.sgr0);
  } else {
    for (const char* name : {"op", "rmso", "rmul"}) restore_ += d.bytes(name);
  }
  for (const char* name : {"rmkx", "rmcup"}) restore_ += d.bytes(name);
  restore_ += cursorShown_;
  setWayOut(TerminalOutput());
  modes_.emplace(tty_.fd, found_);
  // From a signal handler the bytes go out without the waits.
  signals_->setTakeOver(takeOver_.bytes(), modes_->program);
  if (const int error = send(takeOver_)) {
    errno = error;
    throw NoTerminal(opening("cannot take over the terminal"));
  }
}

// --- giving it back ---------------------------------------------------------------------

TerminalOutput TerminalSession::leavingBytes() const { return toBottomRow_ + restore_; }

void TerminalSession::setWayOut(TerminalOutput toBottomRow) {
  toBottomRow_ = std::move(toBottomRow);
  // An abrupt end, too, leaves the cursor on the bottom row.
  signals_->setScreenRestore(leavingBytes().bytes());
}

std::string TerminalSession::giveBack() {
  if (givenBack_) return {};
  givenBack_ = true;
  signals_->hold();
  // The cursor shown again on the user's own screen too, for the terminals that bring back a
  // visibility saved with the cursor (see above).
  const int screenError = send(leavingBytes() + cursorShown_);
  const int modesError = setModes(tty_.fd, found_) == 0 ? 0 : errno;
  modes_->inForce = false;
  std::string trouble;
  if (modesError != 0) {
    trouble = std::string("its modes could not be put back (") + std::strerror(modesError) + ")";
  } else if (screenError != 0) {
    trouble = std::string("its screen could not be put back (") + std::strerror(screenError) + ")";
  }
  return trouble;
}

TerminalSession::~TerminalSession() {
  giveBack();
  // The rest in the reverse order of the take-over: the description, the handlers, the
  // descriptors.
}

int TerminalSession::lend() {
  signals_->setLent(true);  // first: a stop meanwhile must not take the terminal over again
  const int screenError = send(leavingBytes());
  if (setModes(tty_.fd, found_) != 0) return errno;
  return screenError;
}

int TerminalSession::takeBack() {
  signals_->setLent(false);
  if (setModes(tty_.fd, modes_->program) != 0) return errno;
  return send(takeOver_);
}

// --- the terminal and the program -------------------------------------------------------

bool TerminalSession::leadsHere(int fd) const {
  // /dev/tty is an alias of the controlling terminal and reports a device of its own, so the
  // devices cannot be compared: ask instead whether `fd` is this session's controlling terminal.
  if (!isTerminal(fd)) return false;
  // tcgetsid(3) itself, into a variable set beforehand: memory checkers do not know this ioctl
  // and would take the session the kernel writes as never written.
  pid_t session = -1;
  if (::ioctl(fd, TIOCGSID, &session) != 0) return false;
  return session != -1 && session == ::getsid(0);
}

bool TerminalSession::inForeground() const {
  const pid_t foreground = tcgetpgrp(tty_.fd);
  return foreground < 0 || foreground == processGroup_;
}

bool TerminalSession::stopInTheBackground() const {
  // The stop that the kernel gives a read from the background, without the read: the process
  // group stops (SIGTTIN), and the shell continues it when it brings it to the foreground. Only
  // a stopped job is continued there (bash's fg leaves a running one to find out by itself),
  // so the program does not wait running. The handlers have run when kill() comes back.
  signals_->drain();
  ::kill(0, SIGTTIN);
  return signals_->drain();
}

int TerminalSession::send(const TerminalOutput& output) const {
  return output.sendThrough([&](std::string_view bytes) { return writeAll(tty_.fd, bytes); },
                            [](TerminalOutput::Wait wait) { std::this_thread::sleep_for(wait); });
}

std::optional<std::pair<int, int>> TerminalSession::measuredWindow() const {
  winsize size{};
  if (::ioctl(tty_.fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return std::pair<int, int>(size.ws_row, size.ws_col);
}

std::pair<int, int> TerminalSession::windowSize() const {
  if (const auto measured = measuredWindow()) return *measured;
  // The terminal does not say: its description's size, or the PC screen's.
  const int rows = description_->number("lines");
  const int columns = description_->number("cols");
  return {rows > 0 ? rows : kScreenRows, columns > 0 ? columns : kScreenColumns};
}

void TerminalSession::discardTypedKeys() const { tcflush(tty_.fd, TCIFLUSH); }

long TerminalSession::lineRate() const {
  termios modes{};
  if (retried([&] { return tcgetattr(tty_.fd, &modes); }) != 0) return 0;
  // The modes name a rate by a code of their own.
  struct Rate {
    speed_t code;
    long baud;
  };
  static constexpr Rate kRates[] = {
      {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  const speed_t code = cfgetospeed(&modes);
  for (const Rate& rate : kRates) {
    if (rate.code == code) return rate.baud;
  }
  return 0;  // B0 (hang up) or a rate past these: not paced
}

long TerminalSession::outputQueued() const {
  int queued = 0;
  if (::ioctl(tty_.fd, TIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

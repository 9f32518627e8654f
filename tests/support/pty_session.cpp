// The pseudo-terminal harness: the program on the slave side, libvterm on the master side.
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "services/dos/code_page_437.h"
#include "tests/support/process_stat.h"

extern char** environ;

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The inherited environment with `overrides` set over it, and without LINES and COLUMNS.
std::vector<std::string> environmentFor(const std::vector<std::string>& overrides) {
  std::vector<std::string> names{"LINES", "COLUMNS"};
  for (const std::string& entry : overrides) names.push_back(nameOf(entry));
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (std::find(names.begin(), names.end(), nameOf(text)) == names.end()) result.push_back(text);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

// In the child, after login_tty: forks the job, which comes back from here as the new
// foreground process group; the parent stays in the group of the session leader, waits for the
// job and ends the way it ends. The job's process id goes into `pidPipe`.
void startAsJob(int pidPipe) {
  const pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    // SIGTTOU blocked: a background group may then take the terminal's foreground.
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    if (setpgid(0, 0) != 0 || tcsetpgrp(STDIN_FILENO, getpid()) != 0) _exit(126);
    sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    ::close(pidPipe);
    return;
  }
  [[maybe_unused]] const ssize_t written = ::write(pidPipe, &job, sizeof job);
  ::close(pidPipe);
  int status = 0;
  while (waitpid(job, &status, 0) < 0) {
    if (errno != EINTR) _exit(126);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The length of `bytes` without a UTF-8 character cut short at its end: a lead byte followed by
// fewer continuation bytes than it announces, within the last three bytes. Anything else, bytes
// that are no UTF-8 at all included, counts as whole and goes to the emulator as it is.
size_t wholeCharactersIn(std::string_view bytes) {
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3
                        : (byte & 0xF8) == 0xF0 ? 4 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

PtySession::PtySession(const PtyProgram& program) : rows_(program.rows), columns_(program.columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(program.windowRows > 0 ? program.windowRows : rows_);
  size.ws_col =
      static_cast<unsigned short>(program.windowColumns > 0 ? program.windowColumns : columns_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) fail("openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (program.lineSpeed != 0) {
    termios line{};
    if (tcgetattr(slave_, &line) != 0) fail("tcgetattr");
    cfsetispeed(&line, program.lineSpeed);
    cfsetospeed(&line, program.lineSpeed);
    if (tcsetattr(slave_, TCSANOW, &line) != 0) fail("tcsetattr");
  }
  if (tcgetattr(slave_, &modesAtStart_) != 0) fail("tcgetattr");

  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtySession::onOutput, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  callbacks_.settermprop = &PtySession::onTermProp;
  callbacks_.bell = &PtySession::onBell;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);

  std::vector<std::string> argumentTexts{program.path};
  argumentTexts.insert(argumentTexts.end(), program.arguments.begin(), program.arguments.end());
  std::vector<std::string> environmentTexts = environmentFor(program.environment);
  std::vector<char*> argv = pointersTo(argumentTexts);
  std::vector<char*> envp = pointersTo(environmentTexts);

  int pidPipe[2] = {-1, -1};
  if (program.asJob && pipe2(pidPipe, O_CLOEXEC) != 0) fail("pipe2");
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // The child: only async-signal-safe calls from here to exec.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH}) {
      ::signal(signal, SIG_DFL);
    }
    for (const int signal : program.ignoredSignals) ::signal(signal, SIG_IGN);
    const rlimit noCoreFiles{0, 0};  // a program made to crash leaves nothing behind
    setrlimit(RLIMIT_CORE, &noCoreFiles);
    if (login_tty(slave_) != 0) _exit(126);
    if (program.asJob) {
      ::close(pidPipe[0]);
      startAsJob(pidPipe[1]);
    }
    if (!program.workingDirectory.empty() && chdir(program.workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  waited_ = pid_;
  if (program.asJob) {
    ::close(pidPipe[1]);
    pid_t job = -1;
    const ssize_t got = ::read(pidPipe[0], &job, sizeof job);
    ::close(pidPipe[0]);
    if (got != static_cast<ssize_t>(sizeof job)) {
      ::kill(waited_, SIGKILL);
      waitpid(waited_, nullptr, 0);
      throw std::runtime_error("the job was not started");
    }
    pid_ = job;
  }
}

PtySession::~PtySession() {
  if (!exit_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);  // a job's parent then ends as well
    int status = 0;
    waitpid(waited_, &status, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  vterm_free(vterm_);
}

// --- keys ---

void PtySession::writeToMaster(std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) fail("writing to the terminal");
    if (Clock::now() > deadline) throw std::runtime_error("the program does not read its keys");
    pollfd writable{master_, POLLOUT, 0};
    ::poll(&writable, 1, 10);
  }
}

void PtySession::onOutput(const char* bytes, size_t length, void* self) {
  // The emulator's keyboard and its answers to the program's queries. Called from inside
  // libvterm, so nothing may be thrown through it: a program that reads no keys is found out
  // by what the test waits for.
  try {
    static_cast<PtySession*>(self)->writeToMaster(std::string_view(bytes, length));
  } catch (...) {
  }
}

void PtySession::send(std::string_view bytes) { writeToMaster(bytes); }

void PtySession::sendKey(VTermKey key, VTermModifier modifiers) {
  vterm_keyboard_key(vterm_, key, modifiers);
}

void PtySession::sendCharacter(uint32_t character, VTermModifier modifiers) {
  vterm_keyboard_unichar(vterm_, character, modifiers);
}

namespace {

void keepOutput(const char* bytes, size_t length, void* kept) {
  static_cast<std::string*>(kept)->append(bytes, length);
}

// The keys whose bytes tell the cursor-key mode (DECCKM) and the keypad mode (DECKPAM).
constexpr VTermKey kModeTellingKeys[] = {VTERM_KEY_UP,  VTERM_KEY_DOWN, VTERM_KEY_HOME,
                                         VTERM_KEY_KP_1, VTERM_KEY_KP_ENTER, VTERM_KEY_KP_PLUS};

std::string keyboardBytesOf(VTerm* vterm) {
  std::string kept;
  vterm_output_set_callback(vterm, &keepOutput, &kept);
  for (const VTermKey key : kModeTellingKeys) {
    vterm_keyboard_key(vterm, key, VTERM_MOD_NONE);
    kept += '|';
  }
  return kept;
}

}  // namespace

bool PtySession::keyboardModesAsAtReset() {
  VTerm* fresh = vterm_new(rows_, columns_);
  vterm_set_utf8(fresh, 1);
  vterm_screen_reset(vterm_obtain_screen(fresh), 1);
  const std::string atReset = keyboardBytesOf(fresh);
  vterm_free(fresh);
  const std::string now = keyboardBytesOf(vterm_);
  vterm_output_set_callback(vterm_, &PtySession::onOutput, this);
  return now == atReset;
}

// --- the screen ---

int PtySession::onTermProp(VTermProp property, VTermValue* value, void* self) {
  auto* session = static_cast<PtySession*>(self);
  if (property == VTERM_PROP_CURSORVISIBLE) session->cursorVisible_ = value->boolean != 0;
  if (property == VTERM_PROP_ALTSCREEN) session->alternateScreen_ = value->boolean != 0;
  return 1;
}

int PtySession::onBell(void* self) {
  ++static_cast<PtySession*>(self)->bells_;
  return 1;
}

void PtySession::Boundary::take(unsigned char byte) {
  // As libvterm parses: CAN and SUB cancel a sequence, ESC starts one anew, other controls
  // inside one are carried out without ending it, and a string (OSC, DCS) ends at BEL or ST.
  if (state_ != State::Text && (byte == 0x18 || byte == 0x1a)) {
    state_ = State::Text;
    return;
  }
  switch (state_) {
    case State::Text:
      if (byte == 0x1b) state_ = State::Escape;
      break;
    case State::Escape:  // ESC and its intermediate bytes so far
      if (byte == '[') {
        state_ = State::ControlSequence;
      } else if (byte == ']' || byte == 'P') {
        state_ = State::String;
      } else if (byte >= 0x30 && byte <= 0x7e) {
        state_ = State::Text;
      }
      break;
    case State::ControlSequence:
      if (byte == 0x1b) {
        state_ = State::Escape;
      } else if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Text;
      }
      break;
    case State::String:
      if (byte == 0x07) {
        state_ = State::Text;
      } else if (byte == 0x1b) {
        state_ = State::StringEscape;
      }
      break;
    case State::StringEscape:  // ESC \ ends the string; ESC and anything else starts a sequence
      state_ = State::Escape;
      if (byte == '\\') {
        state_ = State::Text;
      } else {
        take(byte);
      }
      break;
  }
}

void PtySession::feed(const char* bytes, size_t length) {
  size_t fed = 0;
  for (size_t i = 0; i < length; ++i) {
    boundary_.take(static_cast<unsigned char>(bytes[i]));
    if (sizePending_ && boundary_.reached()) {
      vterm_input_write(vterm_, bytes + fed, i + 1 - fed);
      fed = i + 1;
      applySize();
    }
  }
  vterm_input_write(vterm_, bytes + fed, length - fed);
}

bool PtySession::readOnce(int waitMs) {
  if (master_ < 0) {
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return false;
  }
  pollfd readable{master_, POLLIN, 0};
  if (::poll(&readable, 1, waitMs) <= 0) return false;
  bool any = false;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = ::read(master_, buffer.data(), buffer.size());
    if (got <= 0) break;  // EAGAIN: all read for now
    bytesReceived_ += static_cast<size_t>(got);
    if (watcher_) watcher_(std::string_view(buffer.data(), static_cast<size_t>(got)));
    // libvterm garbles a character whose bytes are split between two writes when its first
    // bytes follow other text ("a\xe2\x86", then "\x95"): the emulator only ever gets whole
    // characters, and a read that ends inside one keeps its start for the next read.
    std::string bytes = std::move(partialCharacter_);
    bytes.append(buffer.data(), static_cast<size_t>(got));
    const size_t whole = wholeCharactersIn(bytes);
    partialCharacter_.assign(bytes, whole);
    feed(bytes.data(), whole);
    any = true;
  }
  vterm_screen_flush_damage(screen_);
  return any;
}

void PtySession::pump(std::chrono::milliseconds wait) {
  if (readOnce(static_cast<int>(wait.count()))) {
    while (readOnce(0)) {
    }
  }
}

bool PtySession::waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  pump();
  while (!ready()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pump(std::min(left, std::chrono::milliseconds(20)));
  }
  return true;
}

bool PtySession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor([&] { return screenContains(text); }, timeout);
}

void PtySession::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && readOnce(static_cast<int>(quiet.count()))) {
  }
}

std::string PtySession::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += cell(row, column).text;
  return text;
}

std::string PtySession::textAt(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns_; ++c) text += cell(row, c).text;
  return text;
}

int PtySession::columnOf(int row, std::string_view text) const {
  std::string line;
  std::vector<size_t> starts;  // where each column's text starts in `line`
  for (int column = 1; column <= columns_; ++column) {
    starts.push_back(line.size());
    line += cell(row, column).text;
  }
  const size_t at = line.find(text);
  if (at == std::string::npos) return 0;
  const auto column = std::lower_bound(starts.begin(), starts.end(), at);
  return column != starts.end() && *column == at ? static_cast<int>(column - starts.begin()) + 1
                                                 : 0;
}

std::string PtySession::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += rowText(row) + "\n";
  return text;
}

std::optional<std::string> PtySession::firstLineNotShown(
    const std::vector<std::string>& lines) const {
  std::string shown;
  for (int row = 1; row <= rows_; ++row) shown += rowText(row);
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = shown.find(line, at);
    if (found == std::string::npos) return line;
    at = found + line.size();
  }
  return std::nullopt;
}

bool PtySession::screenContains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

ScreenCell PtySession::cell(int row, int column) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  ScreenCell cell;
  if (raw.chars[0] == 0) {
    cell.text = " ";
  } else if (raw.chars[0] != static_cast<uint32_t>(-1)) {  // -1: the right half of a wide one
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      appendUtf8(cell.text, raw.chars[i]);
    }
  }
  auto indexOf = [](const VTermColor& colour, bool isDefault) {
    if (isDefault) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? static_cast<int>(colour.indexed.idx) : -2;
  };
  cell.foreground = indexOf(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
  cell.background = indexOf(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
  cell.bold = raw.attrs.bold != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  cell.underline = raw.attrs.underline != 0;
  return cell;
}

int PtySession::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

int PtySession::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

// --- the terminal ---

void PtySession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // Only between two of the program's escape sequences may applySize() write its own; inside
  // one, the rest of it (written for the old size anyway) is read first.
  sizePending_ = true;
  if (boundary_.reached()) applySize();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

void PtySession::applySize() {
  sizePending_ = false;
  int oldRows = 0;
  int oldColumns = 0;
  vterm_get_size(vterm_, &oldRows, &oldColumns);
  vterm_set_size(vterm_, rows_, columns_);
  if (rows_ >= oldRows) return;
  // libvterm (0.1.4) fits the scrolling region to fewer rows by lowering only its bottom margin
  // to the new last row; the top margin stays. A region set for a taller screen (rows 5 to 22 of
  // 30, say) then ends above its start on a screen of one row, and the next line feed or wrap at
  // its bottom scrolls that inverted region: libvterm moves its line data by a negative length
  // and wrecks the heap. (More rows leave the region whole.) Its interface sets margins only
  // through the program's own sequences, so the harness writes one: DECSTBM without parameters,
  // which puts the margins back to the whole screen, then the cursor back where libvterm left it,
  // since DECSTBM moves it home (a wrap pending at the last column is dropped with that). A
  // program sets its margins anew before it scrolls at the new size; until then, what it wrote
  // for the old size scrolls the whole screen.
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
  const std::string margins = "\x1b[r\x1b[" + std::to_string(cursor.row + 1) + ";" +
                              std::to_string(cursor.col + 1) + "H";
  vterm_input_write(vterm_, margins.data(), margins.size());
}

void PtySession::resizeWindowOnly(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

void PtySession::closeMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

std::optional<termios> PtySession::modesNow() const {
  termios modes{};
  if (tcgetattr(slave_, &modes) != 0) return std::nullopt;
  return modes;
}

void PtySession::actAsTheShell(std::string_view text) {
  if (tcsetattr(slave_, TCSANOW, &modesAtStart_) != 0) fail("tcsetattr");
  while (!text.empty()) {
    const ssize_t written = ::write(slave_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("writing as the shell");
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  pump(std::chrono::milliseconds(50));
}

// --- the program ---

void PtySession::kill(int signal) const { ::kill(pid_, signal); }

bool PtySession::waitStopped(std::chrono::milliseconds timeout) {
  return waitFor([&] { return processStateOf(pid_) == 'T'; }, timeout);
}

std::optional<ExitStatus> PtySession::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exit_) {
    int status = 0;
    const pid_t ended = waitpid(waited_, &status, WNOHANG);
    if (ended == waited_) {
      ExitStatus result;
      result.signalled = WIFSIGNALED(status);
      result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      exit_ = result;
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    pump(std::chrono::milliseconds(10));
  }
  pump();  // what it wrote last
  return exit_;
}

bool sameModes(const termios& a, const termios& b) { return describeModeDifference(a, b).empty(); }

std::string describeModeDifference(const termios& a, const termios& b) {
  std::ostringstream out;
  auto field = [&](const char* name, unsigned long x, unsigned long y) {
    if (x != y) out << name << " " << std::hex << x << " vs " << y << std::dec << "; ";
  };
  field("c_iflag", a.c_iflag, b.c_iflag);
  field("c_oflag", a.c_oflag, b.c_oflag);
  field("c_cflag", a.c_cflag, b.c_cflag);
  field("c_lflag", a.c_lflag, b.c_lflag);
  field("c_line", a.c_line, b.c_line);
  field("input speed", cfgetispeed(&a), cfgetispeed(&b));
  field("output speed", cfgetospeed(&a), cfgetospeed(&b));
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) {
      out << "c_cc[" << i << "] " << int{a.c_cc[i]} << " vs " << int{b.c_cc[i]} << "; ";
    }
  }
  return out.str();
}

::testing::AssertionResult terminalRestored(const PtySession& session) {
  const std::optional<termios> modes = session.modesNow();
  if (!modes) return ::testing::AssertionFailure() << "the terminal's modes cannot be read";
  if (!sameModes(session.modesAtStart(), *modes)) {
    return ::testing::AssertionFailure()
           << "modes differ: " << describeModeDifference(session.modesAtStart(), *modes);
  }
  if (!session.cursorVisible()) return ::testing::AssertionFailure() << "the cursor is hidden";
  if (session.alternateScreen()) {
    return ::testing::AssertionFailure() << "still on the alternate screen";
  }
  return ::testing::AssertionSuccess();
}

// The signal handlers of the terminal session and the emergency restore they share with the
// exit path. Everything a handler touches is set up before the handler can run.
#include "services/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// Sent from outside (kill, a closed session), or any other signal that ends a program unless
// it is answered: the program ends, with the terminal put back.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGALRM, SIGUSR1,
                                SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};
// A fault of the program itself: the terminal is put back before the crash takes its course.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// Ignored for the session, since each comes from a write that then fails instead, which the
// program answers: a pipe whose reader has gone (standard output redirected into it; what the
// write held is lost), and a file past the size limit set for the program (the listing).
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// What the handlers read. Written only while no handler of ours is installed, or (the screen
// restore) before `screenRestoreReady` is set.
struct EmergencyState {
  int ttyFd = -1;
  termios modes{};
  int wakeWrite = -1;
  std::string screenRestore;
  std::atomic<bool> screenRestoreReady{false};
  std::atomic<bool> armed{false};  // the terminal is taken over and not yet put back
};
EmergencyState gState;

struct SavedAction {
  int signal;
  struct sigaction action;
};
std::vector<SavedAction> gSaved;
sigset_t gMaskBeforeHold;
stack_t gStackBefore;
bool gInstalled = false;

// The crash handler needs a stack of its own: a stack overflow leaves none to run on.
std::vector<char>& signalStack() {
  static std::vector<char> stack(64 * 1024);
  return stack;
}

void writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone: nothing more can be done for it
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void onWindowChange(int) {
  const int savedErrno = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(gState.wakeWrite, &byte, 1);
  errno = savedErrno;
}

void onEndingSignal(int signal) {
  restoreTerminalInEmergency();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs, the signal is delivered again, with its default action,
  // as soon as the handler returns: the program ends the way the signal asked.
  raise(signal);
}

void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (const int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  SavedAction saved{signal, {}};
  sigaction(signal, &action, &saved.action);
  gSaved.push_back(saved);
}

}  // namespace

void restoreTerminalInEmergency() {
  if (!gState.armed.exchange(false)) return;
  tcsetattr(gState.ttyFd, TCSANOW, &gState.modes);
  if (gState.screenRestoreReady.load()) {
    writeAll(gState.ttyFd, gState.screenRestore.data(), gState.screenRestore.size());
  }
}

TerminalSignals::TerminalSignals(int ttyFd, const termios& modes) {
  if (gInstalled) throw std::logic_error("the terminal is taken over already");
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "the wake-up pipe");
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];

  gState.ttyFd = ttyFd;
  gState.modes = modes;
  gState.wakeWrite = wakeWrite_;
  gState.screenRestoreReady = false;
  gState.screenRestore.clear();
  gState.armed = true;

  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(restoreTerminalInEmergency);  // an exit() that skips the destructor
    atExitRegistered = true;
  }

  stack_t stack{};
  stack.ss_sp = signalStack().data();
  stack.ss_size = signalStack().size();
  sigaltstack(&stack, &gStackBefore);

  gSaved.clear();
  install(SIGWINCH, onWindowChange, SA_RESTART);
  for (const int signal : kStopSignals) {
    // A stop the program was started to ignore (under nohup, in the background) stays ignored.
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_IGN) install(signal, onEndingSignal, 0);
  }
  for (const int signal : kCrashSignals) install(signal, onEndingSignal, SA_ONSTACK);
  for (const int signal : kIgnoredSignals) install(signal, SIG_IGN, 0);
  gInstalled = true;
}

TerminalSignals::~TerminalSignals() {
  gState.armed = false;
  for (auto saved = gSaved.rbegin(); saved != gSaved.rend(); ++saved) {
    sigaction(saved->signal, &saved->action, nullptr);
  }
  gSaved.clear();
  sigaltstack(&gStackBefore, nullptr);
  if (held_) sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
  gState.screenRestoreReady = false;
  gState.wakeWrite = -1;
  ::close(wakeRead_);
  ::close(wakeWrite_);
  gInstalled = false;
}

void TerminalSignals::setScreenRestore(std::string bytes) {
  gState.screenRestoreReady = false;
  gState.screenRestore = std::move(bytes);
  gState.screenRestoreReady = true;
}

void TerminalSignals::drain() const {
  std::array<char, 64> bytes;
  while (::read(wakeRead_, bytes.data(), bytes.size()) > 0) {
  }
}

void TerminalSignals::hold() {
  if (held_) return;
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  sigaddset(&stops, SIGWINCH);
  sigprocmask(SIG_BLOCK, &stops, &gMaskBeforeHold);
  held_ = true;
}

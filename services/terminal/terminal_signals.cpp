// The signal handlers of the terminal session and the emergency restore they share with the
// exit path. Everything a handler touches is set up before the handler can run.
#include "services/terminal/terminal_signals.h"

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

#include "services/process/running_child.h"
#include "services/process/write_all.h"

namespace {

// --- the signals, and what each one asks for --------------------------------------------

// Sent from outside (kill, a closed session), or any other signal that ends a program unless
// it is answered: the program ends, with the terminal put back.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGALRM, SIGUSR1,
                                SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};
// A fault of the program itself: the terminal is put back before the crash takes its course.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// Ignored for the session, since each comes from a write that then fails instead, which the
// program answers: a pipe whose reader has gone (standard output redirected into it; what the
// write held is lost), and a file past the size limit set for the program (the listing).
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
// Job control: the program stops with the terminal given back. (In raw mode Ctrl-Z is a key, so
// these come from outside or from a background read.) Whatever stopped it, the program takes
// the terminal over again on SIGCONT.
constexpr int kJobStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// What a byte in the wake-up pipe says.
constexpr char kWokenByResize = 1;
constexpr char kWokenByContinue = 2;

// --- the handlers' state, and what they replaced ----------------------------------------

// What the handlers read. Written only while no handler of ours is installed, or (the screen
// restore, the take-over) before `screenRestoreReady` or `takeOverReady` is set.
struct EmergencyState {
  int ttyFd = -1;
  termios modes{};
  int wakeWrite = -1;
  std::string screenRestore;
  std::atomic<bool> screenRestoreReady{false};
  std::string takeOver;
  termios programModes{};
  std::atomic<bool> takeOverReady{false};
  std::atomic<bool> armed{false};  // the terminal is taken over and not yet put back
  std::atomic<bool> lent{false};   // handed to another program: a stop leaves it alone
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

// --- the handlers: async-signal-safe --------------------------------------------------

void wake(char reason) {
  // A full pipe already holds a wake-up, so a failed write loses little: at worst a continue
  // taken for a resize, which repaints all the same but may leave the cursor hidden.
  [[maybe_unused]] const ssize_t written = ::write(gState.wakeWrite, &reason, 1);
}

void onWindowChange(int) {
  const int savedErrno = errno;
  wake(kWokenByResize);
  errno = savedErrno;
}

void onEndingSignal(int signal) {
  // The command interpreter first, with all it started: nothing of it may write on after the
  // program is gone, and the terminal is put back only once nothing else uses it.
  endRunningChild();
  restoreTerminalInEmergency();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs, the signal is delivered again, with its default action,
  // as soon as the handler returns: the program ends the way the signal asked.
  raise(signal);
}

struct sigaction actionFor(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (const int stop : kEndingSignals) sigaddset(&action.sa_mask, stop);
  // Blocked, they keep the job stop handler from running into itself, and let it set the modes
  // even from the background (the kernel stops a background tcsetattr only while SIGTTOU is
  // let through).
  for (const int stop : kJobStopSignals) sigaddset(&action.sa_mask, stop);
  // Blocked, SIGCONT still continues the program, but its handler waits until the job stop
  // handler has come back from the stop and is done.
  sigaddset(&action.sa_mask, SIGCONT);
  return action;
}

// True while the program holds the terminal: taken over, not lent, and in the foreground (a
// program in the background leaves the terminal's modes to the shell).
bool holdsTheTerminal() {
  return gState.armed.load() && !gState.lent.load() && tcgetpgrp(gState.ttyFd) == getpgrp();
}

void onJobStop(int signal) {
  const int savedErrno = errno;
  const bool gaveBack = holdsTheTerminal();
  if (gaveBack) {
    // As restoreTerminalInEmergency, but the restore stays armed: the program goes on later.
    tcsetattr(gState.ttyFd, TCSANOW, &gState.modes);
    if (gState.screenRestoreReady.load()) {
      writeAll(gState.ttyFd, gState.screenRestore.data(), gState.screenRestore.size());
    }
  }

  // The stop itself is the default action, delivered as soon as the signal is let through.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Here after SIGCONT, whose handler takes the terminal over once this one has returned.
  // Blocked again until then, so that a second stop waits for the take-over to be complete.
  sigprocmask(SIG_BLOCK, &only, nullptr);
  // A process group that no shell watches (the program started by exec, by a terminal
  // multiplexer, over a remote login) is not stopped: the kernel drops the signal, and no
  // continue is on its way. The terminal is then taken back here, as a continue would.
  sigset_t pending;
  sigemptyset(&pending);
  if (gaveBack && sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 0 &&
      gState.takeOverReady.load() && holdsTheTerminal()) {
    tcsetattr(gState.ttyFd, TCSANOW, &gState.programModes);
    writeAll(gState.ttyFd, gState.takeOver.data(), gState.takeOver.size());
    wake(kWokenByContinue);
  }
  const struct sigaction again = actionFor(onJobStop, SA_RESTART);
  sigaction(signal, &again, nullptr);
  errno = savedErrno;
}

// The program continues, after a job control stop (whose handler gave the terminal back) or
// after a SIGSTOP (no handler ran: the terminal is as the shell left it, keys echoed and held
// until Enter, the shell's text where the program's screen was). Either way the terminal is
// taken over again, and the key wait repaints every cell. Continued in the background (bg, or
// a SIGCONT from outside while the shell holds the terminal), the program leaves the terminal
// alone; the key wait is woken all the same, so that it stops looking at the shell's keys.
void onContinue(int) {
  const int savedErrno = errno;
  if (gState.takeOverReady.load() && gState.armed.load() && !gState.lent.load()) {
    if (holdsTheTerminal()) {
      tcsetattr(gState.ttyFd, TCSANOW, &gState.programModes);
      writeAll(gState.ttyFd, gState.takeOver.data(), gState.takeOver.size());
    }
    wake(kWokenByContinue);
  }
  errno = savedErrno;
}

// --- installing the handlers ------------------------------------------------------------

void install(int signal, void (*handler)(int), int flags) {
  const struct sigaction action = actionFor(handler, flags);
  SavedAction saved{signal, {}};
  sigaction(signal, &action, &saved.action);
  gSaved.push_back(saved);
}

// Installs `handler` for `signal` unless the program was started to ignore it (under nohup, in
// the background): then it stays ignored.
void installUnlessIgnored(int signal, void (*handler)(int), int flags) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  if (current.sa_handler != SIG_IGN) install(signal, handler, flags);
}

}  // namespace

// --- the emergency restore, shared with the exit path -----------------------------------

void restoreTerminalInEmergency() {
  if (!gState.armed.exchange(false)) return;
  tcsetattr(gState.ttyFd, TCSANOW, &gState.modes);
  if (gState.screenRestoreReady.load()) {
    writeAll(gState.ttyFd, gState.screenRestore.data(), gState.screenRestore.size());
  }
}

// --- the session: the handlers in, and out again ----------------------------------------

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
  gState.takeOverReady = false;
  gState.takeOver.clear();
  gState.lent = false;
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
  for (const int signal : kEndingSignals) installUnlessIgnored(signal, onEndingSignal, 0);
  for (const int signal : kJobStopSignals) installUnlessIgnored(signal, onJobStop, SA_RESTART);
  install(SIGCONT, onContinue, SA_RESTART);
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
  gState.takeOverReady = false;
  gState.wakeWrite = -1;
  ::close(wakeRead_);
  ::close(wakeWrite_);
  gInstalled = false;
}

// --- what the terminal tells the handlers -----------------------------------------------

void TerminalSignals::setScreenRestore(std::string bytes) {
  gState.screenRestoreReady = false;
  gState.screenRestore = std::move(bytes);
  gState.screenRestoreReady = true;
}

void TerminalSignals::setTakeOver(std::string bytes, const termios& modes) {
  gState.takeOverReady = false;
  gState.takeOver = std::move(bytes);
  gState.programModes = modes;
  gState.takeOverReady = true;
}

void TerminalSignals::takeOver() {
  sigset_t jobSignals;
  sigset_t before;
  sigemptyset(&jobSignals);
  for (const int signal : kJobStopSignals) sigaddset(&jobSignals, signal);
  sigaddset(&jobSignals, SIGCONT);
  sigprocmask(SIG_BLOCK, &jobSignals, &before);
  if (gState.takeOverReady.load() && holdsTheTerminal()) {
    tcsetattr(gState.ttyFd, TCSANOW, &gState.programModes);
    writeAll(gState.ttyFd, gState.takeOver.data(), gState.takeOver.size());
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void TerminalSignals::setLent(bool lent) { gState.lent = lent; }

// --- the wake-up pipe, and holding the signals back -------------------------------------

bool TerminalSignals::drain() const {
  std::array<char, 64> bytes;
  bool continued = false;
  for (;;) {
    const ssize_t got = ::read(wakeRead_, bytes.data(), bytes.size());
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) continued = continued || bytes[i] == kWokenByContinue;
  }
  return continued;
}

void TerminalSignals::hold() {
  if (held_) return;
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kEndingSignals) sigaddset(&stops, signal);
  for (const int signal : kJobStopSignals) sigaddset(&stops, signal);
  sigaddset(&stops, SIGWINCH);
  sigaddset(&stops, SIGCONT);
  sigprocmask(SIG_BLOCK, &stops, &gMaskBeforeHold);
  held_ = true;
}

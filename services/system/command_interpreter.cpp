// Starting and waiting for the command interpreter.
#include "services/system/command_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "services/dos/code_page_437.h"
#include "services/process/process_start.h"
#include "services/process/program_end.h"
#include "services/process/retried.h"
#include "services/process/running_child.h"
#include "services/system/host_errors.h"
#include "services/system/host_files.h"

namespace {

constexpr std::string_view kComspec = "COMSPEC=";
// The child's exit code when the program could not be executed (its errno goes to the parent).
constexpr int kNotExecuted = 127;

// While the interpreter runs on the terminal, a Ctrl-C typed there is for it, not for this
// program: the program ignores SIGINT and SIGQUIT until it has ended, as system(3) does.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInterrupt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~IgnoreInterrupts() {
    ::sigaction(SIGINT, &savedInterrupt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The controlling terminal, when this program's process group is its foreground: the one the
// interpreter is to get while it runs. -1 otherwise (no terminal, or the program in the
// background).
int foregroundTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp()) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// In the child, between fork and exec: only async-signal-safe calls. Every signal held back.
[[noreturn]] void becomeInterpreter(const char* program, char* const* arguments,
                                    char* const* entries, int terminalFd, int errorPipe) {
  ::setpgid(0, 0);
  // SIGTTOU, held back, cannot stop this background group taking the terminal's foreground.
  if (terminalFd >= 0) retried([&] { return ::tcsetpgrp(terminalFd, ::getpid()); });
  // The signals as the program found them: what it took over (its handlers, the signals it
  // ignores itself) goes back to the default, what the user ignored stays ignored.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = ignoredAtStart(signal) ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &signalMaskAtStart(), nullptr);
  ::execve(program, arguments, entries);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(errorPipe, &error, sizeof error);
  ::_exit(kNotExecuted);
}

DosError cannotStart(int error, const std::string& program) {
  return withCause(hostRefusal(HostOperation::kStart, error, program),
                   "the command interpreter " + program + " cannot be started");
}

// The errno the child sent before it gave up, or 0 once it has executed the interpreter (the
// pipe then closes without a word).
int executionError(int errorPipe) {
  int error = 0;
  ssize_t got;
  do {
    got = ::read(errorPipe, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// Waits for `child` to end and then waits for it; a job control stop of the child, while it
// has the terminal, stops the program in the same way, and once the program continues, the
// child gets the terminal back and continues too.
void waitForInterpreter(pid_t child, int terminalFd) {
  for (;;) {
    siginfo_t info{};
    // Not waited for yet (WNOWAIT): until the registration is gone, the child's process group
    // is still its own for a signal handler to end.
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return;  // no such child any more
    }
    if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
      return;
    }
    // Stopped: take the stop itself off the queue.
    siginfo_t stop{};
    ::waitid(P_PID, static_cast<id_t>(child), &stop, WSTOPPED | WNOHANG);
    if (terminalFd < 0) continue;  // stopped by someone else than the terminal: not ours
    takeTerminalForeground(terminalFd);
    // The same stop for the program, as its shell's job: the handler of a job control stop
    // leaves the lent terminal alone. A program the kernel may not stop goes straight on.
    ::raise(info.si_status);
    retried([&] { return ::tcsetpgrp(terminalFd, child); });
    ::kill(-child, SIGCONT);
  }
}

}  // namespace

std::optional<std::string> comspecOf(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with(kComspec)) return entry.substr(kComspec.size());
  }
  return std::nullopt;
}

void runInterpreter(const std::string& program, const std::string& commandLine,
                    const std::vector<std::string>& environment) {
  std::string programArgument = program;
  std::string switchArgument = "/C";
  std::string tailArgument = toUtf8(commandLine);
  char* arguments[] = {programArgument.data(), switchArgument.data(), tailArgument.data(),
                       nullptr};
  std::vector<std::string> entries = environment;
  std::vector<char*> entryPointers;
  for (std::string& entry : entries) entryPointers.push_back(entry.data());
  entryPointers.push_back(nullptr);

  const Descriptor terminal(foregroundTerminal());
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw cannotStart(errno, program);
  const Descriptor errorRead(pipeEnds[0]);
  Descriptor errorWrite(pipeEnds[1]);

  const IgnoreInterrupts ignoreInterrupts;
  pid_t child = -1;
  int forkError = 0;
  std::optional<RunningChild> running;
  {
    // Held back from the fork until the child is registered, so that a signal ending the
    // program meanwhile cannot leave the child behind unknown; the child lets them through
    // only as it executes the interpreter.
    const SignalsHeldBack held;
    child = ::fork();
    if (child == 0) {
      becomeInterpreter(program.c_str(), arguments, entryPointers.data(), terminal.get(),
                        errorWrite.get());
    }
    if (child < 0) {
      forkError = errno;
    } else {
      // Here as well, so that the group exists whichever of the two runs first.
      ::setpgid(child, child);
      if (terminal.get() >= 0) retried([&] { return ::tcsetpgrp(terminal.get(), child); });
      running.emplace(child, terminal.get());
    }
  }
  if (child < 0) throw cannotStart(forkError, program);
  errorWrite.reset();
  const int error = executionError(errorRead.get());
  if (error == 0) waitForInterpreter(child, terminal.get());
  int notTakenBack = 0;
  {
    const SignalsHeldBack held;
    if (terminal.get() >= 0) notTakenBack = takeTerminalForeground(terminal.get());
    running.reset();
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (notTakenBack != 0) throw TerminalNotTakenBack{notTakenBack};
  if (error != 0) throw cannotStart(error, program);
}

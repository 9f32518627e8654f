// The registered child, and its end when a signal ends the program.
#include "services/process/running_child.h"

#include "services/process/retried.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

// How long the child's group has to end on SIGTERM before SIGKILL, in steps of kStepNs.
constexpr int kGraceSteps = 100;
constexpr long kStepNs = 10'000'000;

std::atomic<pid_t> gChild{0};
std::atomic<int> gTerminalFd{-1};

// True once the child has ended; it is not waited for, so that its process group's number
// stays its own (a group of a child not yet waited for is never given to another).
bool hasEnded(pid_t child) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

}  // namespace

RunningChild::RunningChild(pid_t pid, int terminalFd) {
  gTerminalFd = terminalFd;
  gChild = pid;
}

RunningChild::~RunningChild() {
  gChild = 0;
  gTerminalFd = -1;
}

void endRunningChild() {
  const pid_t child = gChild.exchange(0);
  if (child <= 0) return;
  ::kill(-child, SIGTERM);
  ::kill(-child, SIGCONT);
  const timespec step{0, kStepNs};
  for (int waited = 0; waited < kGraceSteps && !hasEnded(child); ++waited) {
    ::nanosleep(&step, nullptr);
  }
  // Whatever the interpreter started in its group, and the interpreter itself if it held out.
  ::kill(-child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  const int terminalFd = gTerminalFd.exchange(-1);
  if (terminalFd >= 0) takeTerminalForeground(terminalFd);
}

int takeTerminalForeground(int terminalFd) {
  const int savedErrno = errno;
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &before);
  const int taken = retried([&] { return ::tcsetpgrp(terminalFd, ::getpgrp()); });
  const int error = taken == 0 ? 0 : errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = savedErrno;
  return error;
}

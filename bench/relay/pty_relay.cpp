// A slow line between a terminal and a program, for the benchmarks: `pty_relay RATE PROGRAM
// [ARGUMENTS...]` runs PROGRAM on a pseudo-terminal of its own, whose line speed says 9600 baud,
// passes what is typed on the relay's terminal through at once, and passes the program's output
// back. At first the output goes through as fast as it comes; after SIGUSR1 it goes at RATE bytes
// a second, as a serial line sends it, and what the line has not taken yet stays unread in the
// program's terminal, so that the program's writes wait as they would on the line. The relay
// ends as the program ends, with its exit code, once every byte has gone out.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t throttleAsked = 0;
volatile sig_atomic_t resized = 0;

void onThrottle(int) { throttleAsked = 1; }
void onResize(int) { resized = 1; }

double secondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes all of `length` bytes to `fd`; false when the other side is gone.
bool writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<size_t>(written);
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, 10);
    }
  }
  return true;
}

void copySize(int from, int to) {
  winsize size{};
  if (::ioctl(from, TIOCGWINSZ, &size) == 0) ::ioctl(to, TIOCSWINSZ, &size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pty_relay BYTES_PER_SECOND PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const double rate = std::atof(argv[1]);
  if (rate <= 0) return 2;

  winsize size{};
  ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  termios line{};
  ::tcgetattr(STDIN_FILENO, &line);  // the program's terminal starts as the relay's did
  ::cfsetispeed(&line, B9600);
  ::cfsetospeed(&line, B9600);
  int master = -1;
  const pid_t program = ::forkpty(&master, nullptr, &line, &size);
  if (program < 0) return 126;
  if (program == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the relay killed: the program goes with it
    ::execv(argv[2], argv + 2);
    _exit(127);
  }

  // The relay's own terminal passes every byte unchanged both ways.
  termios raw = line;
  ::cfmakeraw(&raw);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  struct sigaction action {};
  action.sa_handler = onThrottle;
  ::sigaction(SIGUSR1, &action, nullptr);
  action.sa_handler = onResize;
  ::sigaction(SIGWINCH, &action, nullptr);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  bool throttled = false;
  bool outputWaiting = false;  // throttled: the program has output that the line has not taken
  double credit = 0;           // throttled: bytes the line may send by now
  double last = secondsNow();
  char buffer[4096];
  for (;;) {
    if (resized) {
      resized = 0;
      copySize(STDIN_FILENO, master);
    }
    if (throttleAsked && !throttled) {
      throttled = true;
      credit = 1;
      last = secondsNow();
    }
    // While the line is busy with what it holds, the output is left where it is until the
    // next byte may go; the keys are passed on meanwhile.
    const bool lineBusy = throttled && outputWaiting && credit < 1;
    const int timeout =
        lineBusy ? std::max(1, static_cast<int>(std::ceil((1 - credit) / rate * 1000))) : -1;
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {master, POLLIN, 0}};
    const int ready = ::poll(watched, lineBusy ? 1 : 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) break;  // the relay's terminal is gone
      writeAll(master, buffer, static_cast<size_t>(got));
    }
    const bool outputSeen =
        !lineBusy && ready > 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR));
    size_t allowed = sizeof buffer;
    if (throttled) {
      const double now = secondsNow();
      credit += (now - last) * rate;
      last = now;
      // An idle line stores nothing up: it sends the next byte at once, and no faster after.
      if (!outputWaiting) credit = std::min(credit, 1.0);
      outputWaiting = outputWaiting || outputSeen;
      if (!outputWaiting || credit < 1) continue;
      allowed = std::min(allowed, static_cast<size_t>(credit));
    } else if (!outputSeen) {
      continue;
    }
    const ssize_t got = ::read(master, buffer, allowed);
    if (got > 0) {
      if (throttled) {
        credit -= static_cast<double>(got);
        if (static_cast<size_t>(got) < allowed) outputWaiting = false;  // all of it taken
      }
      if (!writeAll(STDOUT_FILENO, buffer, static_cast<size_t>(got))) break;
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      outputWaiting = false;
    } else {
      break;  // EIO: every holder of the program's terminal has closed it
    }
  }

  ::kill(program, SIGHUP);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The standard descriptors made safe, the signals noted as found, and the descriptors counted.
#include "services/process/process_start.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>

namespace {

// Written once, by prepareProcess, before any handler or child can read them.
std::array<bool, NSIG> gIgnoredAtStart{};
sigset_t gMaskAtStart;
bool gMaskNoted = false;

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// An open standard descriptor to copy (prepareProcess left them open), or -1 when none is.
int openStandardDescriptor() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isOpen(fd)) return fd;
  }
  return -1;
}

// A new descriptor: a copy of `source`, or /dev/null when it is -1.
int anotherDescriptor(int source) {
  if (source >= 0) return ::fcntl(source, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

void prepareProcess() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isOpen(fd)) continue;
    // open(2) takes the lowest free number: the closed stream's own, as those below are open.
    const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    if (::open("/dev/tty", flags | O_NOCTTY) < 0) ::open("/dev/null", flags);
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    gIgnoredAtStart[signal] =
        ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
  }
  ::sigprocmask(SIG_SETMASK, nullptr, &gMaskAtStart);
  gMaskNoted = true;
}

bool ignoredAtStart(int signal) {
  return signal > 0 && signal < NSIG && gIgnoredAtStart[static_cast<size_t>(signal)];
}

const sigset_t& signalMaskAtStart() {
  static const sigset_t empty = [] {
    sigset_t set;
    sigemptyset(&set);
    return set;
  }();
  return gMaskNoted ? gMaskAtStart : empty;
}

std::optional<std::string> descriptorShortage() {
  std::array<int, kDescriptorsForARun> taken;
  taken.fill(-1);
  int free = 0;
  const int source = openStandardDescriptor();
  for (int& fd : taken) {
    fd = anotherDescriptor(source);
    if (fd < 0) break;
    ++free;
  }
  for (const int fd : taken) {
    if (fd >= 0) ::close(fd);
  }
  if (free == kDescriptorsForARun) return std::nullopt;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return "quortaxe: too few file descriptors: a run needs " +
         std::to_string(kDescriptorsForARun) +
         " besides standard input, output and error, and only " + std::to_string(free) +
         (free == 1 ? " is" : " are") + " free (ulimit -n is " +
         (limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited")
                                          : std::to_string(limit.rlim_cur)) +
         ")";
}

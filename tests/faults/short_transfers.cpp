// Loaded with LD_PRELOAD into the program (and whatever it starts) by the fault sweep, for the
// two faults strace's injection cannot make: one read(2), write(2) or writev(2) that transfers
// less than it was asked for, genuinely (the rest stays to be read or written); and one
// close(2) that closes the descriptor, as Linux always does, and then reports a failure
// (strace's injection would leave the descriptor open). It changes no other call.
//
//   QX_SHORT=CALL:N        the Nth call of CALL (read, write or writev) in the process is
//                          short: a read asks for one byte, a write hands over half its bytes
//   QX_FAIL=close:N:ERRNO  the Nth close(2) closes, then fails with ERRNO (EIO or EINTR)
//   QX_SHORT_IN=NAME       only in processes of that name (program_invocation_short_name)
//   QX_SHORT_LOG=FILE      appends one line per call: name, call, its count, descriptor, bytes
//                          asked, result, and the return addresses that lead to it
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Call { kRead, kWrite, kWritev, kClose, kCalls };
const char* const kNames[kCalls] = {"read", "write", "writev", "close"};

struct Settings {
  bool active = false;    // this process is the one named by QX_SHORT_IN (or none is named)
  int shortCall = -1;     // the call to shorten
  long shortAt = 0;       // its occurrence
  long failCloseAt = 0;   // the close(2) that fails after closing
  int failCloseErrno = 0;
  int log = -1;           // the log's descriptor
  long counts[kCalls] = {};
};
Settings settings;

using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using WritevFunction = ssize_t (*)(int, const iovec*, int);
using CloseFunction = int (*)(int);

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Straight to the kernel, so that the log's own writes count nowhere.
void logLine(const char* text, size_t length) {
  if (settings.log >= 0) ::syscall(SYS_write, settings.log, text, length);
}

void logCall(Call call, long count, int fd, size_t asked, ssize_t result) {
  if (settings.log < 0) return;
  char line[1024];
  // What the descriptor leads to (for a close, logged before it closes).
  char path[256] = "-";
  const char* shown = path;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t got = ::readlink(link, path, sizeof path - 1);
  if (got > 0) {
    path[got] = '\0';
    for (char* c = path; *c != '\0'; ++c) {
      if (*c == ' ') *c = '_';
    }
  } else if (path[0] != '-') {
    shown = "-";
  }
  int length = std::snprintf(line, sizeof line, "%s %s %ld %d %zu %zd %s",
                             program_invocation_short_name, kNames[call], count, fd, asked, result,
                             shown);
  void* frames[8];
  const int depth = ::backtrace(frames, 8);
  // Frame 0 is logCall, frame 1 the wrapper: the callers start at 2.
  for (int i = 2; i < depth && length < int(sizeof line) - 64; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
    const char* object = std::strrchr(info.dli_fname, '/');
    object = object != nullptr ? object + 1 : info.dli_fname;
    length += std::snprintf(line + length, sizeof line - size_t(length), " %s+0x%lx", object,
                            static_cast<unsigned long>(static_cast<char*>(frames[i]) -
                                                       static_cast<char*>(info.dli_fbase)));
  }
  line[length++] = '\n';
  logLine(line, size_t(length));
}

__attribute__((constructor)) void readSettings() {
  const char* only = std::getenv("QX_SHORT_IN");
  settings.active = only == nullptr || std::strcmp(only, program_invocation_short_name) == 0;
  if (!settings.active) return;
  if (const char* wanted = std::getenv("QX_SHORT")) {
    for (int call = 0; call < kCalls; ++call) {
      const size_t length = std::strlen(kNames[call]);
      if (std::strncmp(wanted, kNames[call], length) == 0 && wanted[length] == ':') {
        settings.shortCall = call;
        settings.shortAt = std::atol(wanted + length + 1);
      }
    }
  }
  if (const char* wanted = std::getenv("QX_FAIL")) {
    if (std::strncmp(wanted, "close:", 6) == 0) {
      char* end = nullptr;
      settings.failCloseAt = std::strtol(wanted + 6, &end, 10);
      if (end != nullptr && std::strcmp(end, ":EIO") == 0) settings.failCloseErrno = EIO;
      if (end != nullptr && std::strcmp(end, ":EINTR") == 0) settings.failCloseErrno = EINTR;
    }
  }
  if (const char* log = std::getenv("QX_SHORT_LOG")) {
    settings.log = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    void* warmUp[1];
    ::backtrace(warmUp, 1);  // loads the unwinder now, not inside a call being logged
  }
}

// Counts the call; true when this one is to be short.
bool countAndCheck(Call call, long& count) {
  if (!settings.active) return false;
  count = ++settings.counts[call];
  return settings.shortCall == call && count == settings.shortAt;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  static const ReadFunction real = next<ReadFunction>("read");
  long count = 0;
  const bool shortened = countAndCheck(kRead, count) && size > 1;
  const ssize_t result = real(fd, buffer, shortened ? 1 : size);
  const int saved = errno;
  if (settings.active) logCall(kRead, count, fd, size, result);
  errno = saved;
  return result;
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  static const WriteFunction real = next<WriteFunction>("write");
  long count = 0;
  const bool shortened = countAndCheck(kWrite, count) && size > 1;
  const ssize_t result = real(fd, bytes, shortened ? size / 2 : size);
  const int saved = errno;
  if (settings.active) logCall(kWrite, count, fd, size, result);
  errno = saved;
  return result;
}

extern "C" ssize_t writev(int fd, const iovec* vectors, int vectorCount) {
  static const WritevFunction real = next<WritevFunction>("writev");
  long count = 0;
  size_t total = 0;
  for (int i = 0; i < vectorCount; ++i) total += vectors[i].iov_len;
  ssize_t result;
  if (countAndCheck(kWritev, count) && total > 1 && vectorCount > 0 && vectorCount <= 64) {
    // Half of the bytes: the vectors that fit whole, and the start of the next.
    iovec shorter[64];
    size_t wanted = total / 2;
    int used = 0;
    for (; used < vectorCount && wanted > 0; ++used) {
      shorter[used] = vectors[used];
      if (shorter[used].iov_len > wanted) shorter[used].iov_len = wanted;
      wanted -= shorter[used].iov_len;
    }
    result = real(fd, shorter, used);
  } else {
    result = real(fd, vectors, vectorCount);
  }
  const int saved = errno;
  if (settings.active) logCall(kWritev, count, fd, total, result);
  errno = saved;
  return result;
}

extern "C" int close(int fd) {
  static const CloseFunction real = next<CloseFunction>("close");
  long count = 0;
  countAndCheck(kClose, count);
  // Logged before it closes, so that the log can tell what the descriptor led to.
  if (settings.active) logCall(kClose, count, fd, 0, 0);
  int result = real(fd);
  if (settings.active && count == settings.failCloseAt && settings.failCloseErrno != 0) {
    result = -1;
    errno = settings.failCloseErrno;
  }
  return result;
}

// The write loop.
#include "services/process/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "services/process/retried.h"

namespace {

// A blocked write that signals interrupt is no spin: each time it waited for room until the
// signal came. So it goes on through many interruptions in a row (a signal every fraction of a
// millisecond while a slow reader empties a pipe), where a call that fails at once gets a few.
constexpr int kWriteInterruptions = 1000;

}  // namespace

int writeAll(int fd, const void* bytes, size_t size) {
  const int savedErrno = errno;
  const char* next = static_cast<const char*>(bytes);
  int error = 0;
  int interrupted = 0;  // the writes in a row that a signal cut short
  int full = 0;         // the writes in a row that found a non-blocking descriptor full
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0 && errno == EINTR && interrupted++ < kWriteInterruptions) continue;
    // A write that took nothing, without a word (or with EAGAIN), is tried again a few times.
    if ((written == 0 || (written < 0 && errno == EAGAIN)) && full++ < kCallRetries) continue;
    interrupted = full = 0;
    if (written <= 0) {
      // A write that takes nothing and reports nothing would be tried again for ever.
      error = written < 0 ? errno : EIO;
      break;
    }
    next += written;
    size -= static_cast<size_t>(written);
  }
  errno = savedErrno;
  return error;
}

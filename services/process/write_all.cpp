// The write loop.
#include "services/process/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "services/process/retried.h"

int writeAll(int fd, const void* bytes, size_t size) {
  const int savedErrno = errno;
  const char* next = static_cast<const char*>(bytes);
  int error = 0;
  int interrupted = 0;  // the writes in a row that a signal cut short, or found no room
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0 && (errno == EINTR || errno == EAGAIN) && interrupted++ < kCallRetries) {
      continue;
    }
    interrupted = 0;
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

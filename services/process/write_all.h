// Writing a whole buffer to a descriptor: the one write loop of the program, for the terminal,
// standard output and the files it writes. It opens, closes and chooses nothing.
#pragma once

#include <cstddef>
#include <string_view>

// Writes all `size` bytes at `bytes` to `fd`, going on after a short write, after interruptions
// (EINTR: a thousand in a row, each of which waited for room), and after a full non-blocking
// descriptor (EAGAIN) a few times in a row (retried.h). Returns 0 once every byte is written, otherwise the errno of the write
// that failed (EIO for a write that wrote nothing); the bytes before it are written. errno is
// left as it was found. Async-signal-safe: it only calls write(2), so the signal handlers use it.
int writeAll(int fd, const void* bytes, size_t size);

// writeAll of the bytes of `bytes`.
inline int writeAll(int fd, std::string_view bytes) {
  return writeAll(fd, bytes.data(), bytes.size());
}

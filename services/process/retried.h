// A system call that may be repeated, repeated where it was interrupted by a signal (EINTR) or
// found a non-blocking descriptor not ready (EAGAIN): a few times, with no pause between, so
// that a storm of signals cannot hold the program for ever. Everything else is the caller's.
#pragma once

#include <unistd.h>

#include <cerrno>

// How many times an interrupted call is made again.
inline constexpr int kCallRetries = 5;

// `call()` (which returns -1 and sets errno when it fails), made again while it fails with EINTR
// or EAGAIN, at most kCallRetries more times; its last result.
template <class Call>
auto retried(Call call) -> decltype(call()) {
  auto result = call();
  for (int again = 0; again < kCallRetries && result == -1 && (errno == EINTR || errno == EAGAIN);
       ++again) {
    result = call();
  }
  return result;
}

// isatty(3), asked again where a signal cut the question short (it answers 0 with errno then).
inline bool isTerminal(int fd) {
  int answer = ::isatty(fd);
  for (int again = 0; again < kCallRetries && answer != 1 && errno == EINTR; ++again) {
    answer = ::isatty(fd);
  }
  return answer == 1;
}

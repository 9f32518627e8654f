// Runs a piece of a test as an unprivileged user, so that permission bits mean something even
// when the tests run as root (root passes every permission check).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

// Runs `body` in a child process, as the user "nobody" when this process is root, and gives
// its result (0 to 98, or 99 when an exception left it: it must never reach the test
// framework's copy in the child); nothing when the child could not drop its privileges or died.
inline std::optional<int> runUnprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    constexpr int kCannotDrop = 100;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kCannotDrop);
    constexpr int kRaised = 99;
    try {
      ::_exit(body());
    } catch (...) {
      ::_exit(kRaised);
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 100) return std::nullopt;
  return WEXITSTATUS(status);
}

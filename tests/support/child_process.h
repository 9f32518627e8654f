// Runs a part of a test in a child process of its own and reports how it ended and the most
// memory it held: for runs that must stay within a memory bound, or that may not survive.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "services/process/write_all.h"

struct ChildOutcome {
  std::optional<int> exitCode;  // nothing when a signal ended the child
  int signal = 0;               // the signal that ended it, if one did
  long peakKilobytes = 0;       // the child's largest resident set
  std::string said;             // what the body wrote into its text
};

// Runs `body` in a forked child; the text it fills comes back in `said`. The child ends with
// exit code 0 once the body returns, and with kEscapedException when an exception leaves it
// (which must never reach the test framework's copy in the child).
constexpr int kEscapedException = 101;
inline ChildOutcome runInChild(const std::function<void(std::string& said)>& body) {
  ChildOutcome outcome;
  int channel[2];
  if (::pipe(channel) != 0) return outcome;
  const pid_t child = ::fork();
  if (child < 0) return outcome;
  if (child == 0) {
    ::close(channel[0]);
    std::string said;
    try {
      body(said);
    } catch (...) {
      ::_exit(kEscapedException);
    }
    writeAll(channel[1], said);
    ::_exit(0);
  }
  ::close(channel[1]);
  char buffer[4096];
  for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno != EINTR) break;
    if (count > 0) outcome.said.append(buffer, static_cast<size_t>(count));
  }
  ::close(channel[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.peakKilobytes = usage.ru_maxrss;
  return outcome;
}

// This process's resident set now, in kilobytes (a child starts with about as much).
inline long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

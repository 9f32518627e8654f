// What the kernel tells of another process through /proc: its state, the CPU time it used and
// its children. For tests that watch a program they did not start themselves, or did not wait.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

// The text of a file under /proc; empty when it cannot be read, also when the process ends
// between the open and the read (the read then fails with ESRCH, which a file stream would
// throw for).
inline std::string procFileText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

// The fields of /proc/PID/stat after the command name, which is in parentheses and may hold
// blanks: the first is the state. Empty once the process is gone (and waited for).
inline std::string statFieldsOf(pid_t pid) {
  const std::string text = procFileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? std::string() : text.substr(end + 2);
}

// The process's state letter ('R' running, 'S' sleeping, 'T' stopped ...); '\0' once it is gone.
inline char processStateOf(pid_t pid) {
  const std::string fields = statFieldsOf(pid);
  return fields.empty() ? '\0' : fields[0];
}

// The CPU time the process has used so far (user and system).
inline std::chrono::milliseconds cpuTimeOf(pid_t pid) {
  std::istringstream fields(statFieldsOf(pid));
  std::string field;
  long ticks = 0;
  for (int number = 3; fields >> field && number <= 15; ++number) {
    if (number == 14 || number == 15) ticks += std::stol(field);  // utime, stime
  }
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The process's children, oldest first.
inline std::vector<pid_t> childrenOf(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::istringstream listed(procFileText("/proc/" + id + "/task/" + id + "/children"));
  std::vector<pid_t> children;
  for (pid_t child = 0; listed >> child;) children.push_back(child);
  return children;
}

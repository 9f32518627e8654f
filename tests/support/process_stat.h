// What the kernel tells of another process through /proc: its state, the CPU time it used and
// its children. For tests that watch a program they did not start themselves, or did not wait.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// The fields of /proc/PID/stat after the command name, which is in parentheses and may hold
// blanks: the first is the state. Empty once the process is gone (and waited for).
inline std::string statFieldsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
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
  std::ifstream listed("/proc/" + id + "/task/" + id + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; listed >> child;) children.push_back(child);
  return children;
}

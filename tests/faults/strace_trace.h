// A trace written by `strace -f -k -y -o FILE`, read back: every system call each process made,
// in order, with its arguments as strace decoded them (descriptors with their paths), its
// result, and the call's stack. Nothing here runs strace.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct TracedCall {
  pid_t pid = 0;
  std::string name;       // "read", "openat" ...
  std::string arguments;  // what stands between the parentheses, as strace printed it
  std::string result;     // what follows " = ": "3</tmp/x>", "-1 EIO (...)", "?"
  std::vector<std::string> stack;  // innermost first: "object(function+offset)"
  // The how-manieth call of this name in its process, counted as strace's --inject=...:when=
  // counts them: from 1, the first process's own execve (strace starting it) not counted.
  int occurrence = 0;

  // The result as a number (-1 for a failure, 0 when there is none).
  long long resultValue() const;
  // True when the call failed.
  bool failed() const { return result.starts_with("-1 "); }
};

struct Trace {
  std::vector<pid_t> processes;   // in the order they first appear: the program first
  std::vector<TracedCall> calls;  // in the order they were entered
  // How many calls of each name each process made.
  std::map<pid_t, std::map<std::string, int>> counts;
};

// Reads the trace in `path`. Throws when it cannot be read.
Trace readTrace(const std::string& path);

// The innermost frame of a call's stack that lies in `object` (the path of the executable),
// shortened to "function+offset" without argument lists; empty when none does (a call of the
// dynamic loader, before the program's own code runs).
std::string callSiteIn(const TracedCall& call, const std::string& object);
// The same for the first `depth` frames in `object`, joined by " < ".
std::string callChainIn(const TracedCall& call, const std::string& object, int depth);

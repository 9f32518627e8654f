// The sweep's points, read off a run without faults.
#include "tests/faults/fault_points.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// The errnos each system call is failed with: those its manual gives for a failure that a
// working program can meet (a device error, an interrupted call, no memory, no room, no right,
// too many files), not those of a wrong argument. A call that is not named gets the device's
// error. brk is apart: it fails by leaving the break where it was (see injectionsFor).
struct CallErrnos {
  const char* call;
  std::vector<std::string> errnos;
};

const std::vector<CallErrnos> kErrnos = {
    {"read", {"EIO", "EINTR", "EAGAIN"}},
    {"pread64", {"EIO", "EINTR"}},
    {"readv", {"EIO", "EINTR", "EAGAIN"}},
    {"write", {"EIO", "ENOSPC", "EINTR", "EAGAIN"}},
    {"pwrite64", {"EIO", "ENOSPC", "EINTR"}},
    {"writev", {"EIO", "ENOSPC", "EINTR", "EAGAIN"}},
    {"sendfile", {"EIO", "ENOSPC", "EINTR", "EAGAIN"}},
    {"openat", {"EACCES", "EMFILE", "EIO", "EINTR", "ENOMEM"}},
    {"open", {"EACCES", "EMFILE", "EIO", "EINTR", "ENOMEM"}},
    {"creat", {"EACCES", "EMFILE", "EIO", "ENOSPC"}},
    {"newfstatat", {"EACCES", "EIO", "ENOMEM"}},
    {"fstat", {"EIO", "ENOMEM"}},
    {"stat", {"EACCES", "EIO", "ENOMEM"}},
    {"lstat", {"EACCES", "EIO", "ENOMEM"}},
    {"statx", {"EACCES", "EIO", "ENOMEM"}},
    {"fstatfs", {"EIO", "ENOMEM"}},
    {"statfs", {"EACCES", "EIO", "ENOMEM"}},
    {"access", {"EACCES", "EIO"}},
    {"faccessat", {"EACCES", "EIO"}},
    {"faccessat2", {"EACCES", "EIO"}},
    {"readlink", {"EACCES", "EIO"}},
    {"readlinkat", {"EACCES", "EIO"}},
    {"getdents64", {"EIO", "ENOENT"}},
    {"getcwd", {"ENOENT", "EACCES"}},
    {"chdir", {"EACCES", "EIO"}},
    {"fchdir", {"EACCES", "EIO"}},
    // EINVAL: the file system knows no RENAME_NOREPLACE.
    {"renameat2", {"EIO", "EACCES", "ENOSPC", "EXDEV", "EINVAL"}},
    {"renameat", {"EIO", "EACCES", "ENOSPC", "EXDEV"}},
    {"rename", {"EIO", "EACCES", "ENOSPC", "EXDEV"}},
    // EPERM: the file system has no hard links.
    {"linkat", {"EIO", "EACCES", "ENOSPC", "EPERM", "EMLINK"}},
    {"link", {"EIO", "EACCES", "ENOSPC", "EPERM", "EMLINK"}},
    {"unlinkat", {"EIO", "EACCES", "EBUSY"}},
    {"unlink", {"EIO", "EACCES", "EBUSY"}},
    {"fsync", {"EIO", "ENOSPC"}},
    {"fdatasync", {"EIO", "ENOSPC"}},
    {"ftruncate", {"EIO", "EINTR"}},
    {"ioctl", {"EIO", "EINTR"}},
    {"poll", {"EINTR", "ENOMEM"}},
    {"ppoll", {"EINTR", "ENOMEM"}},
    {"pselect6", {"EINTR", "ENOMEM"}},
    {"select", {"EINTR", "ENOMEM"}},
    {"nanosleep", {"EINTR"}},
    {"clock_nanosleep", {"EINTR"}},
    {"mmap", {"ENOMEM"}},
    {"munmap", {"ENOMEM"}},
    {"mprotect", {"ENOMEM"}},
    {"mremap", {"ENOMEM"}},
    {"rt_sigaction", {"EINVAL"}},
    {"rt_sigprocmask", {"EINVAL"}},
    {"sigaltstack", {"ENOMEM"}},
    {"pipe2", {"EMFILE"}},
    {"pipe", {"EMFILE"}},
    {"dup", {"EMFILE"}},
    {"dup2", {"EMFILE", "EINTR"}},
    {"dup3", {"EMFILE", "EINTR"}},
    {"clone", {"EAGAIN", "ENOMEM"}},
    {"clone3", {"EAGAIN", "ENOMEM"}},
    {"fork", {"EAGAIN", "ENOMEM"}},
    {"vfork", {"EAGAIN", "ENOMEM"}},
    {"execve", {"EACCES", "ENOENT", "ENOMEM", "E2BIG"}},
    {"wait4", {"EINTR", "ECHILD"}},
    {"waitid", {"EINTR", "ECHILD"}},
    {"setpgid", {"EPERM", "EACCES"}},
    {"kill", {"EPERM"}},
    {"getsid", {"EPERM"}},
    {"lseek", {"EINVAL"}},
    // F_DUPFD runs out of descriptors; the rest fail only for a descriptor that is not open.
    {"fcntl", {"EBADF"}},
    {"getrandom", {"EAGAIN", "EINTR"}},
    {"socket", {"EMFILE", "ENOMEM"}},
    {"connect", {"EACCES", "EINTR"}},
};

// Calls no working program sees fail (their manuals give no errors, or only those of a wrong
// argument or address), or whose failure is the C library's own business.
const std::map<std::string, std::string> kNeverFailing = {
    {"getpid", "cannot fail"},       {"getppid", "cannot fail"},
    {"getuid", "cannot fail"},       {"geteuid", "cannot fail"},
    {"getgid", "cannot fail"},       {"getegid", "cannot fail"},
    {"getpgrp", "cannot fail"},      {"gettid", "cannot fail"},
    {"umask", "cannot fail"},        {"exit_group", "does not return"},
    {"exit", "does not return"},     {"rt_sigreturn", "does not return"},
    {"restart_syscall", "the kernel's own"},
    {"set_tid_address", "cannot fail"},
    {"set_robust_list", "fails only for a wrong argument"},
    {"rseq", "the C library's own, before main"},
    {"arch_prctl", "the C library's own, before main"},
    {"futex", "the C library's own locking"},
    {"sched_yield", "cannot fail"},
    {"prlimit64", "reading a limit fails only for a wrong argument"},
    {"getrlimit", "fails only for a wrong argument"},
    {"uname", "fails only for a wrong address"},
    {"sysinfo", "fails only for a wrong address"},
    {"brk", "asking for the break (brk(NULL)) cannot fail"},
    // Linux closes the descriptor even when close(2) fails; strace's injection would leave it
    // open, a state no real failure makes.
    {"close", "failed through the library instead, after closing"},
};

bool isTerminalFd(const std::string& arguments) {
  const size_t open = arguments.find('<');
  if (open == std::string::npos || open == 0) return false;
  for (size_t i = 0; i < open; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(arguments[i]))) return false;
  }
  return arguments.compare(open, 10, "</dev/tty>") == 0 ||
         arguments.compare(open, 10, "</dev/pts/") == 0;
}

// The phases of the program's run, by where in its own calls they start.
struct Phases {
  size_t firstTerminalWrite = SIZE_MAX;
  size_t enterRead = SIZE_MAX;
  size_t listWait = SIZE_MAX;
  size_t escapeRead = SIZE_MAX;
  size_t lastRename = SIZE_MAX;
};

Phases phasesOf(const std::vector<const TracedCall*>& calls) {
  Phases phases;
  for (size_t i = 0; i < calls.size(); ++i) {
    const TracedCall& call = *calls[i];
    const bool onTerminal = isTerminalFd(call.arguments);
    if (call.name == "write" && onTerminal && phases.firstTerminalWrite == SIZE_MAX) {
      phases.firstTerminalWrite = i;
    }
    if (call.name == "read" && onTerminal && call.resultValue() > 0) {
      if (call.arguments.find(", \"\\r\", ") != std::string::npos && phases.enterRead == SIZE_MAX) {
        phases.enterRead = i;
      }
      if (call.arguments.find(", \"\\33\", ") != std::string::npos) phases.escapeRead = i;
    }
    if (call.name == "poll" && phases.enterRead != SIZE_MAX && phases.listWait == SIZE_MAX &&
        call.arguments.ends_with(", -1")) {
      phases.listWait = i;
    }
    if ((call.name == "renameat2" || call.name == "renameat" || call.name == "linkat") &&
        call.arguments.find("/PLANES>") != std::string::npos) {
      phases.lastRename = i;
    }
  }
  return phases;
}

std::string phaseAt(const Phases& phases, size_t i) {
  if (phases.firstTerminalWrite == SIZE_MAX || i < phases.firstTerminalWrite) return "start";
  if (phases.enterRead == SIZE_MAX || i <= phases.enterRead) return "prompt";
  if (phases.listWait == SIZE_MAX || i < phases.listWait) return "listing";
  if (phases.escapeRead == SIZE_MAX || i <= phases.escapeRead) return "list";
  if (phases.lastRename != SIZE_MAX && i <= phases.lastRename) return "renaming";
  return "leaving";
}

bool isTargetCode(const TracedCall& call, const std::string& object) {
  return !callSiteIn(call, object).empty();
}

// Every hit of every point, by call name and occurrence.
using HitMap = std::map<std::pair<std::string, int>, std::vector<std::pair<PointHit, bool>>>;

// The descriptor a call's arguments start with; -1 when they start with none.
int firstDescriptor(const std::string& arguments) {
  size_t at = 0;
  while (at < arguments.size() && std::isdigit(static_cast<unsigned char>(arguments[at]))) ++at;
  if (at == 0 || (at < arguments.size() && arguments[at] != '<' && arguments[at] != ',')) return -1;
  return std::stoi(arguments.substr(0, at));
}

// Which calls of the trace work on a descriptor in non-blocking mode, followed from the opens,
// pipes, duplicates and fcntl(F_SETFL) calls of each process.
std::set<const TracedCall*> nonBlockingCalls(const Trace& trace) {
  std::set<const TracedCall*> calls;
  std::map<pid_t, std::map<int, bool>> modes;
  for (const TracedCall& call : trace.calls) {
    std::map<int, bool>& fds = modes[call.pid];
    const int fd = firstDescriptor(call.arguments);
    if (fd >= 0 && fds[fd]) calls.insert(&call);
    const long long result = call.resultValue();
    const bool nonBlocking = call.arguments.find("O_NONBLOCK") != std::string::npos;
    if ((call.name == "openat" || call.name == "open") && result >= 0) {
      fds[int(result)] = nonBlocking;
    } else if (call.name == "fcntl" && fd >= 0 && call.arguments.find("F_SETFL") != std::string::npos) {
      fds[fd] = nonBlocking;
    } else if (call.name == "fcntl" && fd >= 0 && call.arguments.find("F_DUPFD") != std::string::npos &&
               result >= 0) {
      fds[int(result)] = fds[fd];
    } else if (call.name == "pipe2" && nonBlocking) {
      // pipe2([5<pipe:[...]>, 6<pipe:[...]>], O_NONBLOCK|...)
      size_t at = 1;
      for (int end = 0; end < 2; ++end) {
        const int pipeFd = firstDescriptor(call.arguments.substr(at));
        if (pipeFd >= 0) fds[pipeFd] = true;
        at = call.arguments.find(", ", at);
        if (at == std::string::npos) break;
        at += 2;
      }
    } else if (call.name == "close" && fd >= 0) {
      fds.erase(fd);
    }
  }
  return calls;
}

HitMap hitMapOf(FaultTarget target, const Trace& trace, const std::string& object) {
  HitMap hits;
  for (const pid_t pid : trace.processes) {
    std::vector<const TracedCall*> calls;
    for (const TracedCall& call : trace.calls) {
      if (call.pid == pid) calls.push_back(&call);
    }
    const bool first = pid == trace.processes.front();
    const Phases phases = phasesOf(calls);
    for (size_t i = 0; i < calls.size(); ++i) {
      const TracedCall& call = *calls[i];
      if (call.occurrence == 0) continue;
      PointHit hit;
      hit.process = target == FaultTarget::kInterpreter ? "interpreter"
                    : first                             ? "program"
                                                        : "program's child";
      hit.call = call.name;
      hit.line = call.name + "(" + call.arguments + ") = " + call.result;
      hit.site = callChainIn(call, object, 3);
      hit.phase = target == FaultTarget::kInterpreter ? "interpreter"
                  : first ? phaseAt(phases, i)
                          : "starting the interpreter";
      // The first process's calls before its own code runs are the dynamic loader's.
      const bool own = isTargetCode(call, object) || !first;
      hits[{call.name, call.occurrence}].push_back({hit, own});
    }
  }
  return hits;
}

long long breakBefore(const Trace& trace, const TracedCall& call) {
  long long current = 0;
  for (const TracedCall& other : trace.calls) {
    if (&other == &call) break;
    if (other.pid == call.pid && other.name == "brk") current = other.resultValue();
  }
  return current;
}

}  // namespace

std::string FaultPoint::errnoName() const {
  if (injection.starts_with("error=")) return injection.substr(6);
  if (injection.starts_with("after-error=")) return injection.substr(12);
  return "";
}

std::string FaultPoint::text() const {
  return std::string(nameOf(interpreter)) + ":" +
         (target == FaultTarget::kProgram ? "program" : "interpreter") + ":" + call + ":" +
         injection + ":when=" + std::to_string(occurrence);
}

std::optional<FaultPoint> FaultPoint::parse(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
  if (fields.size() != 5 || !fields[4].starts_with("when=")) return std::nullopt;
  FaultPoint point;
  const std::optional<Interpreter> interpreter = interpreterNamed(fields[0]);
  if (!interpreter) return std::nullopt;
  point.interpreter = *interpreter;
  if (fields[1] == "program") {
    point.target = FaultTarget::kProgram;
  } else if (fields[1] == "interpreter" && point.interpreter == Interpreter::kComspec) {
    point.target = FaultTarget::kInterpreter;
  } else {
    return std::nullopt;
  }
  point.call = fields[2];
  point.injection = fields[3];
  try {
    point.occurrence = std::stoi(fields[4].substr(5));
  } catch (...) {
    return std::nullopt;
  }
  if (point.call.empty() || point.occurrence < 1) return std::nullopt;
  if (!point.isLibrary() && !point.injection.starts_with("error=") &&
      !point.injection.starts_with("retval=")) {
    return std::nullopt;
  }
  return point;
}

std::string FaultPoint::straceOption() const {
  return "--inject=" + call + ":" + injection + ":when=" + std::to_string(occurrence);
}

std::vector<std::string> injectionsFor(const TracedCall& call, long long previousBreak,
                                       bool nonBlocking) {
  if (call.name == "brk") {
    // A break that cannot move stays where it was: that is how the kernel refuses.
    if (call.arguments == "NULL" || previousBreak == 0) return {};
    return {"retval=" + std::to_string(previousBreak)};
  }
  if (kNeverFailing.contains(call.name)) return {};
  std::vector<std::string> injections;
  const auto found = std::find_if(kErrnos.begin(), kErrnos.end(),
                                  [&](const CallErrnos& entry) { return call.name == entry.call; });
  std::vector<std::string> errnos =
      found != kErrnos.end() ? found->errnos : std::vector<std::string>{"EIO"};
  if (call.name == "fcntl" && call.arguments.find("F_DUPFD") != std::string::npos) {
    errnos = {"EMFILE"};
  }
  for (const std::string& name : errnos) {
    // Only a descriptor in non-blocking mode says "not yet" for a read or a write.
    if (name == "EAGAIN" && !nonBlocking && call.name != "getrandom") continue;
    // Of the terminal's requests, only those that wait for the output to drain can be
    // interrupted.
    if (name == "EINTR" && call.name == "ioctl" &&
        call.arguments.find("TCSETSW") == std::string::npos &&
        call.arguments.find("TCSETSF") == std::string::npos &&
        call.arguments.find("TCSBRK") == std::string::npos) {
      continue;
    }
    injections.push_back("error=" + name);
  }
  // A file created: the disk may be full.
  if ((call.name == "openat" || call.name == "open") &&
      call.arguments.find("O_CREAT") != std::string::npos) {
    injections.push_back("error=ENOSPC");
  }
  // End of file, and a write that wrote nothing.
  if (call.name == "read" || call.name == "write" || call.name == "readv" ||
      call.name == "writev" || call.name == "pread64") {
    injections.push_back("retval=0");
  }
  return injections;
}

std::vector<PlannedPoint> planPoints(Interpreter interpreter, FaultTarget target,
                                     const Trace& trace, const std::string& object,
                                     int sampleAbove) {
  const HitMap hits = hitMapOf(target, trace, object);
  const std::set<const TracedCall*> nonBlocking = nonBlockingCalls(trace);
  // The occurrences worth a point, by call.
  std::map<std::string, std::vector<int>> occurrences;
  std::map<std::pair<std::string, int>, const TracedCall*> firstOwn;
  for (const auto& [key, list] : hits) {
    const bool anyLoader = std::any_of(list.begin(), list.end(), [](const auto& h) { return !h.second; });
    if (anyLoader) continue;
    occurrences[key.first].push_back(key.second);
  }
  for (const TracedCall& call : trace.calls) {
    const auto key = std::make_pair(call.name, call.occurrence);
    if (call.occurrence > 0 && !firstOwn.contains(key)) firstOwn[key] = &call;
  }
  std::vector<PlannedPoint> planned;
  for (auto& [name, numbers] : occurrences) {
    std::sort(numbers.begin(), numbers.end());
    std::set<int> kept(numbers.begin(), numbers.end());
    const bool sample = sampleAbove > 0 && int(numbers.size()) > sampleAbove;
    if (sample) {
      // The first five and the last five, the first occurrence from each call site (three
      // frames deep), and every k-th, k chosen so that about `sampleAbove` remain.
      kept.clear();
      const size_t n = numbers.size();
      const int stride = int((n + size_t(sampleAbove) - 1) / size_t(sampleAbove));
      std::set<std::string> sites;
      for (size_t i = 0; i < n; ++i) {
        const auto& list = hits.at({name, numbers[i]});
        std::string site;
        for (const auto& [hit, own] : list) site += hit.process + ":" + hit.site + ";";
        if (i < 5 || i + 5 >= n || sites.insert(site).second || numbers[i] % stride == 0) {
          kept.insert(numbers[i]);
        }
      }
    }
    for (const int number : kept) {
      const TracedCall* call = firstOwn.at({name, number});
      for (const std::string& injection :
           injectionsFor(*call, breakBefore(trace, *call), nonBlocking.contains(call))) {
        PlannedPoint point;
        point.point.interpreter = interpreter;
        point.point.target = target;
        point.point.call = name;
        point.point.injection = injection;
        point.point.occurrence = number;
        for (const auto& [hit, own] : hits.at({name, number})) point.hits.push_back(hit);
        point.sampled = sample;
        planned.push_back(point);
      }
    }
  }
  return planned;
}

std::vector<PointHit> hitsOf(const FaultPoint& point, const Trace& trace,
                             const std::string& object) {
  const HitMap hits = hitMapOf(point.target, trace, object);
  const auto found = hits.find({point.call, point.occurrence});
  std::vector<PointHit> result;
  if (found != hits.end()) {
    for (const auto& [hit, own] : found->second) result.push_back(hit);
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> callsLeftOut(const Trace& trace,
                                                              const std::string& object) {
  // Only the calls none of whose occurrences is failed.
  std::map<std::string, std::string> left;
  std::set<std::string> failed;
  for (const TracedCall& call : trace.calls) {
    if (call.occurrence == 0 || !isTargetCode(call, object)) continue;
    if (!injectionsFor(call, breakBefore(trace, call), true).empty()) {
      failed.insert(call.name);
      continue;
    }
    const auto reason = kNeverFailing.find(call.name);
    left[call.name] = reason != kNeverFailing.end() ? reason->second : "no errno fits";
  }
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& [name, reason] : left) {
    if (!failed.contains(name)) result.emplace_back(name, reason);
  }
  return result;
}

std::vector<LoggedTransfer> readTransferLog(const std::string& path) {
  std::vector<LoggedTransfer> log;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    LoggedTransfer transfer;
    if (!(fields >> transfer.process >> transfer.call >> transfer.occurrence >> transfer.fd >>
          transfer.asked >> transfer.result >> transfer.path)) {
      continue;
    }
    for (std::string frame; fields >> frame;) transfer.frames.push_back(frame);
    log.push_back(transfer);
  }
  return log;
}

std::vector<PlannedPoint> planLibraryPoints(Interpreter interpreter, FaultTarget target,
                                            const std::vector<LoggedTransfer>& log,
                                            const std::string& process) {
  std::vector<PlannedPoint> planned;
  std::set<std::pair<std::string, int>> seen;
  // The phases, told by the keys read from the terminal: one read each in these sessions, the
  // seventh Enter, the sixteenth ESC.
  int keysRead = 0;
  bool written = false;
  for (const LoggedTransfer& transfer : log) {
    if (transfer.process != process) continue;
    const bool terminal = transfer.path.starts_with("/dev/pts/") || transfer.path == "/dev/tty";
    if (terminal && transfer.call == "read" && transfer.result > 0) ++keysRead;
    const std::string phase = target == FaultTarget::kInterpreter ? "interpreter"
                              : !written && !(terminal && transfer.call != "read" && transfer.call != "close")
                                  ? "start"
                              : keysRead < 7  ? "prompt"
                              : keysRead < 16 ? "list"
                                              : "after ESC";
    if (terminal && (transfer.call == "write" || transfer.call == "writev")) written = true;
    // A forked child counts on from its parent's count: the same number once is enough.
    if (!seen.insert({transfer.call, transfer.occurrence}).second) continue;
    std::vector<std::string> injections;
    if (transfer.call == "close") {
      injections = {"after-error=EIO", "after-error=EINTR"};
    } else if (transfer.asked >= 2 && transfer.result >= (transfer.call == "read" ? 2 : 1)) {
      injections = {"short"};
    }
    PointHit hit;
    hit.process = target == FaultTarget::kProgram ? "program" : "interpreter";
    hit.call = transfer.call;
    // In strace's form, the descriptor with its path, so that the verdict reads both alike.
    const std::string fd = std::to_string(transfer.fd) + "<" + transfer.path + ">";
    hit.line = transfer.call == "close"
                   ? "close(" + fd + ") = 0"
                   : transfer.call + "(" + fd + ", " + std::to_string(transfer.asked) +
                         " bytes) = " + std::to_string(transfer.result);
    hit.phase = phase;
    for (const std::string& frame : transfer.frames) {
      if (!hit.site.empty()) hit.site += " < ";
      hit.site += frame;
      if (hit.site.size() > 120) break;
    }
    for (const std::string& injection : injections) {
      PlannedPoint point;
      point.point.interpreter = interpreter;
      point.point.target = target;
      point.point.call = transfer.call;
      point.point.injection = injection;
      point.point.occurrence = transfer.occurrence;
      point.hits.push_back(hit);
      planned.push_back(point);
    }
  }
  return planned;
}

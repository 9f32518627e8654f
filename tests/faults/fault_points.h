// The points of the fault sweep: which call fails, how, and in which process; read off the
// calls a run without faults made, so that the sweep follows the code as it changes. Also how
// each point is written as text (the reproduction command takes it) and how it is injected.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/faults/strace_trace.h"
#include "tests/faults/sweep_session.h"

// Whose call fails: the program's (its own process and the child it forks, until that child
// executes the interpreter), or the COMSPEC interpreter's (the shell running the script).
enum class FaultTarget { kProgram, kInterpreter };

struct FaultPoint {
  Interpreter interpreter = Interpreter::kBuiltIn;
  FaultTarget target = FaultTarget::kProgram;
  std::string call;       // the system call ("read"), or the C function for a short transfer
  // strace's "error=EIO" or "retval=0"; through the library: "short" for a short transfer,
  // "after-error=EIO" for a close that closes and then fails.
  std::string injection;
  int occurrence = 0;     // the how-manieth call of `call` in the process, from 1

  bool isShort() const { return injection == "short"; }
  // Made by the library (LD_PRELOAD) rather than strace.
  bool isLibrary() const { return isShort() || injection.starts_with("after-error="); }
  // The errno's name when the point fails the call with one ("EIO"), else empty.
  std::string errnoName() const;
  // "builtin:program:read:error=EIO:when=5", as parse() reads it back.
  std::string text() const;
  static std::optional<FaultPoint> parse(const std::string& text);
  // strace's option for it: "--inject=read:error=EIO:when=5".
  std::string straceOption() const;
};

// One way to fail a call: strace's words after "CALL:" ("error=EIO", "retval=0").
// `previousBreak` is the program break before the call (for brk, which fails by leaving it);
// `nonBlocking`, whether the call's descriptor is in non-blocking mode (only there may a read or
// a write find nothing to do yet: EAGAIN).
std::vector<std::string> injectionsFor(const TracedCall& call, long long previousBreak,
                                       bool nonBlocking);

// A call of a run without faults that a point makes fail, as the verdict and the reports need
// it.
struct PointHit {
  std::string process;  // "program", "program's child" (before it executes the interpreter),
                        // "interpreter"
  std::string call;     // the system call or the C function
  std::string line;     // its arguments and result as strace decoded them (descriptors with
                        // their paths), or as the short-transfer log has them
  std::string site;     // where the target's code made it: "function+offset < caller ..."
  std::string phase;    // "start", "prompt", "listing", "list", "renaming", "leaving",
                        // "starting the interpreter", "interpreter"
};

// The points for every call of `processes` in `trace` that the target's own code makes (the
// dynamic loader's calls before it are left out, and so is every point that would fail one of
// them in another process), each with the hits it makes. `object` is the path of the image
// whose frames mark the target's code. Occurrences of a call made more than `sampleAbove`
// times are sampled (fault_points.cpp says how); 0 keeps them all.
struct PlannedPoint {
  FaultPoint point;
  std::vector<PointHit> hits;
  bool sampled = false;  // the call had more occurrences than were kept
};
std::vector<PlannedPoint> planPoints(Interpreter interpreter, FaultTarget target,
                                     const Trace& trace, const std::string& object,
                                     int sampleAbove);

// The hits of `point` in `trace`, as planPoints gives them (empty when it makes none).
std::vector<PointHit> hitsOf(const FaultPoint& point, const Trace& trace, const std::string& object);

// The calls a run without faults made that no point is planned for, by name, with the reason.
std::vector<std::pair<std::string, std::string>> callsLeftOut(const Trace& trace,
                                                              const std::string& object);

// One call of read, write, writev or close as the library logged it.
struct LoggedTransfer {
  std::string process;  // its short name
  std::string call;
  int occurrence = 0;
  int fd = -1;
  long asked = 0;
  long result = 0;
  std::string path;                 // what the descriptor led to ("-" when unknown)
  std::vector<std::string> frames;  // "object+0xoffset", innermost first
};
std::vector<LoggedTransfer> readTransferLog(const std::string& path);

// The library's points: every logged read or write of `process` that can be made short (a
// write of two bytes or more, a read that got two bytes or more), and every close, failing
// after it closed with EIO and with EINTR.
std::vector<PlannedPoint> planLibraryPoints(Interpreter interpreter, FaultTarget target,
                                          const std::vector<LoggedTransfer>& log,
                                          const std::string& process);

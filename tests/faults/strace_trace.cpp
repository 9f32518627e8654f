// Reading strace's trace back.
#include "tests/faults/strace_trace.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace {

// Where the call's argument list ends: the parenthesis that closes the one after the name,
// outside strings. Returns npos when the line ends first (an unfinished call).
size_t closingParenthesis(const std::string& text, size_t open) {
  // Brackets of all three kinds share one depth, without checking that they pair up, so structs
  // and arrays among the arguments nest. In read(3, "a)b", 4) the parenthesis inside the string is
  // passed over and the last one brings depth back to 0.
  int depth = 0;
  bool inString = false;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // An escaped character is skipped whole, so \" does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return i;
    }
  }
  return std::string::npos;
}

// Takes what follows the first " = " at or after `close`, so an equals sign among the arguments is
// never taken for the result. Without one the result is "?".
std::string resultAfter(const std::string& text, size_t close) {
  const size_t equals = text.find(" = ", close);
  if (equals == std::string::npos) return "?";
  std::string result = text.substr(equals + 3);
  while (!result.empty() && std::isspace(static_cast<unsigned char>(result.back()))) {
    result.pop_back();
  }
  return result;
}

// "function(arguments...)+0x1f" without the argument lists, whatever they hold.
std::string withoutArgumentLists(const std::string& function) {
  std::string shortened;
  int depth = 0;
  for (const char c : function) {
    if (c == '(') {
      // Only an outermost parenthesis writes "()"; nested ones just move the depth.
      // "run(std::function<void ()>)+0x1f" becomes "run()+0x1f".
      if (depth++ == 0) shortened += "()";
      continue;
    }
    if (c == ')') {
      --depth;
      continue;
    }
    if (depth == 0) shortened += c;
  }
  return shortened;
}

}  // namespace

long long TracedCall::resultValue() const {
  try {
    // Base 0 reads both decimal and 0x results, and stoll stops at the first character that
    // doesn't fit: "3</tmp/x>" gives 3, "-1 EIO (...)" gives -1. "?" or a number too large for
    // long long throws, which ends as 0.
    return std::stoll(result, nullptr, 0);
  } catch (...) {
    return 0;
  }
}

Trace readTrace(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the trace " + path);
  Trace trace;
  std::map<pid_t, size_t> unfinished;  // a process's call still waiting for its result
  size_t last = std::string::npos;     // the call the next stack lines belong to
  bool firstExecveSkipped = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(" > ")) {
      if (last != std::string::npos) trace.calls[last].stack.push_back(line.substr(3));
      continue;
    }
    size_t at = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    if (at == 0 || at >= line.size()) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(line.substr(0, at)));
    // strace pads a short process id with blanks.
    size_t start = at;
    while (start < line.size() && line[start] == ' ') ++start;
    std::string text = line.substr(start);
    // Cleared before the line is judged, so stack lines after a signal, an exit or a skipped line
    // are dropped instead of joining the previous call's stack.
    last = std::string::npos;
    if (text.starts_with("---") || text.starts_with("+++")) continue;
    if (text.starts_with("<... ")) {
      const auto waiting = unfinished.find(pid);
      if (waiting == unfinished.end()) continue;
      TracedCall& call = trace.calls[waiting->second];
      const size_t resumed = text.find(" resumed>");
      const std::string rest = resumed == std::string::npos ? "" : text.substr(resumed + 9);
      // The rest of the arguments, then ") = result".
      const std::string joined = call.arguments + rest;
      // The opening parenthesis was cut off with the name, so one is put back for the search. It
      // shifts indexes by one: for "3, 4) = 4" close is 5, and the arguments are the first 4
      // characters.
      const size_t close = closingParenthesis("(" + joined, 0);
      if (close != std::string::npos) {
        call.arguments = joined.substr(0, close - 1);
        call.result = resultAfter("(" + joined, close);
      }
      // Stack lines after the resumed line belong to the entry made when the call began, which
      // keeps its place in the order of entry.
      last = waiting->second;
      unfinished.erase(waiting);
      continue;
    }
    const size_t open = text.find('(');
    if (open == std::string::npos) continue;
    TracedCall call;
    call.pid = pid;
    call.name = text.substr(0, open);
    if (call.name.empty() ||
        !std::all_of(call.name.begin(), call.name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; })) {
      continue;
    }
    if (std::find(trace.processes.begin(), trace.processes.end(), pid) == trace.processes.end()) {
      trace.processes.push_back(pid);
    }
    const size_t close = closingParenthesis(text, open);
    const size_t unfinishedMark = text.find(" <unfinished ...>");
    // An unfinished call keeps the arguments printed so far; the resumed line supplies the rest.
    if (close == std::string::npos || (unfinishedMark != std::string::npos && unfinishedMark < close)) {
      call.arguments = text.substr(open + 1, unfinishedMark == std::string::npos
                                                 ? std::string::npos
                                                 : unfinishedMark - open - 1);
      call.result.assign(1, '?');  // (assign: g++ 12 warns falsely of an overlap for "?")
    } else {
      call.arguments = text.substr(open + 1, close - open - 1);
      call.result = resultAfter(text, close);
    }
    // strace starts the program with an execve that its counting leaves out.
    const bool counted = !(call.name == "execve" && pid == trace.processes.front() && !firstExecveSkipped);
    // Set only after `counted` is worked out: the first execve keeps occurrence 0, and a later one
    // in the same process gets 1.
    if (call.name == "execve" && pid == trace.processes.front()) firstExecveSkipped = true;
    // Counted on entry, so a resumed line must not count the call again.
    if (counted) call.occurrence = ++trace.counts[pid][call.name];
    trace.calls.push_back(call);
    // An index, not a pointer, because push_back may move the calls.
    last = trace.calls.size() - 1;
    if (call.result == "?" && unfinishedMark != std::string::npos) unfinished[pid] = last;
  }
  return trace;
}

// Walks the stack innermost first and stops after `depth` matching frames; a depth of 0 or less
// never matches the count, so it takes them all. For object "/bin/q", the frame
// "/bin/q(run(int)+0x1f) [0x45b0]" gives "run()+0x1f".
std::string callChainIn(const TracedCall& call, const std::string& object, int depth) {
  std::string chain;
  int found = 0;
  for (const std::string& frame : call.stack) {
    if (!frame.starts_with(object + "(")) continue;
    // Searched from the end, since the function's own argument list may hold parentheses.
    const size_t end = frame.rfind(") [");
    std::string function =
        frame.substr(object.size() + 1, end == std::string::npos ? std::string::npos
                                                                  : end - object.size() - 1);
    std::string shown = withoutArgumentLists(function);
    if (shown.empty() && end != std::string::npos) {
      // An image without symbols: its offset, "[0x45b0]".
      shown = frame.substr(end + 2);
    }
    if (!chain.empty()) chain += " < ";
    chain += shown;
    if (++found == depth) break;
  }
  return chain;
}

std::string callSiteIn(const TracedCall& call, const std::string& object) {
  return callChainIn(call, object, 1);
}

// The program as the end-to-end tests start it: build/quortaxe in a directory of the test's own,
// in an xterm-256color terminal under a UTF-8 locale. Header only: the binary's path is a
// definition of each test target.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

// The program's own texts that the tests wait for: the directory prompt and the error
// report's key prompt.
inline constexpr char kPrompt[] = "Enter path for airplane files (d:<path>) -> ";
inline constexpr char kKeyPrompt[] = "Hit any key to return to system";

// build/quortaxe in `workingDirectory`, or /bin/sh -c `shellCommand` there when one is given
// (for redirections and the like). `environment` holds entries set over the usual TERM, LANG
// and LC_ALL, which stand only where `environment` does not name them.
inline PtyProgram quortaxeProgram(const std::string& workingDirectory,
                                  const std::string& shellCommand = "",
                                  std::vector<std::string> environment = {}) {
  PtyProgram program;
  if (shellCommand.empty()) {
    program.path = QUORTAXE_BINARY;
  } else {
    program.path = "/bin/sh";
    program.arguments = {"-c", shellCommand};
  }
  program.environment = std::move(environment);
  for (const std::string usual : {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}) {
    const std::string name = usual.substr(0, usual.find('=') + 1);
    const bool named = std::any_of(program.environment.begin(), program.environment.end(),
                                   [&](const std::string& entry) { return entry.starts_with(name); });
    if (!named) program.environment.push_back(usual);
  }
  program.workingDirectory = workingDirectory;
  return program;
}

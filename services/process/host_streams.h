// Where standard input and standard output lead: to the console, or redirected elsewhere. Only
// the facts and the way out: main finds them out, and the services act on them.
#pragma once

#include <functional>
#include <string_view>

struct HostStreams {
  bool inputIsConsole = true;   // standard input is the terminal the console shows on
  bool outputIsConsole = true;  // standard output is that terminal too
  // Receives the bytes of standard output when it is not the console.
  std::function<void(std::string_view)> writeOutput;
};

// Where standard input and standard output lead: to the console, or redirected elsewhere.
#pragma once

#include <functional>
#include <string_view>

struct HostStreams {
  bool inputIsConsole = true;
  bool outputIsConsole = true;
  // Receives the bytes of standard output when it is not the console.
  std::function<void(std::string_view)> writeOutput;
};

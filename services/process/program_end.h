// How a run ends: the failures that services raise, the user's stop, and the end itself.
// None of these is ever caught by the program's logic; the system services turn a failure
// into the error report, and only main catches the end.
#pragma once

#include <string>
#include <utility>

#include "services/system/error_table.h"

// A failing service operation: the number names its message in the error table.
// `site` is the return address of the service call that failed, filled in by the
// service's public operation on the way out; the error report shows it as the address.
// When the host refused something, `hostErrno` and `hostPath` say what and where (0 and empty
// otherwise); they are for tests and for a summary after the run, never shown on the PC screen,
// whose report line is only the number's message and the address.
struct DosError {
  explicit DosError(ErrorNumber number, int hostErrno = 0, std::string hostPath = {})
      : number(number), hostErrno(hostErrno), hostPath(std::move(hostPath)) {}

  ErrorNumber number;
  const void* site = nullptr;
  int hostErrno = 0;
  std::string hostPath;
};

// Ctrl-C typed while a line is being edited: "*Break*" has already been shown.
struct UserStop {};

// The program is over: the terminal is to be restored and main returns 0.
// `farewell` is shown on the user's own screen once the terminal is back (the report
// line, so that it stays readable after a full-screen session has gone).
struct ProgramEnd {
  std::string farewell;
};

// The return address of the current function, for DosError::site.
#define QX_CALLER() __builtin_extract_return_addr(__builtin_return_address(0))

// Runs `body`, stamping any DosError that leaves it with `site` unless a site is set already.
template <class Body>
decltype(auto) atCallSite(const void* site, Body&& body) {
  try {
    return body();
  } catch (DosError& error) {
    if (error.site == nullptr) error.site = site;
    throw;
  }
}

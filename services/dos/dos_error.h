// A failing operation as every service raises it: a DOS error number, where the failing call
// came from, and the host's own word on it. Only the failure: which number a host error becomes
// is the system wing's, and the report and the end of the run are how a run ends.
#pragma once

#include <string>
#include <utility>

#include "services/dos/error_table.h"

// A failing service operation: the number names its message in the error table.
// `site` is the return address of the service call that failed, filled in by the
// service's public operation on the way out; the error report shows it as the address.
// When the host refused something, `hostErrno` and `hostPath` say what and where (0 and empty
// otherwise); `cause` holds the program's own words for why, where the errno and the path alone
// would not say it ("the directory's name is 115 characters ..."), and names the place itself.
// They are for tests and for a summary after the run, never shown on the PC screen, whose
// report line is only the number's message and the address.
struct DosError {
  explicit DosError(ErrorNumber number, int hostErrno = 0, std::string hostPath = {})
      : number(number), hostErrno(hostErrno), hostPath(std::move(hostPath)) {}

  ErrorNumber number;
  const void* site = nullptr;
  int hostErrno = 0;
  std::string hostPath;
  std::string cause;
};

// `error` with the words `cause` for why it happened.
inline DosError withCause(DosError error, std::string cause) {
  error.cause = std::move(cause);
  return error;
}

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

// The error number a service operation fails with, for tests of the failure table.
#pragma once

#include <functional>

#include "services/process/program_end.h"

// The number of the DosError that `action` raises, or 0 when it succeeds.
inline int dosErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosError& error) {
    return error.number;
  }
  return 0;
}

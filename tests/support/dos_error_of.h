// The error a service operation fails with, for tests of the failure tables.
#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "services/process/program_end.h"
#include "services/dos/error_table.h"

// The DosError that `action` raises, or nothing when it succeeds.
inline std::optional<DosError> dosErrorRaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosError& error) {
    return error;
  }
  return std::nullopt;
}

// The number of the DosError that `action` raises, or nothing when it succeeds.
inline std::optional<ErrorNumber> dosErrorOf(const std::function<void()>& action) {
  const std::optional<DosError> error = dosErrorRaisedBy(action);
  if (!error) return std::nullopt;
  return error->number;
}

// A failing test names the number and its message: "53 (File not found)".
inline void PrintTo(ErrorNumber number, std::ostream* out) {
  *out << numberOf(number) << " (" << errorMessage(numberOf(number)) << ")";
}

// The number of the DosError that `action` raises as a plain number, 0 when it succeeds: for a
// result that has to cross from a child process.
inline int dosErrorNumberOf(const std::function<void()>& action) {
  const std::optional<ErrorNumber> number = dosErrorOf(action);
  return number ? numberOf(*number) : 0;
}

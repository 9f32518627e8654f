// Where a refusal of the host system (an errno) becomes the program's error number: one table
// per kind of operation, all of them here. Nothing else in the program maps errno values.
#pragma once

#include <cstdint>

enum class HostOperation {
  kOpen,    // opening the listing file for reading
  kRename,  // renaming a file
  kRead,    // reading the open listing file
};

// The error number for `errnoValue` refused by `operation`. A name that is not there
// (ENOENT) gives "File not found" when its directory exists and "Path not found" when not;
// a value the operation's table lacks gives that operation's catch-all number.
int16_t dosErrorFor(HostOperation operation, int errnoValue, bool directoryExists = true);

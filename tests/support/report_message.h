// Reading the error report out of what a run wrote to its redirected standard output.
#pragma once

#include <string>

// The message of the first error report in `output` ("File not found" from
// "\r\nFile not found in module QUORTAXE at address 0000:1234\r\n"), or "" when there is none.
inline std::string reportMessageIn(const std::string& output) {
  const size_t tail = output.find(" in module QUORTAXE at address ");
  if (tail == std::string::npos) return {};
  const size_t lineStart = output.rfind("\r\n", tail);
  const size_t start = lineStart == std::string::npos ? 0 : lineStart + 2;
  return output.substr(start, tail - start);
}

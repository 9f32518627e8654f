// DOS text split into its lines, for tests that read a listing or the interpreter's output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The lines of `text` without their CR LF ends; a test fails when text is left after the last
// CR LF (a line that does not end as DOS ends it).
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

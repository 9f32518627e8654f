// A terminal description's strings as the program fills them in, over arbitrary strings: a
// string the check passes for some numbers is filled in with them without harm (the library
// never takes one of them for a pointer, nor reads a stray argument), a string given no numbers
// is sent as it stands, and no string holds the line more than a second with its padding.
//
// The first input byte picks how many numbers (0 to 2) and the next two bytes them; the rest
// is the string, worked out against xterm-256color's description without flow control.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "services/terminal/terminfo.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "capability fill: %s\n", what);
  std::abort();
}

const TerminalDescription& description() {
  static const std::optional<TerminalDescription> loaded =
      TerminalDescription::load("xterm-256color", -1, 38400);
  if (!loaded) fail("no xterm-256color description here");
  return *loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int count = input.inRange(0, 2);
  const std::vector<int> numbers = {input.inRange(0, 255), input.inRange(0, 255)};
  const std::string capability = input.rest();
  if (capability.find('\0') != std::string::npos) return 0;  // no string holds one
  const std::span<const int> parameters(numbers.data(), static_cast<size_t>(count));
  const TerminalOutput out = description().fill(capability, parameters);
  if (!capability.empty() && count > 0 && !TerminalDescription::fillable(capability, count) &&
      !out.empty()) {
    fail("a string the check refuses was filled in");
  }
  if (out.waited() > std::chrono::seconds(1)) fail("a string holds the line over a second");
  if (count == 0 && capability.find("$<") == std::string::npos && out.bytes() != capability) {
    fail("a string given no numbers was changed");
  }
  return 0;
}

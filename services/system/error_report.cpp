// The error report's line, its address and its key wait.
#include "services/system/error_report.h"

#include <dlfcn.h>

#include "services/console.h"
#include "services/dos/error_table.h"
#include "services/dos/control_codes.h"

namespace {

constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

// Only the low 16 bits come out, highest digit first and zeros kept: hexDigit masks each shifted
// value to four bits, so callers need not clear the upper half.
std::string fourHexDigits(uint32_t value) {
  std::string digits;
  for (int shift = 12; shift >= 0; shift -= 4) digits += hexDigit(value >> shift);
  return digits;
}

}  // namespace

// Bits 16 to 31 go before the colon and bits 0 to 15 after it: 0x12345 gives "0001:2345".
std::string addressText(uintptr_t offset) {
  return fourHexDigits(static_cast<uint32_t>(offset >> 16)) + ":" +
         fourHexDigits(static_cast<uint32_t>(offset));
}

// Subtracting the load base of the module that holds `site` keeps the address the same wherever
// the system loads it. A null `site`, or one dladdr cannot place, gives "0000:0000".
std::string reportAddress(const void* site) {
  uintptr_t offset = 0;
  Dl_info info{};
  if (site != nullptr && ::dladdr(site, &info) != 0 && info.dli_fbase != nullptr) {
    offset = reinterpret_cast<uintptr_t>(site) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  }
  return addressText(offset);
}

std::string reportLine(int number, const void* site) {
  return std::string(errorMessage(number)) + " in module " + std::string(kModuleName) +
         " at address " + reportAddress(site);
}

void writeReport(Console& console, std::string_view line) {
  console.writeStandardOutput(std::string(kNewLine) + std::string(line) + std::string(kNewLine));
}

// With either stream redirected there is no prompt and no wait.
bool reportWaitsForKey(const HostStreams& streams) {
  return streams.inputIsConsole && streams.outputIsConsole;
}

void awaitKeyWhenWatched(Console& console, const HostStreams& streams) {
  if (!reportWaitsForKey(streams)) return;
  console.writeStandardOutput(std::string(kNewLine) + std::string(kKeyPrompt));
  console.waitForAnyKey();
  console.writeStandardOutput(kNewLine);
}

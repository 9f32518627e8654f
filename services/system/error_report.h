// The error report a failed run ends in: its line, its address, and when it waits for a key.
// Closing the files and ending the run are the system service's, not the report's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/process/host_streams.h"

class Console;

// The module name every report line names: eight characters.
inline constexpr std::string_view kModuleName = "QUORTAXE";

// The address field for a call `offset` bytes into the executable's image, as DOS showed
// segment and offset: the high and the low 16 bits of the offset's low 32 bits, each as four
// upper-case hexadecimal digits, joined by ":" ("0000:8BB1").
std::string addressText(uintptr_t offset);

// The failing call's place in the program: `site`'s offset from the start of the image that
// holds it (as dladdr finds it), in addressText's form; "0000:0000" when `site` is null or lies
// in no image. The same binary and the same call always give the same text.
std::string reportAddress(const void* site);

// The report line for error `number` failing at `site`, without line ends: the message
// ("Unprintable error" for a number the table lacks), " in module QUORTAXE at address ", and
// reportAddress(site).
std::string reportLine(int number, const void* site);

// Writes `line` as the report: a CR LF, the line, a CR LF, to standard output.
void writeReport(Console& console, std::string_view line);

// True when a failed run waits for a key before it ends: a person is at the terminal, which
// standard input and standard output both lead to.
bool reportWaitsForKey(const HostStreams& streams);

// The report's key wait, when reportWaitsForKey: a CR LF and "Hit any key to return to system"
// to standard output, the console's key wait (which a terminal that is gone answers too), and
// a CR LF; otherwise nothing at all.
void awaitKeyWhenWatched(Console& console, const HostStreams& streams);

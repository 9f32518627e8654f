// The messages of the error report, by error number.
#include "services/system/error_table.h"

#include <algorithm>

namespace {

constexpr ErrorMessage kMessages[] = {
    {5, "Illegal function call"},
    {7, "Out of memory"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

constexpr std::string_view kUnprintable = "Unprintable error";

}  // namespace

std::span<const ErrorMessage> errorTable() { return kMessages; }

std::string_view errorMessage(int number) {
  const auto* found = std::find_if(std::begin(kMessages), std::end(kMessages),
                                   [number](const ErrorMessage& m) { return m.number == number; });
  return found == std::end(kMessages) ? kUnprintable : found->text;
}

// The messages of the error report, by error number.
#include "services/system/error_table.h"

#include <algorithm>

namespace {

using E = ErrorNumber;

constexpr ErrorMessage kMessages[] = {
    {E::kIllegalFunctionCall, "Illegal function call"},
    {E::kOutOfMemory, "Out of memory"},
    {E::kOutOfStringSpace, "Out of string space"},
    {E::kDeviceTimeout, "Device timeout"},
    {E::kDeviceFault, "Device fault"},
    {E::kOutOfPaper, "Out of paper"},
    {E::kBadFileNameOrNumber, "Bad file name or number"},
    {E::kFileNotFound, "File not found"},
    {E::kFileAlreadyOpen, "File already open"},
    {E::kDeviceIoError, "Device I/O error"},
    {E::kFileAlreadyExists, "File already exists"},
    {E::kInputPastEndOfFile, "Input past end of file"},
    {E::kBadFileName, "Bad file name"},
    {E::kDeviceUnavailable, "Device unavailable"},
    {E::kPermissionDenied, "Permission denied"},
    {E::kDiskNotReady, "Disk not ready"},
    {E::kDiskMediaError, "Disk-media error"},
    {E::kRenameAcrossDisks, "Rename across disks"},
    {E::kPathFileAccessError, "Path/File access error"},
    {E::kPathNotFound, "Path not found"},
};

constexpr std::string_view kUnprintable = "Unprintable error";

}  // namespace

std::span<const ErrorMessage> errorTable() { return kMessages; }

std::string_view errorMessage(int number) {
  const auto* found =
      std::find_if(std::begin(kMessages), std::end(kMessages),
                   [number](const ErrorMessage& m) { return numberOf(m.number) == number; });
  return found == std::end(kMessages) ? kUnprintable : found->text;
}

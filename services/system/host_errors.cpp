// The errno tables of the host operations.
#include "services/system/host_errors.h"

#include <cerrno>
#include <cstddef>
#include <span>
#include <utility>

namespace {

using E = ErrorNumber;

struct ErrnoMapping {
  int errnoValue;
  ErrorNumber number;
  // For a name that is not there: `number` when its directory exists, Path not found when not.
  bool pathNotFoundWithoutDirectory = false;
};

constexpr ErrnoMapping kOpenTable[] = {
    {ENOENT, E::kFileNotFound, true},
    {ENOTDIR, E::kPathNotFound},
    {EACCES, E::kPathFileAccessError},
    {EPERM, E::kPathFileAccessError},
    {EISDIR, E::kPathFileAccessError},
    {EIO, E::kDeviceIoError},
};

// DOS refuses a rename onto an existing name, and one it has no right to make, as "access
// denied", which the program shows as "File already exists".
constexpr ErrnoMapping kRenameTable[] = {
    {ENOENT, E::kFileNotFound, true},
    {ENOTDIR, E::kPathNotFound},
    {EEXIST, E::kFileAlreadyExists},
    {ENOTEMPTY, E::kFileAlreadyExists},
    {EACCES, E::kFileAlreadyExists},
    {EPERM, E::kFileAlreadyExists},
    {EROFS, E::kPermissionDenied},
    {EXDEV, E::kRenameAcrossDisks},
};

struct OperationTable {
  HostOperation operation;
  std::span<const ErrnoMapping> mappings;
  // What a value the table lacks gives.
  ErrorNumber otherwise;
};

// By HostOperation's order, so that an operation's table is found by its value.
constexpr OperationTable kTables[] = {
    // A failure to open that the table lacks: DOS reports it as a file it could not find.
    {HostOperation::kOpen, kOpenTable, E::kFileNotFound},
    {HostOperation::kRename, kRenameTable, E::kIllegalFunctionCall},
    // Every failure to read is the device's.
    {HostOperation::kRead, {}, E::kDeviceIoError},
};

constexpr bool tablesInOrder() {
  for (size_t i = 0; i < std::size(kTables); ++i) {
    if (kTables[i].operation != static_cast<HostOperation>(i)) return false;
  }
  return true;
}
static_assert(tablesInOrder(), "kTables is indexed by HostOperation");

}  // namespace

ErrorNumber dosErrorFor(HostOperation operation, int errnoValue, bool directoryExists) {
  const OperationTable& table = kTables[static_cast<size_t>(operation)];
  for (const ErrnoMapping& mapping : table.mappings) {
    if (mapping.errnoValue != errnoValue) continue;
    if (mapping.pathNotFoundWithoutDirectory && !directoryExists) return E::kPathNotFound;
    return mapping.number;
  }
  return table.otherwise;
}

DosError hostRefusal(HostOperation operation, int errnoValue, std::string hostPath,
                     bool directoryExists) {
  return DosError{dosErrorFor(operation, errnoValue, directoryExists), errnoValue,
                  std::move(hostPath)};
}

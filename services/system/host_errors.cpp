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
    {ENOMEM, E::kOutOfMemory},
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
    // A failing device, or a disk without room for the new name's entry, is no refusal of the
    // rename: the table's row for any device failure.
    {EIO, E::kDeviceIoError},
    {ENOSPC, E::kDeviceIoError},
    {EDQUOT, E::kDeviceIoError},
};

// The listing cannot be written. A disk without room and a file past the size limit set for the
// program are device failures for DOS, which the table has as "Device I/O error" ("Device
// fault" is the hardware's write fault); a write-protected disk is "Permission denied"; a
// refused access (a folder the user may not create files in, a read-only file, a link or a
// shared file that is not written through) is the table's refusal to open for lack of access.
constexpr ErrnoMapping kWriteTable[] = {
    {ENOSPC, E::kDeviceIoError},     {EDQUOT, E::kDeviceIoError},
    {EFBIG, E::kDeviceIoError},      {EIO, E::kDeviceIoError},
    {EROFS, E::kPermissionDenied},   {ETXTBSY, E::kPermissionDenied},
    {EACCES, E::kPathFileAccessError}, {EPERM, E::kPathFileAccessError},
    {EISDIR, E::kPathFileAccessError}, {ELOOP, E::kPathFileAccessError},
    {EMLINK, E::kPathFileAccessError}, {ENXIO, E::kPathFileAccessError},
    {ENOENT, E::kPathNotFound},      {ENOTDIR, E::kPathNotFound},
    {ENAMETOOLONG, E::kBadFileName},
};

// The hard link that stands in for the no-replace rename. EPERM is the kernel's word for a
// file system without hard links: with neither way to rename without replacing, the rename is
// refused for a reason the table does not list, not for lack of access.
constexpr ErrnoMapping kLinkTable[] = {
    {ENOENT, E::kFileNotFound, true},
    {ENOTDIR, E::kPathNotFound},
    {EEXIST, E::kFileAlreadyExists},
    {EACCES, E::kFileAlreadyExists},
    {EROFS, E::kPermissionDenied},
    {EXDEV, E::kRenameAcrossDisks},
    {EIO, E::kDeviceIoError},
    {ENOSPC, E::kDeviceIoError},
    {EDQUOT, E::kDeviceIoError},
};

// A failing device is one whatever is done with it: for the operations whose every other
// failure has one word.
constexpr ErrnoMapping kDeviceTable[] = {
    {EIO, E::kDeviceIoError},
};

// Only a lack of memory has a number of its own; every other failure to start the interpreter
// is the catch-all.
constexpr ErrnoMapping kStartTable[] = {
    {ENOMEM, E::kOutOfMemory},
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
    // Any other failure to write is the device's too.
    {HostOperation::kWrite, kWriteTable, E::kDeviceIoError},
    {HostOperation::kLink, kLinkTable, E::kIllegalFunctionCall},
    {HostOperation::kStart, kStartTable, E::kIllegalFunctionCall},
    // A current directory that cannot be found (removed, or unreadable on the way up) is a
    // path that is not there.
    {HostOperation::kWorkingDirectory, kDeviceTable, E::kPathNotFound},
    // DOS knows one word for a directory on the way that it cannot enter, whatever the host's
    // reason (missing, a file, no right to search it), but a device that fails.
    {HostOperation::kEnterDirectory, kDeviceTable, E::kPathNotFound},
    // DOS refuses to open a directory as a file with "access denied", and the program refuses
    // anything else that is no regular file (a pipe, a device), or cannot be looked at, alike;
    // a device that fails is the device's.
    {HostOperation::kExamine, kDeviceTable, E::kPathFileAccessError},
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

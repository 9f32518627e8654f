// The errno tables of the host operations.
#include "services/system/host_errors.h"

#include <cerrno>
#include <span>

namespace {

// A table entry; kFileOrPath stands for "53 or 76, by whether the directory exists".
constexpr int16_t kFileOrPath = -1;

struct ErrnoMapping {
  int errnoValue;
  int16_t number;
};

constexpr ErrnoMapping kOpenTable[] = {
    {ENOENT, kFileOrPath},
    {ENOTDIR, 76},
    {EACCES, 75},
    {EPERM, 75},
    {EISDIR, 75},
    {EIO, 57},
};
// A failure to open that the table lacks: DOS reports it as a file it could not find.
constexpr int16_t kOpenOther = 53;

// DOS refuses a rename onto an existing name, and one it has no right to make, as "access
// denied", which the program shows as "File already exists".
constexpr ErrnoMapping kRenameTable[] = {
    {ENOENT, kFileOrPath},
    {ENOTDIR, 76},
    {EEXIST, 58},
    {ENOTEMPTY, 58},
    {EACCES, 58},
    {EPERM, 58},
    {EROFS, 70},
    {EXDEV, 74},
};
constexpr int16_t kRenameOther = 5;

constexpr ErrnoMapping kReadTable[] = {
    {EIO, 57},
};
constexpr int16_t kReadOther = 57;

struct OperationTable {
  HostOperation operation;
  std::span<const ErrnoMapping> mappings;
  int16_t otherwise;
};

constexpr OperationTable kTables[] = {
    {HostOperation::kOpen, kOpenTable, kOpenOther},
    {HostOperation::kRename, kRenameTable, kRenameOther},
    {HostOperation::kRead, kReadTable, kReadOther},
};

}  // namespace

int16_t dosErrorFor(HostOperation operation, int errnoValue, bool directoryExists) {
  for (const OperationTable& table : kTables) {
    if (table.operation != operation) continue;
    for (const ErrnoMapping& mapping : table.mappings) {
      if (mapping.errnoValue != errnoValue) continue;
      if (mapping.number == kFileOrPath) return directoryExists ? 53 : 76;
      return mapping.number;
    }
    return table.otherwise;
  }
  return 5;
}

// How host refusals become error numbers, per kind of operation.
#include "services/system/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct Case {
  const char* name;
  HostOperation operation;
  int errnoValue;
  bool directoryExists;
  int expected;
};

const Case kCases[] = {
    {"OpenMissingFile", HostOperation::kOpen, ENOENT, true, 53},
    {"OpenMissingDirectory", HostOperation::kOpen, ENOENT, false, 76},
    {"OpenThroughAFile", HostOperation::kOpen, ENOTDIR, true, 76},
    {"OpenNoAccess", HostOperation::kOpen, EACCES, true, 75},
    {"OpenNotPermitted", HostOperation::kOpen, EPERM, true, 75},
    {"OpenDirectory", HostOperation::kOpen, EISDIR, true, 75},
    {"OpenDeviceFailure", HostOperation::kOpen, EIO, true, 57},
    {"OpenAnythingElse", HostOperation::kOpen, ELOOP, true, 53},
    {"RenameTargetExists", HostOperation::kRename, EEXIST, true, 58},
    {"RenameNoAccess", HostOperation::kRename, EACCES, true, 58},
    {"RenameNotPermitted", HostOperation::kRename, EPERM, true, 58},
    {"RenameReadOnlyFileSystem", HostOperation::kRename, EROFS, true, 70},
    {"RenameAcrossFileSystems", HostOperation::kRename, EXDEV, true, 74},
    {"RenameMissingFile", HostOperation::kRename, ENOENT, true, 53},
    {"RenameMissingDirectory", HostOperation::kRename, ENOENT, false, 76},
    {"RenameAnythingElse", HostOperation::kRename, EBUSY, true, 5},
    {"ReadDeviceFailure", HostOperation::kRead, EIO, true, 57},
    {"ReadAnythingElse", HostOperation::kRead, EBADF, true, 57},
};

TEST(HostErrors, MapsEachRefusalOfEachOperation) {
  for (const Case& c : kCases) {
    EXPECT_EQ(dosErrorFor(c.operation, c.errnoValue, c.directoryExists), c.expected) << c.name;
  }
}

}  // namespace

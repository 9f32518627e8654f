// How host refusals become error numbers, per kind of operation.
#include "services/system/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/dos_error_of.h"

namespace {

using enum ErrorNumber;

struct Case {
  const char* name;
  HostOperation operation;
  int errnoValue;
  bool directoryExists;
  ErrorNumber expected;
};

const Case kCases[] = {
    {"OpenMissingFile", HostOperation::kOpen, ENOENT, true, kFileNotFound},
    {"OpenMissingDirectory", HostOperation::kOpen, ENOENT, false, kPathNotFound},
    {"OpenThroughAFile", HostOperation::kOpen, ENOTDIR, true, kPathNotFound},
    {"OpenNoAccess", HostOperation::kOpen, EACCES, true, kPathFileAccessError},
    {"OpenNotPermitted", HostOperation::kOpen, EPERM, true, kPathFileAccessError},
    {"OpenDirectory", HostOperation::kOpen, EISDIR, true, kPathFileAccessError},
    {"OpenDeviceFailure", HostOperation::kOpen, EIO, true, kDeviceIoError},
    {"OpenAnythingElse", HostOperation::kOpen, ELOOP, true, kFileNotFound},
    {"RenameTargetExists", HostOperation::kRename, EEXIST, true, kFileAlreadyExists},
    {"RenameNoAccess", HostOperation::kRename, EACCES, true, kFileAlreadyExists},
    {"RenameNotPermitted", HostOperation::kRename, EPERM, true, kFileAlreadyExists},
    {"RenameReadOnlyFileSystem", HostOperation::kRename, EROFS, true, kPermissionDenied},
    {"RenameAcrossFileSystems", HostOperation::kRename, EXDEV, true, kRenameAcrossDisks},
    {"RenameMissingFile", HostOperation::kRename, ENOENT, true, kFileNotFound},
    {"RenameMissingDirectory", HostOperation::kRename, ENOENT, false, kPathNotFound},
    {"RenameAnythingElse", HostOperation::kRename, EBUSY, true, kIllegalFunctionCall},
    {"ReadDeviceFailure", HostOperation::kRead, EIO, true, kDeviceIoError},
    {"ReadAnythingElse", HostOperation::kRead, EBADF, true, kDeviceIoError},
    {"ReadHasNoPathRule", HostOperation::kRead, ENOENT, false, kDeviceIoError},
};

TEST(HostErrors, MapsEachRefusalOfEachOperation) {
  for (const Case& c : kCases) {
    EXPECT_EQ(dosErrorFor(c.operation, c.errnoValue, c.directoryExists), c.expected) << c.name;
  }
}

TEST(HostErrors, ARefusalCarriesTheHostsCauseBesideItsNumber) {
  const DosError open = hostRefusal(HostOperation::kOpen, EACCES, "/srv/planes.pck");
  EXPECT_EQ(open.number, kPathFileAccessError);
  EXPECT_EQ(open.hostErrno, EACCES);
  EXPECT_EQ(open.hostPath, "/srv/planes.pck");
  EXPECT_EQ(open.site, nullptr) << "the site is stamped on the way out of the service";

  const DosError rename = hostRefusal(HostOperation::kRename, ENOENT, "/srv/x/f16.pln", false);
  EXPECT_EQ(rename.number, kPathNotFound);
  EXPECT_EQ(rename.hostErrno, ENOENT);
}

}  // namespace

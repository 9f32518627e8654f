// How host refusals become error numbers, per kind of operation.
#include "services/system/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/dos_error_of.h"

namespace {

using enum ErrorNumber;

// Pins down how a failed host call turns into the error number the program reports. The same errno
// can mean different things to different operations, so each row pairs an operation with an errno
// and the number wanted, and one loop runs them all through dosErrorFor. A second test checks that
// hostRefusal reaches its number by the same rules and keeps the errno and the host path beside
// it.
struct Case {
  const char* name;
  HostOperation operation;
  // Handed over as an argument, so no row needs a real failing call. It is 0 where the host call
  // itself succeeded but what it found is refused, as when the opened listing file turns out to be
  // a pipe or a device.
  int errnoValue;
  // Tells a missing file from a missing directory, which the host reports alike as ENOENT. For
  // open, rename and link, true gives kFileNotFound and false gives kPathNotFound; a read ignores
  // it and stays kDeviceIoError.
  bool directoryExists;
  ErrorNumber expected;
};

// The operation decides as much as the errno does. EACCES is kPathFileAccessError for an open,
// kFileAlreadyExists for a rename, kIllegalFunctionCall for a start and kPathNotFound for entering
// a directory. EPERM even differs between a rename, kFileAlreadyExists, and the link that stands
// in for it, kIllegalFunctionCall. The AnythingElse rows fix what an errno without a rule of its
// own gives, and that differs too: kFileNotFound for an open, kDeviceIoError for a read or write.
const Case kCases[] = {
    {"OpenMissingFile", HostOperation::kOpen, ENOENT, true, kFileNotFound},
    {"OpenMissingDirectory", HostOperation::kOpen, ENOENT, false, kPathNotFound},
    {"OpenThroughAFile", HostOperation::kOpen, ENOTDIR, true, kPathNotFound},
    {"OpenNoAccess", HostOperation::kOpen, EACCES, true, kPathFileAccessError},
    {"OpenNotPermitted", HostOperation::kOpen, EPERM, true, kPathFileAccessError},
    {"OpenDirectory", HostOperation::kOpen, EISDIR, true, kPathFileAccessError},
    {"OpenDeviceFailure", HostOperation::kOpen, EIO, true, kDeviceIoError},
    {"OpenWithoutMemory", HostOperation::kOpen, ENOMEM, true, kOutOfMemory},
    {"OpenAnythingElse", HostOperation::kOpen, ELOOP, true, kFileNotFound},
    {"RenameTargetExists", HostOperation::kRename, EEXIST, true, kFileAlreadyExists},
    {"RenameNoAccess", HostOperation::kRename, EACCES, true, kFileAlreadyExists},
    {"RenameNotPermitted", HostOperation::kRename, EPERM, true, kFileAlreadyExists},
    {"RenameReadOnlyFileSystem", HostOperation::kRename, EROFS, true, kPermissionDenied},
    {"RenameAcrossFileSystems", HostOperation::kRename, EXDEV, true, kRenameAcrossDisks},
    {"RenameMissingFile", HostOperation::kRename, ENOENT, true, kFileNotFound},
    {"RenameMissingDirectory", HostOperation::kRename, ENOENT, false, kPathNotFound},
    {"RenameAnythingElse", HostOperation::kRename, EBUSY, true, kIllegalFunctionCall},
    // A device that fails, or a disk without room, is no refusal: the device failure's row.
    {"RenameDeviceFailure", HostOperation::kRename, EIO, true, kDeviceIoError},
    {"RenameDiskFull", HostOperation::kRename, ENOSPC, true, kDeviceIoError},
    {"RenameQuotaFull", HostOperation::kRename, EDQUOT, true, kDeviceIoError},
    {"ReadDeviceFailure", HostOperation::kRead, EIO, true, kDeviceIoError},
    {"ReadAnythingElse", HostOperation::kRead, EBADF, true, kDeviceIoError},
    {"ReadHasNoPathRule", HostOperation::kRead, ENOENT, false, kDeviceIoError},
    // Writing the listing: no room and the size limit are device failures, a write-protected
    // disk is "Permission denied", refused access is the refusal to open for lack of it.
    {"WriteDiskFull", HostOperation::kWrite, ENOSPC, true, kDeviceIoError},
    {"WriteQuotaFull", HostOperation::kWrite, EDQUOT, true, kDeviceIoError},
    {"WriteSizeLimit", HostOperation::kWrite, EFBIG, true, kDeviceIoError},
    {"WriteReadOnlyFileSystem", HostOperation::kWrite, EROFS, true, kPermissionDenied},
    {"WriteNoAccess", HostOperation::kWrite, EACCES, true, kPathFileAccessError},
    {"WriteOntoADirectory", HostOperation::kWrite, EISDIR, true, kPathFileAccessError},
    {"WriteThroughALinkRefused", HostOperation::kWrite, ELOOP, true, kPathFileAccessError},
    {"WriteSharedFileRefused", HostOperation::kWrite, EMLINK, true, kPathFileAccessError},
    {"WriteMissingDirectory", HostOperation::kWrite, ENOENT, true, kPathNotFound},
    {"WriteAnythingElse", HostOperation::kWrite, EMFILE, true, kDeviceIoError},
    // The hard link standing in for the no-replace rename.
    {"LinkTargetExists", HostOperation::kLink, EEXIST, true, kFileAlreadyExists},
    {"LinkNoAccess", HostOperation::kLink, EACCES, true, kFileAlreadyExists},
    {"LinkMissingFile", HostOperation::kLink, ENOENT, true, kFileNotFound},
    {"LinkMissingDirectory", HostOperation::kLink, ENOENT, false, kPathNotFound},
    {"LinkNoHardLinksOnTheFileSystem", HostOperation::kLink, EPERM, true, kIllegalFunctionCall},
    {"LinkDeviceFailure", HostOperation::kLink, EIO, true, kDeviceIoError},
    {"LinkDiskFull", HostOperation::kLink, ENOSPC, true, kDeviceIoError},
    {"StartWithoutMemory", HostOperation::kStart, ENOMEM, true, kOutOfMemory},
    {"StartMissingProgram", HostOperation::kStart, ENOENT, true, kIllegalFunctionCall},
    {"StartNoExecuteRight", HostOperation::kStart, EACCES, true, kIllegalFunctionCall},
    {"StartTooManyProcesses", HostOperation::kStart, EAGAIN, true, kIllegalFunctionCall},
    {"WorkingDirectoryRemoved", HostOperation::kWorkingDirectory, ENOENT, true, kPathNotFound},
    {"WorkingDirectoryUnreadable", HostOperation::kWorkingDirectory, EACCES, true,
     kPathNotFound},
    // A directory on the way of a DOS name that cannot be entered, for whatever reason.
    {"EnterMissingDirectory", HostOperation::kEnterDirectory, ENOENT, true, kPathNotFound},
    {"EnterAFile", HostOperation::kEnterDirectory, ENOTDIR, true, kPathNotFound},
    {"EnterWithoutTheRightToSearch", HostOperation::kEnterDirectory, EACCES, true,
     kPathNotFound},
    {"EnterThroughTooManyLinks", HostOperation::kEnterDirectory, ELOOP, true, kPathNotFound},
    {"EnterDeviceFailure", HostOperation::kEnterDirectory, EIO, true, kDeviceIoError},
    {"WorkingDirectoryDeviceFailure", HostOperation::kWorkingDirectory, EIO, true,
     kDeviceIoError},
    // The opened listing file looked at: anything but a regular file is refused alike.
    {"ExamineDeviceFailure", HostOperation::kExamine, EIO, true, kDeviceIoError},
    {"ExamineOverflow", HostOperation::kExamine, EOVERFLOW, true, kPathFileAccessError},
    {"ExamineADirectory", HostOperation::kExamine, EISDIR, true, kPathFileAccessError},
    {"ExamineAPipeOrADevice", HostOperation::kExamine, 0, true, kPathFileAccessError},
};

TEST(HostErrors, MapsEachRefusalOfEachOperation) {
  for (const Case& c : kCases) {
    // The row's name goes into the message, since the loop runs on after a mismatch and one run
    // can report several rows.
    EXPECT_EQ(dosErrorFor(c.operation, c.errnoValue, c.directoryExists), c.expected) << c.name;
  }
}

TEST(HostErrors, ARefusalCarriesTheHostsCauseBesideItsNumber) {
  const DosError open = hostRefusal(HostOperation::kOpen, EACCES, "/srv/planes.pck");
  EXPECT_EQ(open.number, kPathFileAccessError);
  // The number alone would lose the cause: EACCES, EPERM and EISDIR all become
  // kPathFileAccessError when opening.
  EXPECT_EQ(open.hostErrno, EACCES);
  EXPECT_EQ(open.hostPath, "/srv/planes.pck");
  EXPECT_EQ(open.site, nullptr) << "the site is stamped on the way out of the service";

  // The last argument says that the directory is missing, which turns ENOENT from kFileNotFound
  // into kPathNotFound. The open above leaves it to its default.
  const DosError rename = hostRefusal(HostOperation::kRename, ENOENT, "/srv/x/f16.pln", false);
  EXPECT_EQ(rename.number, kPathNotFound);
  // The errno is kept as the host gave it, although the directory flag changed the number.
  EXPECT_EQ(rename.hostErrno, ENOENT);
}

}  // namespace

// The error numbers by name and the report's message table: every named number, its value and
// its message, and any other number.
#include "services/dos/error_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enum ErrorNumber;

// One row ties an enum name to its number and message as literals, independent of the module. The
// first test checks each row by lookup, the second compares the numbers with the module's whole
// table.
struct Expected {
  ErrorNumber name;
  int number;
  std::string text;
};

// Every name of the enum, with the number and the message it stands for.
const std::vector<Expected> kExpected = {
    {kIllegalFunctionCall, 5, "Illegal function call"},
    {kOutOfMemory, 7, "Out of memory"},
    {kOutOfStringSpace, 14, "Out of string space"},
    {kDeviceTimeout, 24, "Device timeout"},
    {kDeviceFault, 25, "Device fault"},
    {kOutOfPaper, 27, "Out of paper"},
    {kBadFileNameOrNumber, 52, "Bad file name or number"},
    {kFileNotFound, 53, "File not found"},
    {kFileAlreadyOpen, 55, "File already open"},
    {kDeviceIoError, 57, "Device I/O error"},
    {kFileAlreadyExists, 58, "File already exists"},
    {kInputPastEndOfFile, 62, "Input past end of file"},
    {kBadFileName, 64, "Bad file name"},
    {kDeviceUnavailable, 68, "Device unavailable"},
    {kPermissionDenied, 70, "Permission denied"},
    {kDiskNotReady, 71, "Disk not ready"},
    {kDiskMediaError, 72, "Disk-media error"},
    {kRenameAcrossDisks, 74, "Rename across disks"},
    {kPathFileAccessError, 75, "Path/File access error"},
    {kPathNotFound, 76, "Path not found"},
};

// Renumbering a name or rewording a message fails here until the row is changed as well.
TEST(ErrorTable, EveryNamedNumberIsItsNumberAndShowsItsMessage) {
  for (const Expected& expected : kExpected) {
    EXPECT_EQ(numberOf(expected.name), expected.number) << expected.text;
    EXPECT_EQ(errorMessage(expected.number), expected.text) << "error " << expected.number;
  }
}

TEST(ErrorTable, HoldsExactlyTheNamedNumbersInRisingOrder) {
  std::vector<int> numbers;
  for (const ErrorMessage& entry : errorTable()) numbers.push_back(numberOf(entry.number));
  std::vector<int> wanted;
  for (const Expected& expected : kExpected) wanted.push_back(expected.number);
  // Compares the complete lists, so a missing, extra, repeated or misplaced entry fails. The rows
  // of kExpected must therefore stay in rising order themselves.
  EXPECT_EQ(numbers, wanted);
}

TEST(ErrorTable, AnyOtherNumberIsUnprintable) {
  // Covers values below the first number, gaps between named ones such as 6, 54 and 63, the number
  // just after the last, 76, and a negative one.
  for (int number : {0, 1, 6, 54, 63, 77, 255, -1, 32767}) {
    EXPECT_EQ(errorMessage(number), "Unprintable error") << "error " << number;
  }
}

}  // namespace

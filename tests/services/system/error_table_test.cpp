// The error report's message table: every number the program can show, and the rest.
#include "services/system/error_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the message table to a second copy of it, kExpected: each number must give its text, the
// table must list the same numbers in the same order, and numbers outside it must get the fallback
// text.
struct Expected {
  int number;
  std::string text;
};

// Keep the rows in rising order: the order test compares them with the table position by position.
const std::vector<Expected> kExpected = {
    {5, "Illegal function call"}, {7, "Out of memory"},
    {14, "Out of string space"},  {24, "Device timeout"},
    {25, "Device fault"},         {27, "Out of paper"},
    {52, "Bad file name or number"}, {53, "File not found"},
    {55, "File already open"},    {57, "Device I/O error"},
    {58, "File already exists"},  {62, "Input past end of file"},
    {64, "Bad file name"},        {68, "Device unavailable"},
    {70, "Permission denied"},    {71, "Disk not ready"},
    {72, "Disk-media error"},     {74, "Rename across disks"},
    {75, "Path/File access error"}, {76, "Path not found"},
};

TEST(ErrorTable, EveryNumberShowsItsMessage) {
  for (const Expected& expected : kExpected) {
    EXPECT_EQ(errorMessage(expected.number), expected.text) << "error " << expected.number;
  }
}

TEST(ErrorTable, HoldsExactlyTheseNumbersInRisingOrder) {
  std::vector<int> numbers;
  for (const ErrorMessage& entry : errorTable()) numbers.push_back(entry.number);
  std::vector<int> wanted;
  for (const Expected& expected : kExpected) wanted.push_back(expected.number);
  EXPECT_EQ(numbers, wanted);
}

TEST(ErrorTable, AnyOtherNumberIsUnprintable) {
  // 6, 54 and 63 fall in gaps between listed numbers, and 77 comes just after the last, so a
  // nearest-match lookup would fail here.
  for (int number : {0, 1, 6, 54, 63, 77, 255, -1, 32767}) {
    EXPECT_EQ(errorMessage(number), "Unprintable error") << "error " << number;
  }
}

}  // namespace

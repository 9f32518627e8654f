// The built-in dir's listing layout, from entries alone: no disk, no clock. What the program
// relies on is the file lines' first eight characters (the padded base name); the rest follows
// the DOS columns so that the file reads as a DOS listing.
#include "services/system/dir_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dos_lines.h"

namespace {

// Compares the text made by fileLine, dirListing and dosDirectoryName with literal DOS lines.
// fileLine formats one entry, dirListing puts such lines in order between a header and a summary,
// and dosDirectoryName turns a host path into the form a header shows. The columns are fixed, so a
// shift by one blank fails a case. The shared stamp is 5 March 2024, 14:07, which reads "3-05-24
// 2:07p" in the lines.
constexpr DosStamp kStamp = {2024, 3, 5, 14, 7};

// The base name is padded to 8, then come a blank, the extension padded to 3 and the size
// right-aligned in 9. Nine digits therefore touch the extension, and a tenth moves date and time
// right instead of being cut.
TEST(FileLine, NameExtensionAndSizeInTheirColumns) {
  struct Case {
    const char* name;
    ListedFile file;
    const char* line;
  };
  const Case cases[] = {
      {"UpperCased", {"f16.pln", 1234, kStamp}, "F16      PLN     1234   3-05-24   2:07p"},
      {"FullBase", {"Albatros.Pln", 5, kStamp}, "ALBATROS PLN        5   3-05-24   2:07p"},
      {"ShortExtension", {"a.p", 0, kStamp}, "A        P          0   3-05-24   2:07p"},
      {"NoExtension", {"README", 7, kStamp}, "README              7   3-05-24   2:07p"},
      {"NineDigitsFillTheColumn", {"JET.PLN", 123456789, kStamp},
       "JET      PLN123456789   3-05-24   2:07p"},
      {"TenDigitsPushTheRestRight", {"JET.PLN", 1234567890, kStamp},
       "JET      PLN1234567890   3-05-24   2:07p"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileLine(c.file), c.line) << c.name;
}

// Hour 0 is shown as 12a, 12 as 12p and 13 as 1p. The year keeps its last two digits, so 2000
// becomes 00.
TEST(FileLine, DateAndTimeColumnsInTwelveHourForm) {
  struct Case {
    const char* name;
    DosStamp stamp;
    const char* columns;  // the line from its 22nd character on
  };
  const Case cases[] = {
      {"Midnight", {1999, 12, 31, 0, 5}, "  12-31-99  12:05a"},
      {"MorningOneDigitMonth", {2001, 1, 2, 9, 0}, "   1-02-01   9:00a"},
      {"Noon", {2024, 7, 14, 12, 30}, "   7-14-24  12:30p"},
      {"LastMinute", {2024, 7, 14, 23, 59}, "   7-14-24  11:59p"},
      {"OneInTheAfternoon", {2024, 10, 1, 13, 1}, "  10-01-24   1:01p"},
      {"YearTwoThousand", {2000, 2, 29, 11, 59}, "   2-29-00  11:59a"},
  };
  for (const Case& c : cases) {
    // 21 is 8 + 1 + 3 + 9, the width up to the end of the size; it holds here because a size of 1
    // fits its column.
    EXPECT_EQ(fileLine({"A.PLN", 1, c.stamp}).substr(21), c.columns) << c.name;
  }
}

// The files go in unsorted. Order ignores letter case first, and the byte order of the names on
// disk settles twins; their sizes, 2 and 1, show which came first.
TEST(DirListing, HeaderFilesInNameOrderAndSummary) {
  const std::vector<ListedFile> files = {
      {"Jet.Pln", 123456789, kStamp}, {"cub.pln", 5, kStamp}, {"F16.PLN", 1234, kStamp},
      {"b.pln", 1, kStamp},           {"B.PLN", 2, kStamp},
  };
  EXPECT_EQ(linesOf(dirListing("C:\\PLANES", files, 123456)),
            (std::vector<std::string>{
                "",
                " Volume in drive C has no label",
                " Directory of  C:\\PLANES",
                "",
                "B        PLN        2   3-05-24   2:07p",  // case twins: "B.PLN" before "b.pln"
                "B        PLN        1   3-05-24   2:07p",
                "CUB      PLN        5   3-05-24   2:07p",
                "F16      PLN     1234   3-05-24   2:07p",
                "JET      PLN123456789   3-05-24   2:07p",
                "        5 File(s)    123456 bytes free",
            }));
  // Eleven digits are too wide for the bytes-free column and too large for 32 bits, and still come
  // out whole after one blank.
  EXPECT_EQ(linesOf(dirListing("C:\\", {{"X", 1, kStamp}}, 12345678901)).back(),
            "        1 File(s) 12345678901 bytes free");
}

// Without files the message takes the summary's place, so the 999 free bytes appear nowhere.
TEST(DirListing, NoFilesIsFileNotFoundInFiveLines) {
  EXPECT_EQ(linesOf(dirListing("C:\\NOWHERE\\*.PLN", {}, 999)),
            (std::vector<std::string>{"", " Volume in drive C has no label",
                                      " Directory of  C:\\NOWHERE\\*.PLN", "",
                                      "File not found"}));
}

// The two bytes of the UTF-8 letter become the single byte 82 of code page 437, whereas a byte
// that is no UTF-8 passes through unchanged.
TEST(DosDirectoryName, DriveCBackslashesAndUpperCase) {
  struct Case {
    const char* name;
    std::string host;
    std::string dos;
  };
  const Case cases[] = {
      {"Root", "/", "C:\\"},
      {"Nested", "/srv/planes", "C:\\SRV\\PLANES"},
      {"BlanksAndMixedCase", "/home/Me/my planes", "C:\\HOME\\ME\\MY PLANES"},
      {"Utf8InCodePage437", "/srv/caf\xc3\xa9", "C:\\SRV\\CAF\x82"},  // only ASCII upper-cased
      {"NotUtf8AsItStands", "/srv/\xff", "C:\\SRV\\\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(dosDirectoryName(c.host), c.dos) << c.name;
}

}  // namespace

// The layout of the built-in `dir`'s listing: directory entries in, DOS lines out. Pure: it
// reads no disk and no clock; which files are listed, and from where, is embedded_dir's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A moment in local time, as a file line shows it.
struct DosStamp {
  int year;    // e.g. 2024; the line shows its last two digits
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23; the line shows 12-hour time with "a" or "p"
  int minute;  // 0 to 59
};

// One file of a listing.
struct ListedFile {
  std::string name;  // its valid 8.3 name, as spelled on disk (ASCII, any letter case)
  uint64_t size;     // in bytes
  DosStamp modified;
};

// One file line in the columns of DOS: the base name in upper case padded to 8, a blank, the
// extension in upper case padded to 3, the size right-aligned in 9, two blanks, the date as
// "M-DD-YY" with the month right-aligned in 2, two blanks, the time as "H:MMa" or "H:MMp"
// with the hour (1 to 12) right-aligned in 2. "F16      PLN     1234   3-05-24   2:07p".
std::string fileLine(const ListedFile& file);

// fileLine and its CR LF appended to `out`, without building the line apart.
void appendFileLine(std::string& out, const ListedFile& file);

// The directory's name as DOS shows it: drive C, backslashes, ASCII letters in upper case, the
// rest in code page 437 (as it stands when it is not UTF-8): "/srv/planes" is "C:\SRV\PLANES".
std::string dosDirectoryName(const std::string& hostDirectory);

// The whole listing, each line ended by CR LF: an empty line, " Volume in drive C has no
// label", " Directory of  " and `directoryName`, an empty line; then one fileLine per file in
// name order (letter case ignored; names equal so in the order of the twin rule, standsBefore)
// and the summary "        N File(s) " with `freeBytes` right-aligned in 9 and " bytes free";
// or, when `files` is empty, "File not found" in place of the file lines and the summary.
std::string dirListing(std::string_view directoryName, const std::vector<ListedFile>& files,
                       uint64_t freeBytes);

// dirListing in parts, for a listing written as it goes: the four lines before the files;
// then, after the file lines (in dirListing's order), the end for `files` files listed.
std::string listingHeader(std::string_view directoryName);
std::string listingEnd(size_t files, uint64_t freeBytes);

// The listing's lines.
#include "services/system/dir_listing.h"

#include <algorithm>

#include "services/dos/code_page_437.h"
#include "services/system/dos_names.h"
#include "services/dos/control_codes.h"

namespace {

// Turns directory entries into the text of a DOS listing, appended to one growing string.
// dirListing puts down the header, orders the entries by upper-cased name, appends a line for each
// and closes with the summary; the header, line and end functions give the same text piece by
// piece when called in that order. Names and numbers go through padding helpers that widen but
// never cut, so the columns line up only for values that fit.
std::string padLeft(const std::string& text, size_t width, char fill = ' ') {
  return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

// `value` in decimal, right-aligned in `width` with `fill`.
void appendNumber(std::string& out, uint64_t value, size_t width, char fill = ' ') {
  // Twenty digits are enough for the largest uint64_t, 18446744073709551615. They are stored
  // lowest first and appended backwards, and the loop body runs once even for 0, which therefore
  // prints as "0".
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (count < width) out.append(width - count, fill);
  while (count > 0) out += digits[--count];
}

void appendUpperPadded(std::string& out, std::string_view text, size_t width) {
  for (const char c : text) out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

void appendFileLine(std::string& out, const ListedFile& file) {
  const BaseAndExtension name = splitExtension(file.name);
  const DosStamp& at = file.modified;
  appendUpperPadded(out, name.base, 8);
  out += ' ';
  appendUpperPadded(out, name.extension, 3);
  // A size above 999999999 takes more than nine columns and pushes the date and time to the right.
  appendNumber(out, file.size, 9);
  out += "  ";
  appendNumber(out, static_cast<uint64_t>(at.month), 2);
  out += '-';
  appendNumber(out, static_cast<uint64_t>(at.day), 2, '0');
  out += '-';
  appendNumber(out, static_cast<uint64_t>(at.year % 100), 2, '0');
  out += "  ";
  // Hours 0 and 12 both show as 12: hour 0 gives "12:07a", hour 14 gives " 2:07p".
  appendNumber(out, static_cast<uint64_t>(at.hour % 12 == 0 ? 12 : at.hour % 12), 2);
  out += ':';
  appendNumber(out, static_cast<uint64_t>(at.minute), 2, '0');
  out += at.hour < 12 ? 'a' : 'p';
  out += kNewLine;
}

std::string fileLine(const ListedFile& file) {
  std::string line;
  appendFileLine(line, file);
  line.resize(line.size() - kNewLine.size());
  return line;
}

std::string listingHeader(std::string_view directoryName) {
  std::string header;
  header += kNewLine;
  header += " Volume in drive C has no label";
  header += kNewLine;
  header += " Directory of  ";
  header += directoryName;
  header += kNewLine;
  header += kNewLine;
  return header;
}

std::string listingEnd(size_t files, uint64_t freeBytes) {
  if (files == 0) return "File not found" + std::string(kNewLine);
  return "        " + std::to_string(files) + " File(s) " + padLeft(std::to_string(freeBytes), 9) +
         " bytes free" + std::string(kNewLine);
}

std::string dosDirectoryName(const std::string& hostDirectory) {
  // Conversion comes before upper-casing, which changes ASCII letters only, so the code page's
  // other characters pass through as they are. The root "/" becomes "C:\".
  std::string dosForm = fromUtf8(hostDirectory).value_or(hostDirectory);
  std::replace(dosForm.begin(), dosForm.end(), '/', '\\');
  return "C:" + upperCased(dosForm);
}

std::string dirListing(std::string_view directoryName, const std::vector<ListedFile>& files,
                       uint64_t freeBytes) {
  std::string listing = listingHeader(directoryName);
  if (files.empty()) return listing + listingEnd(0, freeBytes);
  // Each name's key once, not at every comparison: a directory may hold many thousands.
  struct Sorted {
    std::string key;
    const ListedFile* file;
  };
  std::vector<Sorted> order;
  order.reserve(files.size());
  for (const ListedFile& file : files) order.push_back({upperCased(file.name), &file});
  std::sort(order.begin(), order.end(), [](const Sorted& a, const Sorted& b) {
    return a.key != b.key ? a.key < b.key : standsBefore(a.file->name, b.file->name);
  });
  for (const Sorted& sorted : order) appendFileLine(listing, *sorted.file);
  return listing + listingEnd(files.size(), freeBytes);
}

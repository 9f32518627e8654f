// The listing's lines.
#include "services/system/dir_listing.h"

#include <algorithm>

#include "services/console/code_page_437.h"
#include "services/system/dos_names.h"
#include "services/system/line_end.h"

namespace {

std::string padRight(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string padLeft(const std::string& text, size_t width, char fill = ' ') {
  return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

}  // namespace

std::string fileLine(const ListedFile& file) {
  const BaseAndExtension name = splitExtension(file.name);
  const DosStamp& at = file.modified;
  const int hour = at.hour % 12 == 0 ? 12 : at.hour % 12;
  const std::string date = padLeft(std::to_string(at.month), 2) + "-" +
                           padLeft(std::to_string(at.day), 2, '0') + "-" +
                           padLeft(std::to_string(at.year % 100), 2, '0');
  const std::string time = padLeft(std::to_string(hour), 2) + ":" +
                           padLeft(std::to_string(at.minute), 2, '0') + (at.hour < 12 ? "a" : "p");
  return padRight(upperCased(name.base), 8) + " " + padRight(upperCased(name.extension), 3) +
         padLeft(std::to_string(file.size), 9) + "  " + date + "  " + time;
}

std::string dosDirectoryName(const std::string& hostDirectory) {
  std::string dosForm = fromUtf8(hostDirectory).value_or(hostDirectory);
  std::replace(dosForm.begin(), dosForm.end(), '/', '\\');
  return "C:" + upperCased(dosForm);
}

std::string dirListing(std::string_view directoryName, const std::vector<ListedFile>& files,
                       uint64_t freeBytes) {
  std::string listing;
  auto line = [&listing](std::string_view text) {
    listing += text;
    listing += kNewLine;
  };
  line("");
  line(" Volume in drive C has no label");
  line(" Directory of  " + std::string(directoryName));
  line("");
  if (files.empty()) {
    line("File not found");
    return listing;
  }
  // Each name's key once, not at every comparison: a directory may hold many thousands.
  struct Sorted {
    std::string key;
    const ListedFile* file;
  };
  std::vector<Sorted> order;
  order.reserve(files.size());
  for (const ListedFile& file : files) order.push_back({upperCased(file.name), &file});
  std::sort(order.begin(), order.end(), [](const Sorted& a, const Sorted& b) {
    return a.key != b.key ? a.key < b.key : a.file->name < b.file->name;
  });
  for (const Sorted& sorted : order) line(fileLine(*sorted.file));
  line("        " + std::to_string(files.size()) + " File(s) " +
       padLeft(std::to_string(freeBytes), 9) + " bytes free");
  return listing;
}

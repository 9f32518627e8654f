// Figure 11: a 100 MB "planes.pck" of directory lines read to its end through the listing
// reader as the listing phase reads it (a line into the same string, then the end test),
// against plain read(2) calls of the reader's own buffer size over the same file, taken in
// pairs, run after run. The figure reads from the page cache, as the program reads a listing
// just written; the same pairs from the disk (the file's cached pages dropped first) and the
// reader returning a new string per line are in a note.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "bench/figure_table.h"
#include "bench/subjects.h"
#include "services/system/listing_file.h"

namespace {

constexpr size_t kFileBytes = 100u * 1000 * 1000;
constexpr int kPairs = 7;
constexpr size_t kReadSize = 64 * 1024;  // the listing reader's own buffer
// A file line of the directory listing: 39 characters and CR LF.
constexpr char kLine[] = "ALBATROS PLN        9   1-02-24  12:00p\r\n";

void writeListing(const std::string& path) {
  std::string block;
  while (block.size() < 1 << 20) block += kLine;
  std::ofstream out(path, std::ios::binary);
  for (size_t written = 0; written < kFileBytes; written += block.size()) out << block;
}

// Written back and dropped from the page cache, so that the next read comes from the disk.
void dropCachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void plainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(kReadSize);
  size_t total = 0;
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    total += static_cast<size_t>(got);
  }
  ::close(fd);
  benchmark::DoNotOptimize(total);
}

void readerIntoOneString(const std::string& path) {
  ListingFile listing(path);
  std::string line;
  do {
    listing.readLine(line);
    benchmark::DoNotOptimize(line.data());
  } while (!listing.atEnd());
}

void readerNewStringPerLine(const std::string& path) {
  ListingFile listing(path);
  do {
    const std::string line = listing.readLine();
    benchmark::DoNotOptimize(line.data());
  } while (!listing.atEnd());
}

double secondsOf(const std::function<void(const std::string&)>& read, const std::string& path,
                 bool fromDisk) {
  if (fromDisk) dropCachedPages(path);
  const auto start = Clock::now();
  read(path);
  return millisecondsBetween(start, Clock::now()) / 1e3;
}

// The median of kPairs ratios of plain read(2)'s time to `reader`'s.
Summary ratios(const std::function<void(const std::string&)>& reader, const std::string& path,
               bool fromDisk) {
  std::vector<double> ratios;
  for (int pair = 0; pair < kPairs; ++pair) {
    const double plain = secondsOf(plainRead, path, fromDisk);
    ratios.push_back(plain / secondsOf(reader, path, fromDisk));
  }
  return summarise(std::move(ratios));
}

std::string twoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void ListingReaderAgainstRead(benchmark::State& state) {
  for (auto _ : state) {
    const TemporaryDirectory directory;
    const std::string path = (directory.path() / "planes.pck").string();
    writeListing(path);
    plainRead(path);  // into the page cache

    const auto cached = Clock::now();
    plainRead(path);
    const double cachedRate = kFileBytes / (millisecondsBetween(cached, Clock::now()) / 1e3);
    recordFigure(11, kOwnProgram, {ratios(readerIntoOneString, path, false), std::nullopt});
    const Summary newStrings = ratios(readerNewStringPerLine, path, false);
    const Summary fromDisk = ratios(readerIntoOneString, path, true);
    recordNote("figure 11: read(2) from the page cache runs at " +
               std::to_string(static_cast<int>(cachedRate / 1e6)) +
               " MB/s; from the disk the listing reader's ratio is " +
               twoDecimals(fromDisk.median) + " [" + twoDecimals(fromDisk.low) + "-" +
               twoDecimals(fromDisk.high) + "]; with a new string for every line, " +
               twoDecimals(newStrings.median) + " from the page cache.");
  }
}

BENCHMARK(ListingReaderAgainstRead)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

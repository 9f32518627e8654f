// The listing reader over arbitrary bytes: every file reads, line by line the way the program
// reads "planes.pck", exactly as the DOS line rules say (checked against a plain model of the
// rules over the whole text at once), no line is ever longer than the bound, and a read past
// the end is always "Input past end of file".
//
// The first byte chooses the shape: bit 0 set repeats the rest until the file runs past the
// line bound (so that lines cross the reader's buffer refills and the bound itself); bit 1
// set tests for the end twice before each line (the test must consume nothing).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "services/system/listing_file.h"
#include "services/process/program_end.h"

namespace {

struct Reading {
  std::vector<std::string> lines;
  bool tooLong = false;  // a line ran past the bound: error 14
};

// The rules over the whole text: a Ctrl-Z ends the data; a line ends at a CR that does not
// follow a lone LF, and an LF right after that CR goes with it; NULs are dropped (and break a
// lone LF's hold on a CR behind them); a last line without CR counts as a line.
Reading modelReading(const std::string& file) {
  const std::string data = file.substr(0, file.find('\x1a'));
  Reading reading;
  size_t at = 0;
  while (at < data.size()) {
    std::string line;
    bool afterLoneLineFeed = false;
    bool ended = false;
    while (at < data.size() && !ended) {
      const char byte = data[at++];
      if (byte == '\0') {
        afterLoneLineFeed = false;
      } else if (byte == '\r' && !afterLoneLineFeed) {
        if (at < data.size() && data[at] == '\n') ++at;
        ended = true;
      } else if (line.size() == ListingFile::kLineBound) {
        reading.tooLong = true;
        return reading;
      } else {
        line += byte;
        afterLoneLineFeed = byte == '\n';
      }
    }
    reading.lines.push_back(std::move(line));
  }
  return reading;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "listing reader: %s\n", what);
  std::abort();
}

// One memory file for every run, named through /proc so that the reader opens it by path.
const std::string& memoryFilePath(int& fd) {
  static int file = ::memfd_create("planes.pck", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  if (file < 0) fail("no memory file");
  fd = file;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t shape = input.byte();
  std::string file = input.rest();
  if ((shape & 1) != 0 && !file.empty()) {
    const std::string unit = file;
    while (file.size() <= ListingFile::kLineBound) file += unit;
  }

  int fd = -1;
  const std::string& path = memoryFilePath(fd);
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
    fail("cannot write the memory file");
  }

  const Reading expected = modelReading(file);
  Reading read;
  ListingFile listing(path);
  // One string for every line, as the program reads: each line must replace the one before.
  std::string line;
  try {
    while (!listing.atEnd()) {
      if ((shape & 2) != 0 && listing.atEnd()) fail("the end test consumed a byte");
      listing.readLine(line);
      if (line.size() > ListingFile::kLineBound) fail("a line past the bound");
      read.lines.push_back(line);
    }
  } catch (const DosError& error) {
    if (error.number != ErrorNumber::kOutOfStringSpace) {
      fail("a read failed with an error other than 14");
    }
    read.tooLong = true;
  }
  if (read.tooLong != expected.tooLong) fail("error 14 where the rules give none, or none");
  if (read.lines != expected.lines) fail("the lines differ from the DOS line rules");
  if (!read.tooLong) {
    try {
      listing.readLine(line);
      fail("a read past the end succeeded");
    } catch (const DosError& error) {
      if (error.number != ErrorNumber::kInputPastEndOfFile) {
        fail("a read past the end is not error 62");
      }
    }
  }
  return 0;
}

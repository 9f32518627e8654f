// The listing file: opening it safely and reading its lines by the DOS rules.
#include "services/listing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/host_errors.h"
#include "services/program_end.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfData = 26;  // Ctrl-Z

}  // namespace

ListingFile::ListingFile(const std::string& hostPath) : path_(hostPath) {
  // O_NONBLOCK: a pipe in the file's place must be refused, not waited on for a writer.
  fd_ = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw DosError{dosErrorFor(HostOperation::kOpen, errno)};
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    // DOS refuses to open a directory as a file with "access denied".
    throw DosError{dosErrorFor(HostOperation::kOpen, EISDIR)};
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  buffer_.resize(kBufferSize);
}

ListingFile::~ListingFile() { ::close(fd_); }

bool ListingFile::isFile(const std::string& hostPath) const {
  struct stat info {};
  return hostPath == path_ || (::lstat(hostPath.c_str(), &info) == 0 &&
                               info.st_dev == device_ && info.st_ino == inode_);
}

int ListingFile::peek() {
  if (position_ == filled_ && !physicalEnd_) {
    ssize_t count;
    do {
      count = ::read(fd_, buffer_.data(), buffer_.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) throw DosError{dosErrorFor(HostOperation::kRead, errno)};
    position_ = 0;
    filled_ = static_cast<size_t>(count);
    physicalEnd_ = count == 0;
  }
  if (position_ == filled_) return -1;
  // A Ctrl-Z ends the data: it and whatever follows it are never read.
  if (buffer_[position_] == kEndOfData) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

bool ListingFile::atEnd() { return peek() < 0; }

std::string ListingFile::readLine() {
  if (atEnd()) throw DosError{62};
  std::string line;
  // True right after an LF that followed no CR: a CR then stays in the text too. These are
  // the rules DOS programs read text lines by; a file of LF-ended lines reads as one line.
  bool afterLoneLineFeed = false;
  for (int next = peek(); next >= 0; next = peek()) {
    const char byte = static_cast<char>(next);
    ++position_;
    if (byte == 0) {
      afterLoneLineFeed = false;  // dropped, but it stands between its neighbours
      continue;
    }
    if (byte == kCarriageReturn && !afterLoneLineFeed) {
      if (peek() == kLineFeed) ++position_;
      return line;
    }
    if (line.size() == kLineBound) throw DosError{14};
    line += byte;
    afterLoneLineFeed = byte == kLineFeed;
  }
  return line;
}

// The listing file: opening it safely and reading its lines by the DOS rules.
#include "services/system/listing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/dos/control_codes.h"
#include "services/process/program_end.h"
#include "services/system/host_errors.h"

namespace {

using control_code::kCarriageReturn;
using control_code::kLineFeed;
// A Ctrl-Z ends the data of a DOS text file.
constexpr char kEndOfData = control_code::kCtrlZ;

// The bytes the line rules act on; every other byte goes into the line as it stands.
bool isSpecial(char byte) {
  return byte == kCarriageReturn || byte == kLineFeed || byte == kEndOfData || byte == 0;
}

}  // namespace

ListingFile::ListingFile(const std::string& hostPath) : path_(hostPath) {
  // O_NONBLOCK: a pipe in the file's place must be refused, not waited on for a writer.
  fd_ = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw hostRefusal(HostOperation::kOpen, errno, hostPath);
  // Only a regular file is read as the listing; whatever else stands there, or cannot be looked
  // at, is refused by the table of HostOperation::kExamine.
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    throw hostRefusal(HostOperation::kExamine, error, hostPath);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd_);
    // The host refused nothing here. A directory is recorded as EISDIR, the host's own word for
    // it; a pipe or a device has no errno to record (0), and the path says what it was.
    const bool directory = S_ISDIR(info.st_mode);
    DosError refusal = hostRefusal(HostOperation::kExamine, directory ? EISDIR : 0, hostPath);
    if (!directory) refusal.cause = hostPath + " is no regular file (a pipe or a device)";
    throw refusal;
  }
  // Blocking again for its reads, now that it is known to be a regular file.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd_);
    throw hostRefusal(HostOperation::kOpen, error, hostPath);
  }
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

void ListingFile::fill() {
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data(), kBufferSize);
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw hostRefusal(HostOperation::kRead, errno, path_);
  position_ = 0;
  filled_ = static_cast<size_t>(count);
  physicalEnd_ = count == 0;
}

// Inline: it is asked several times for every line.
inline int ListingFile::peek() {
  if (position_ == filled_) {
    if (physicalEnd_) return -1;
    fill();
    if (filled_ == 0) return -1;
  }
  // A Ctrl-Z ends the data: it and whatever follows it are never read.
  if (buffer_[position_] == kEndOfData) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

bool ListingFile::atEnd() { return peek() < 0; }

DosError ListingFile::lineTooLong() const {
  return withCause(DosError{ErrorNumber::kOutOfStringSpace, 0, path_},
                   "line " + std::to_string(linesRead_) + " of " + path_ + " is longer than " +
                       std::to_string(kLineBound) + " characters, the most a line may hold");
}

inline size_t ListingFile::nextSpecial() const {
  size_t at = position_;
  while (at < filled_ && !isSpecial(buffer_[at])) ++at;
  return at;
}

void ListingFile::readLine(std::string& line) {
  if (atEnd()) {
    throw withCause(DosError{ErrorNumber::kInputPastEndOfFile, 0, path_},
                    linesRead_ == 0 ? path_ + " holds no line: the listing is empty"
                                    : "no line is left to read in " + path_);
  }
  ++linesRead_;
  line.clear();
  // True right after an LF that followed no CR: a CR then stays in the text too. These are
  // the rules DOS programs read text lines by; a file of LF-ended lines reads as one line.
  bool afterLoneLineFeed = false;
  while (peek() >= 0) {
    // The bytes up to the next one the rules act on go into the line as they stand.
    const size_t special = nextSpecial();
    if (special > position_) {
      const size_t run = special - position_;
      if (line.size() + run > kLineBound) throw lineTooLong();
      line.append(buffer_.data() + position_, run);
      position_ = special;
      afterLoneLineFeed = false;
      if (special == filled_) continue;  // the line goes on in the next block
    }
    const char byte = buffer_[position_];
    if (byte == kEndOfData) return;  // it and whatever follows it are never read
    ++position_;
    if (byte == 0) {
      afterLoneLineFeed = false;  // dropped, but it stands between its neighbours
      continue;
    }
    if (byte == kCarriageReturn && !afterLoneLineFeed) {
      if (peek() == kLineFeed) ++position_;
      return;
    }
    if (line.size() == kLineBound) throw lineTooLong();
    line += byte;
    afterLoneLineFeed = byte == kLineFeed;
  }
}

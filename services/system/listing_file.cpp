// The listing file: opening it safely and reading its lines by the DOS rules.
#include "services/system/listing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/system/host_errors.h"
#include "services/process/program_end.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfData = 26;  // Ctrl-Z

// The scan for the bytes the line rules act on looks at this many bytes at a time, and may
// look that far past the data (never past the buffer, which has that much to spare).
constexpr size_t kScanWidth = 16;

}  // namespace

ListingFile::ListingFile(const std::string& hostPath) : path_(hostPath) {
  // O_NONBLOCK: a pipe in the file's place must be refused, not waited on for a writer.
  fd_ = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw hostRefusal(HostOperation::kOpen, errno, hostPath);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    // DOS refuses to open a directory as a file with "access denied".
    throw hostRefusal(HostOperation::kOpen, EISDIR, hostPath);
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  buffer_.resize(kBufferSize + kScanWidth);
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

inline size_t ListingFile::nextSpecial() const {
  const char* const data = buffer_.data();
  size_t at = position_;
#if defined(__SSE2__)
  // Sixteen bytes compared at once: listing lines are a few dozen bytes long, and looking at
  // them one byte at a time was most of what reading a large listing cost.
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i endOfData = _mm_set1_epi8(kEndOfData);
  const __m128i nul = _mm_setzero_si128();
  for (; at < filled_; at += kScanWidth) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn),
                                  _mm_cmpeq_epi8(bytes, lineFeed)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, endOfData), _mm_cmpeq_epi8(bytes, nul)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) return std::min(at + static_cast<size_t>(__builtin_ctz(mask)), filled_);
  }
  return filled_;
#else
  while (at < filled_) {
    const char byte = data[at];
    if (byte == kCarriageReturn || byte == kLineFeed || byte == kEndOfData || byte == 0) break;
    ++at;
  }
  return at;
#endif
}

std::string ListingFile::readLine() {
  std::string line;
  readLine(line);
  return line;
}

void ListingFile::readLine(std::string& line) {
  if (atEnd()) throw DosError{ErrorNumber::kInputPastEndOfFile};
  // The usual line, ordinary bytes up to a CR within the buffer, is taken in one piece.
  const size_t end = nextSpecial();
  if (end < filled_ && buffer_[end] == kCarriageReturn && end - position_ <= kLineBound) {
    line.assign(buffer_.data() + position_, end - position_);
    position_ = end + 1;
    if (peek() == kLineFeed) ++position_;
    return;
  }
  line.clear();
  // True right after an LF that followed no CR: a CR then stays in the text too. These are
  // the rules DOS programs read text lines by; a file of LF-ended lines reads as one line.
  bool afterLoneLineFeed = false;
  while (peek() >= 0) {
    // The bytes up to the next one the rules act on go into the line as they stand.
    const size_t special = nextSpecial();
    if (special > position_) {
      const size_t run = special - position_;
      if (line.size() + run > kLineBound) throw DosError{ErrorNumber::kOutOfStringSpace};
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
    if (line.size() == kLineBound) throw DosError{ErrorNumber::kOutOfStringSpace};
    line += byte;
    afterLoneLineFeed = byte == kLineFeed;
  }
}

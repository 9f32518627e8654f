// File number 1: the listing file, read line by line by the DOS rules for text lines. It only
// reads: the file is never created or written, and the name is the caller's to resolve.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "services/dos/dos_error.h"

class ListingFile {
 public:
  // The longest line kept, in bytes; a longer line ends the run with kOutOfStringSpace ("Out of
  // string space"), so that memory stays bounded whatever the file holds. No listing line
  // comes near it.
  static constexpr size_t kLineBound = 64 * 1024;

  // Opens the host file `hostPath` for reading. Raises DosError kFileNotFound ("File not
  // found") when it is missing; kPathFileAccessError ("Path/File access error") when access is
  // refused or it is not a regular file (a directory, a pipe, a device: refused at once, never
  // waited on); kPathNotFound ("Path not found") when a directory on its path is not one; the
  // error of host_errors otherwise. The error carries `hostPath` and the errno (EISDIR for a
  // directory; none, 0, for a pipe or a device, which the host did not refuse).
  explicit ListingFile(const std::string& hostPath);
  ~ListingFile();
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  // The next line into `line`, which it replaces (its storage is kept, so that reading many
  // lines into one string allocates nothing per line): up to a CR, which is dropped together
  // with an LF right after it. An LF without a CR before it stays in the text, and so does a
  // CR right after such an LF; NUL bytes are dropped; a Ctrl-Z ends the data; a last line
  // without CR comes back as it is. Raises DosError kInputPastEndOfFile ("Input past end of
  // file") when nothing is left, kOutOfStringSpace ("Out of string space") past kLineBound,
  // kDeviceIoError ("Device I/O error") on a read failure; each with the file's path, the
  // first two with words for why (the listing empty, no line left, which line is too long).
  void readLine(std::string& line);
  // True when no further byte can be read: the physical end, or a Ctrl-Z next. Consumes
  // nothing.
  bool atEnd();

  // True when the host path `hostPath` names this open file itself (not following a link).
  bool isFile(const std::string& hostPath) const;

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  // The next byte without consuming it, or -1 at the end of the data.
  int peek();
  // Reads the next block into the buffer from its start; a read that gives nothing sets
  // physicalEnd_.
  void fill();
  // The first byte from position_ on, up to filled_, that the line rules act on (CR, LF, NUL,
  // Ctrl-Z); filled_ when there is none.
  size_t nextSpecial() const;
  // The failure for a line past kLineBound, naming the line and the file.
  DosError lineTooLong() const;

  int fd_ = -1;
  std::string path_;  // as opened: for isFile and for the context of a failure
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<char> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
  bool physicalEnd_ = false;
  size_t linesRead_ = 0;  // lines begun, for the words of a failure
};

// The files a listing leaves out: the few kept by name, and the words for why.
#include "services/system/left_out.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Inserts in byte order and then trims, so the list is one over kNamed only between the two steps.
// With A, B, C, D and F kept, a new E goes in before F, and F is dropped.
void LeftOutFiles::keep(LeftOutFile file) {
  // upper_bound places an equal name after the one already kept, so of two entries with the same
  // name the earlier stays first.
  const auto at = std::upper_bound(
      named_.begin(), named_.end(), file.name,
      [](const std::string& name, const LeftOutFile& kept) { return name < kept.name; });
  named_.insert(at, std::move(file));
  if (named_.size() > kNamed) named_.pop_back();
}

void LeftOutFiles::add(const LeftOutFiles& other) {
  for (const LeftOutFile& file : other.named_) {
    // The same test as in note(); back() is reached only once the list is full, so never on an
    // empty one.
    if (named_.size() < kNamed || file.name < named_.back().name) keep(file);
  }
  // Adds the whole count, not just the names kept: 12 files with 5 named add 12.
  count_ += other.count_;
}

// Gathers the parts before joining them, so that the prefix appears once however many faults there
// are. With no fault set the result is empty.
std::string notAShortNameReason(const ShortNameFaults& faults) {
  std::vector<std::string> what;
  if (faults.empty) what.emplace_back("an empty name");
  if (faults.baseTooLong) {
    what.push_back("too long (" + std::to_string(faults.baseCharacters) +
                   " characters before the dot, 8 at most)");
  }
  if (faults.extensionTooLong) {
    what.push_back("too long (" + std::to_string(faults.extensionCharacters) +
                   " characters after the dot, 3 at most)");
  }
  if (faults.blank) what.emplace_back("a blank");
  if (faults.leadingDot) what.emplace_back("a leading dot");
  if (faults.severalDots) what.emplace_back("several dots");
  if (faults.nothingAfterDot) what.emplace_back("nothing after its dot");
  if (faults.control) what.emplace_back("a control character");
  if (faults.forbidden) {
    what.push_back(std::string("a character a DOS name cannot hold ('") + *faults.forbidden +
                   "')");
  }
  std::string reason;
  for (const std::string& part : what) {
    reason += (reason.empty() ? "not a DOS 8.3 name: " : ", ") + part;
  }
  // Kept out of the joined parts: alone it stands without the 8.3 prefix, otherwise it follows ";
  // ".
  if (faults.outsideAscii) {
    reason += (reason.empty() ? "" : "; ") +
              std::string("a byte outside ASCII (a DOS name here holds only ASCII)");
  }
  return reason;
}

// Reads `followed` only when `error` is 0.
std::string notAPlainFileReason(int error, const struct stat& followed, bool link) {
  const std::string notPlain = "not a plain file: ";
  if (error == 0) {
    if (S_ISDIR(followed.st_mode)) return notPlain + "a directory";
    if (S_ISFIFO(followed.st_mode)) return notPlain + "a named pipe";
    if (S_ISSOCK(followed.st_mode)) return notPlain + "a socket";
    if (S_ISCHR(followed.st_mode) || S_ISBLK(followed.st_mode)) return notPlain + "a device";
    return notPlain + "of no kind a listing shows";
  }
  // The link cases must come before the plain ENOENT, or a dangling link would be reported as
  // gone.
  if (link && error == ENOENT) return notPlain + "a symbolic link that leads nowhere";
  if (link && error == ELOOP) return notPlain + "a symbolic link in a loop";
  if (error == ENOENT) return "gone before it could be listed";
  return "cannot be looked at: " + std::string(std::strerror(error));
}

std::string caseTwinReason(std::string_view chosen) {
  return "a case twin of " + std::string(chosen) + ", the file its DOS name stands for";
}

// The files a listing leaves out, as the summary after the run names them: how many, and the
// first few by name, each with why in words. Bounded: whatever a directory holds, a few names
// are kept and the rest only counted. Which files are left out is the built-in dir's.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/system/dos_names.h"

// One file a listing could not show.
struct LeftOutFile {
  std::string name;    // its name in its directory, as the host spells it
  std::string reason;  // why, in words: "not a DOS 8.3 name: a blank"
};

class LeftOutFiles {
 public:
  // The files named at most; those after them in byte order are only counted.
  static constexpr size_t kNamed = 5;

  // Counts the file `name` and, when it is among the first kNamed counted so far in byte order
  // of their names, keeps it with the words `reason()` gives, which is called only then.
  template <class Reason>
  void note(std::string_view name, Reason&& reason) {
    ++count_;
    if (named_.size() < kNamed || name < named_.back().name) {
      keep(LeftOutFile{std::string(name), reason()});
    }
  }
  // Every file `other` counted, counted here too, and the first kNamed of both kept.
  void add(const LeftOutFiles& other);

  size_t count() const { return count_; }
  // The first of them in byte order of their names, kNamed at most.
  const std::vector<LeftOutFile>& named() const { return named_; }

 private:
  void keep(LeftOutFile file);

  size_t count_ = 0;
  std::vector<LeftOutFile> named_;  // in byte order of the names
};

// The words for a name that is no valid 8.3 name, from its faults (any() true): "not a DOS
// 8.3 name: " and what makes it none ("too long (9 characters before the dot, 8 at most)", "a
// blank", "a leading dot", "several dots" ...), and for a byte from 128 up "a byte outside
// ASCII (a DOS name here holds only ASCII)", after a "; " when both are said.
std::string notAShortNameReason(const ShortNameFaults& faults);

// The words for an entry that is no plain file. `error` is the errno of looking at it through
// any link (0 when that worked, and `followed` says what it is); `link` says whether the entry
// itself is a symbolic link. "not a plain file: a directory", "... a symbolic link that leads
// nowhere", "cannot be looked at: " and the host's reason.
std::string notAPlainFileReason(int error, const struct stat& followed, bool link);

// The words for a case twin that its DOS name does not stand for: "a case twin of A.PLN, the
// file its DOS name stands for".
std::string caseTwinReason(std::string_view chosen);

// The pure rules of DOS file names: the checks, the full-path rule ("." and ".."), the split
// into base name and extension, comparing without regard to case, valid 8.3 names and
// wildcards. Nothing here touches the disk; host_files puts the names onto the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/error_table.h"

// Nothing when `name` may be handed to the file system; otherwise "Bad file name or number"
// (52) for an empty name and "Bad file name" (64) for a control character, a character from 127
// up, a wildcard, a doubled dot, more than 129 characters, the double quote or one of
// "+,:;<=>[]|" (a colon after a drive letter is fine). A component that is exactly "." or ".."
// is no doubled dot: it names a directory.
std::optional<ErrorNumber> dosNameError(std::string_view name);

// Why dosNameError refuses `name`, in words that name it (its bytes from 128 up read as code
// page 437): "the name PLANES+\CUB.PLN holds '+', which a DOS name cannot hold", "the name is
// empty". Empty when the name may be used.
std::string dosNameErrorCause(std::string_view name);

// A DOS name taken apart: the drive letter if any, whether it starts at the root, and the
// components between the separators "\" and "/" (empty ones dropped: "C:\\X\" is C:, X).
struct DosNameParts {
  std::optional<char> drive;
  bool fromRoot = false;
  std::vector<std::string> components;
};
DosNameParts splitDosName(std::string_view name);

// A full path: the current directory's components as the host spells them, then the
// components of the DOS name that are still to be matched on the host.
struct FullPath {
  std::vector<std::string> hostPrefix;
  std::vector<std::string> dosComponents;
};
// The full path of `name` seen from `currentDirectory` (host components, "/" left out): a
// name from the root ignores the current directory; "." stays, ".." goes up one. Nothing when
// ".." climbs above the root.
std::optional<FullPath> makeFullPath(std::string_view name,
                                     std::vector<std::string> currentDirectory);

// A name's base and extension, split at its last dot; `extension` is empty without a dot.
struct BaseAndExtension {
  std::string_view base;
  std::string_view extension;
};
BaseAndExtension splitExtension(std::string_view name);

// The name with the blanks at the end of its base name and of its extension dropped, and the
// dot dropped when no extension is left: "F16     .pln" is "F16.pln".
std::string withoutPadding(std::string_view name);

// ASCII letters in upper case; every other byte unchanged.
std::string upperCased(std::string_view text);

// True when `a` and `b` name the same file for DOS: letters compared without regard to case,
// blanks at the end of the base name and of the extension ignored.
bool sameDosName(std::string_view a, std::string_view b);

// True when `name` has blanks at the end of its base name or of its extension: the padding of
// a DOS name ("F16     .pln"), which a DOS name drops.
bool hasPadding(std::string_view name);

// True when the DOS name `dosName` stands for the host entry `hostEntry` (its name as DOS text):
// the same DOS name, and `hostEntry` has no padding of its own. Padding belongs to DOS names,
// so no DOS name stands for a host file such as "planes  .pck" or "planes.pck " (a host name
// with blanks matches only when they stand where the DOS name has them: "my planes").
bool designates(std::string_view dosName, std::string_view hostEntry);

// The case-twin rule, the one answer to which entry a DOS name stands for when the host holds
// several that it designates: its case twins (a.pln, A.pln, A.PLN; f16 and "F16." beside it),
// which differ only in the letter case and in a bare dot at the end. Every spelling of the name
// stands for the same one of them, wherever a name is resolved or listed: the first in byte
// order, which is the upper-case spelling when there is one (A.PLN, then A.pln, then a.pln).
// True when, of the twins `twin` and `other` (host spellings), the name stands for `twin`.
bool standsBefore(std::string_view twin, std::string_view other);

// True for a valid DOS 8.3 name: a base of 1 to 8 and an extension of 1 to 3 characters
// after one dot (or no dot and no extension), each a character a DOS name may hold (letters,
// digits and !#$%&'()-@^_`{}~; no blank, nothing from 127 up).
bool isShortName(std::string_view name);

// Why `name` is no valid 8.3 name: every fault isShortName finds in it, so that a listing can
// say why it leaves a file out. Lengths are counted in characters, a UTF-8 character as one.
struct ShortNameFaults {
  size_t baseCharacters = 0;       // before the dot (the last one, when there are several)
  size_t extensionCharacters = 0;  // after it
  bool empty = false;          // no name at all
  bool leadingDot = false;     // ".hidden.pln": the base is empty
  bool severalDots = false;    // "a.b.pln"
  bool baseTooLong = false;    // more than 8 characters before the only dot
  bool extensionTooLong = false;  // more than 3 after it
  bool nothingAfterDot = false;   // "a."
  bool blank = false;          // "my plane.pln", "beaver .pln"
  bool control = false;        // a control character or DEL
  std::optional<char> forbidden;  // the first printable ASCII character an 8.3 name may not
                                  // hold ("+", "[", "*" ...)
  bool outsideAscii = false;   // a byte from 128 up: on this host, part of a UTF-8 character

  // True when there is any fault: exactly when isShortName(name) is false.
  bool any() const;
};
ShortNameFaults shortNameFaults(std::string_view name);

// True when `pattern` is meant for the host name `name` whether or not that is a valid 8.3
// name: its text after its last dot is 3 characters at most, and the name fits the pattern as
// matchesDosPattern reads a name (the base cut to 8). So "Cessna172.pln", "my plane.pln" and
// ".hidden.pln" are names "*.pln" is meant for, and "a.plnx" or "a.pln." are not.
bool patternReaches(std::string_view pattern, std::string_view name);

// True when the 8.3 name `name` fits `pattern`: "?" stands for any one character (or none at
// the end of a field), "*" for the rest of its field; letters compared without regard to case.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

// The spelling a renamed file gets on this host: `oldEntry` is its name on disk, `newDosName`
// the new DOS name. A part (base, extension) that is the same DOS name as the old one keeps
// its spelling on disk; another takes the old part's letter case when that is all upper or
// all lower case, and stays as written otherwise. Padding is dropped. So f16.pln renamed to
// "F16     .fly" becomes f16.fly, and F16.PLN becomes F16.FLY.
std::string renamedSpelling(std::string_view oldEntry, std::string_view newDosName);

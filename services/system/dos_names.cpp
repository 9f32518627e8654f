// The pure rules of DOS file names.
#include "services/system/dos_names.h"

#include <algorithm>

#include "services/dos/code_page_437.h"

namespace {

// Checks, splits, compares and re-spells DOS names as plain text, keeping no state between calls.
// dosNameError judges a whole name as typed, and makeFullPath takes one apart through splitDosName
// and resolves its dots against a current directory. The comparing, matching and renaming
// functions expect a single component instead: they split it at its last dot and treat base and
// extension separately. splitExtension returns views into the caller's text, so that text must
// outlive them.
constexpr size_t kLongestName = 129;
constexpr std::string_view kForbidden = "\"+,:;<=>[]|";
// What an 8.3 name may hold besides letters and digits.
constexpr std::string_view kShortNamePunctuation = "!#$%&'()-@^_`{}~";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upperOf(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool hasDriveLetter(std::string_view name) {
  return name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':';
}

std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  // Runs one step past the end so that the last component is closed as if a separator followed.
  // The end test comes first, so path[i] is not read there. Two separators in a row leave start
  // equal to i, and the empty piece is dropped.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      if (i > start) components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

std::string_view trimEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return upperOf(x) == upperOf(y); });
}

bool isShortNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Compared as unsigned, because a plain char from 128 up may be negative and would slip under
  // the limit.
  if (byte >= 127) return false;
  return isAsciiLetter(c) || (c >= '0' && c <= '9') ||
         kShortNamePunctuation.find(c) != std::string_view::npos;
}

// The field of a file control block: the text padded with blanks to `width`, "*" turned into
// "?" up to the end of the field, anything longer cut off (as DOS does with patterns).
std::string fcbField(std::string_view text, size_t width) {
  std::string field;
  for (char c : text) {
    if (field.size() == width) break;
    if (c == '*') {
      field.resize(width, '?');
      break;
    }
    field += c;
  }
  field.resize(width, ' ');
  return field;
}

// Always eleven characters, base in the first eight and extension in the last three, so two forms
// can be compared position by position: "A.B" becomes "A", seven blanks, "B", two blanks.
std::string fcbForm(std::string_view name) {
  const BaseAndExtension parts = splitExtension(name);
  return fcbField(parts.base, 8) + fcbField(parts.extension, 3);
}

// `wanted` in the letter case of `model` when that is all upper or all lower case; as it is
// otherwise.
std::string inLetterCaseOf(std::string_view wanted, std::string_view model) {
  bool hasUpper = false;
  bool hasLower = false;
  for (char c : model) {
    hasUpper = hasUpper || (c >= 'A' && c <= 'Z');
    hasLower = hasLower || (c >= 'a' && c <= 'z');
  }
  std::string result(wanted);
  for (char& c : result) {
    // With mixed case or no letters at all in the model, neither line applies and the wanted
    // spelling stays. Digits do not count, so "f16" is a lower-case model.
    if (hasLower && !hasUpper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (hasUpper && !hasLower && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return result;
}

}  // namespace

std::optional<ErrorNumber> dosNameError(std::string_view name) {
  if (name.empty()) return ErrorNumber::kBadFileNameOrNumber;
  // The limit covers the whole name, drive letter and separators included.
  if (name.size() > kLongestName) return ErrorNumber::kBadFileName;
  const bool drive = hasDriveLetter(name);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127 || c == '*' || c == '?') return ErrorNumber::kBadFileName;
    // Must come before the forbidden characters, which include the colon. Only the one right after
    // the drive letter passes: "C:X" is accepted, "C:X:Y" fails at its second colon.
    if (c == ':' && drive && i == 1) continue;
    if (kForbidden.find(c) != std::string_view::npos) return ErrorNumber::kBadFileName;
  }
  // The drive is cut off first, so that "C:.." is seen as the component "..". A component such as
  // "..." or "A..B" is refused.
  for (std::string_view component : componentsOf(drive ? name.substr(2) : name)) {
    if (component == "." || component == "..") continue;
    if (component.find("..") != std::string_view::npos) return ErrorNumber::kBadFileName;
  }
  return std::nullopt;
}

std::string dosNameErrorCause(std::string_view name) {
  if (!dosNameError(name)) return {};
  if (name.empty()) return "the name is empty";
  const std::string named = "the name " + toUtf8(name) + " ";
  if (name.size() > kLongestName) {
    return named + "is " + std::to_string(name.size()) + " characters long; a DOS name holds " +
           std::to_string(kLongestName) + " at most";
  }
  const bool drive = hasDriveLetter(name);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return named + "holds a control character";
    if (byte >= 128) {
      return named + "holds a character outside ASCII, which a DOS name here cannot hold";
    }
    if (c == '*' || c == '?') return named + "holds the wildcard '" + c + "'";
    if (c == ':' && drive && i == 1) continue;
    if (kForbidden.find(c) != std::string_view::npos) {
      return named + "holds '" + c + "', which a DOS name cannot hold";
    }
  }
  return named + "holds \"..\" inside a name";
}

DosNameParts splitDosName(std::string_view name) {
  DosNameParts parts;
  if (hasDriveLetter(name)) {
    parts.drive = upperOf(name[0]);
    name.remove_prefix(2);
  }
  // Looked at after the drive is gone: "C:\X" starts at the root, "C:X" does not.
  parts.fromRoot = !name.empty() && isSeparator(name.front());
  for (std::string_view component : componentsOf(name)) parts.components.emplace_back(component);
  return parts;
}

std::optional<FullPath> makeFullPath(std::string_view name,
                                     std::vector<std::string> currentDirectory) {
  const DosNameParts parts = splitDosName(name);
  FullPath path;
  if (!parts.fromRoot) path.hostPrefix = std::move(currentDirectory);
  for (const std::string& component : parts.components) {
    if (component == ".") continue;
    if (component == "..") {
      // DOS refuses to climb above the root: the path does not exist.
      if (!path.dosComponents.empty()) {
        // Undoes the name's own components first and reaches into the current directory only when
        // none is left. From srv, planes the name "X\..\..\Y" drops X, then planes, and ends as
        // srv, Y. The prefix followed by the DOS components is thus the right path at every step.
        path.dosComponents.pop_back();
      } else if (!path.hostPrefix.empty()) {
        path.hostPrefix.pop_back();
      } else {
        return std::nullopt;
      }
      continue;
    }
    path.dosComponents.push_back(component);
  }
  return path;
}

BaseAndExtension splitExtension(std::string_view name) {
  // "A.B.C" splits into "A.B" and "C". A name ending in its only dot gives an empty extension,
  // just like a name without a dot.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string withoutPadding(std::string_view name) {
  const BaseAndExtension parts = splitExtension(name);
  std::string result(trimEnd(parts.base));
  const std::string_view extension = trimEnd(parts.extension);
  if (!extension.empty()) {
    result += '.';
    result += extension;
  }
  return result;
}

std::string upperCased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upperOf);
  return result;
}

bool sameDosName(std::string_view a, std::string_view b) {
  // DOS pads base names and extensions with blanks, so blanks at their ends mean nothing:
  // "F16     .pln" is F16.PLN.
  const BaseAndExtension left = splitExtension(a);
  const BaseAndExtension right = splitExtension(b);
  return equalIgnoringCase(trimEnd(left.base), trimEnd(right.base)) &&
         equalIgnoringCase(trimEnd(left.extension), trimEnd(right.extension));
}

bool hasPadding(std::string_view name) {
  const BaseAndExtension parts = splitExtension(name);
  return trimEnd(parts.base).size() != parts.base.size() ||
         trimEnd(parts.extension).size() != parts.extension.size();
}

bool designates(std::string_view dosName, std::string_view hostEntry) {
  // Only the host entry is tested for padding, so the order of the arguments matters: "F16
  // .pln" stands for the entry "f16.pln", but not the other way round.
  return !hasPadding(hostEntry) && sameDosName(dosName, hostEntry);
}

bool standsBefore(std::string_view twin, std::string_view other) {
  // Byte order puts an upper-case letter before its lower-case one ('A' is 65, 'a' 97) at the
  // first letter where two twins differ, and a name before itself with a bare dot.
  return twin < other;
}

bool isShortName(std::string_view name) {
  if (std::count(name.begin(), name.end(), '.') > 1) return false;
  // At most one dot is left here, so searching from the front finds the same one as
  // splitExtension. Without a dot, substr takes the whole name as the base.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  // Refuses "F16.", whose dot has nothing after it, although sameDosName takes it for F16.
  if (dot != std::string_view::npos && extension.empty()) return false;
  return std::all_of(base.begin(), base.end(), isShortNameCharacter) &&
         std::all_of(extension.begin(), extension.end(), isShortNameCharacter);
}

bool ShortNameFaults::any() const {
  return empty || leadingDot || severalDots || baseTooLong || extensionTooLong ||
         nothingAfterDot || blank || control || forbidden.has_value() || outsideAscii;
}

ShortNameFaults shortNameFaults(std::string_view name) {
  ShortNameFaults faults;
  faults.empty = name.empty();
  const size_t dots = static_cast<size_t>(std::count(name.begin(), name.end(), '.'));
  faults.severalDots = dots > 1;
  faults.leadingDot = !name.empty() && name.front() == '.';
  const size_t dot = name.rfind('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  // A character of UTF-8 is one lead byte and its continuation bytes (0x80 to 0xBF).
  const auto characters = [](std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  faults.baseCharacters = characters(base);
  faults.extensionCharacters = characters(extension);
  // With several dots there is no one base and extension whose lengths could be at fault.
  if (!faults.severalDots) {
    faults.baseTooLong = faults.baseCharacters > 8;
    faults.extensionTooLong = faults.extensionCharacters > 3;
    faults.nothingAfterDot = dot != std::string_view::npos && extension.empty() && !base.empty();
  }
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '.' || isShortNameCharacter(c)) continue;
    if (byte >= 128) {
      faults.outsideAscii = true;
    } else if (c == ' ') {
      faults.blank = true;
    } else if (byte < 32 || byte == 127) {
      faults.control = true;
    } else if (!faults.forbidden) {
      faults.forbidden = c;
    }
  }
  return faults;
}

bool patternReaches(std::string_view pattern, std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.size() - dot - 1 > 3) return false;
  return matchesDosPattern(pattern, name);
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
  const std::string wanted = fcbForm(pattern);
  const std::string candidate = fcbForm(name);
  for (size_t i = 0; i < wanted.size(); ++i) {
    // A "?" also matches the blank padding, so "F?.PLN" fits both F1.PLN and F.PLN. "*.*" becomes
    // eleven question marks and fits names without an extension too, while "*" alone leaves the
    // extension blank and fits only those.
    if (wanted[i] != '?' && upperOf(wanted[i]) != upperOf(candidate[i])) return false;
  }
  return true;
}

std::string renamedSpelling(std::string_view oldEntry, std::string_view newDosName) {
  const BaseAndExtension oldParts = splitExtension(oldEntry);
  // Kept in a variable because newParts holds views into it.
  const std::string newText = withoutPadding(newDosName);
  const BaseAndExtension newParts = splitExtension(newText);
  const std::string base = sameDosName(oldParts.base, newParts.base)
                               ? std::string(oldParts.base)
                               : inLetterCaseOf(newParts.base, oldParts.base);
  // An old name without an extension lends the case of its base: "readme" renamed to "NOTES.TXT"
  // becomes "notes.txt".
  const std::string_view extensionModel =
      oldParts.extension.empty() ? oldParts.base : oldParts.extension;
  // When both extensions are empty they count as the same, the result is empty, and no dot is
  // added below.
  const std::string extension = sameDosName(oldParts.extension, newParts.extension)
                                    ? std::string(oldParts.extension)
                                    : inLetterCaseOf(newParts.extension, extensionModel);
  return extension.empty() ? base : base + "." + extension;
}

// The built-in command interpreter and its DIR command: the command line, the pattern's
// directory and files, and the redirection target.
#include "services/system/embedded_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "services/dos/code_page_437.h"
#include "services/process/program_end.h"
#include "services/process/write_all.h"
#include "services/system/dir_listing.h"
#include "services/system/dos_names.h"
#include "services/system/host_errors.h"
#include "services/system/host_files.h"
#include "services/system/left_out.h"
#include "services/dos/control_codes.h"

namespace {

constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kCannotCreate = "File creation error";
// The built-in interpreter's own message for a listing that ran out of room, written into the
// listing as DOS does: its words, not an error number, so it has no place in the errno tables.
constexpr std::string_view kDiskFull = "Insufficient disk space";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A stat failure that says the name leads to no file (a dangling link, a loop of links, a file
// gone meanwhile): no file to list. Any other failure leaves a file whose size and time are
// not known.
bool pointsNowhere(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

// The DOS epoch, the stamp of a file whose time cannot be read: 1-01-80 12:00a.
constexpr DosStamp kDosEpoch{1980, 1, 1, 0, 0};

// The host directory a DIR pattern lists, held open, and the wildcard for its files; no
// directory when it cannot be had, and `found` says why.
struct DirTarget {
  std::optional<OpenDirectory> directory;
  std::string wildcard;
  ListedDirectory found;
};

// A directory held, or why there is none.
struct Held {
  std::optional<OpenDirectory> directory;
  ListedDirectory found;
};

// What the resolver's refusal of a directory says about it: missing (no entry of its name on
// the way, or the host's ENOENT), a file in its place, or one that may not be entered.
ListedDirectory refusedDirectory(const DosError& error, std::string_view dosDirectory) {
  using State = ListedDirectory::State;
  ListedDirectory found;
  found.state = error.hostErrno == 0 || error.hostErrno == ENOENT ? State::kMissing
                : error.hostErrno == ENOTDIR                      ? State::kNotADirectory
                                                                  : State::kUnreachable;
  found.error = error.hostErrno;
  // A way that climbs above the root comes to no host path: the DOS text says where.
  found.path = error.hostPath.empty() ? std::string(dosDirectory) : error.hostPath;
  return found;
}

// The directory `dosDirectory` names, reached by the resolver's way to every directory, so that
// the names listed are found again in the very directory they were read from.
Held heldDirectory(std::string_view dosDirectory) {
  try {
    Held held{openDosDirectory(dosDirectory), {}};
    held.found.path = held.directory->path();
    return held;
  } catch (const DosError& error) {
    return {std::nullopt, refusedDirectory(error, dosDirectory)};
  }
}

DirTarget dirTargetOf(std::string_view pattern) {
  const size_t separator = pattern.find_last_of("\\/");
  size_t leafStart = separator == std::string_view::npos ? 0 : separator + 1;
  if (leafStart == 0 && pattern.size() >= 2 && pattern[1] == ':') leafStart = 2;
  const std::string_view folder = pattern.substr(0, leafStart);
  std::string leaf(pattern.substr(leafStart));

  const bool wild = leaf.find_first_of("*?") != std::string::npos;
  if (!wild && !leaf.empty()) {
    // DIR of a directory's name lists that directory.
    if (Held named = heldDirectory(pattern); named.directory) {
      return {std::move(named.directory), "*.*", std::move(named.found)};
    }
  }
  if (leaf.empty()) leaf = "*.*";
  if (leaf.find('.') == std::string::npos) leaf += ".*";
  Held held = heldDirectory(folder);
  return {std::move(held.directory), leaf, std::move(held.found)};
}

DosStamp localStampOf(time_t moment) {
  tm local{};
  ::localtime_r(&moment, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

// The name a DOS name is known by among its case twins: "F16." is F16.
std::string_view twinKey(std::string_view hostName) {
  if (hostName.size() > 1 && hostName.find('.') == hostName.size() - 1) hostName.remove_suffix(1);
  return hostName;
}

// A matching name as the listing sorts it, in 14 bytes: its twin key (twinKey) in upper case,
// NUL-padded (a valid 8.3 name has 12 characters at most, none of them NUL, so byte order is
// the order of the letters ignoring case, a shorter name first); then which of its letters are
// lower case and whether a bare dot follows, enough to spell the entry again. Names with one
// key are case twins, and come in the order of the twin rule (standsBefore), so that the first
// of them is the one the DOS name stands for.
struct SortedName {
  static constexpr size_t kLongest = 12;
  char key[kLongest];
  uint16_t spelling;

  static SortedName of(std::string_view hostName) {
    const std::string_view twin = twinKey(hostName);
    SortedName name{};
    uint16_t lower = 0;
    for (size_t i = 0; i < twin.size(); ++i) {
      const char c = twin[i];
      const bool isLower = c >= 'a' && c <= 'z';
      name.key[i] = isLower ? char(c - 'a' + 'A') : c;
      if (isLower) lower = static_cast<uint16_t>(lower | (1u << (kLongest - 1 - i)));
    }
    name.spelling = static_cast<uint16_t>(lower << 1 | (twin.size() != hostName.size() ? 1 : 0));
    return name;
  }
  bool sameKey(const SortedName& other) const {
    return std::memcmp(key, other.key, kLongest) == 0;
  }
  bool operator<(const SortedName& other) const {
    const int order = std::memcmp(key, other.key, kLongest);
    if (order != 0) return order < 0;
    // Only case twins get here, seldom: their spellings are made again for the rule.
    return spelling != other.spelling && standsBefore(hostName(), other.hostName());
  }
  bool bareDot() const { return (spelling & 1) != 0; }
  // The entry's name as spelled on disk.
  std::string hostName() const {
    std::string name(key, ::strnlen(key, kLongest));
    for (size_t i = 0; i < name.size(); ++i) {
      if (spelling >> (kLongest - i) & 1) name[i] = char(name[i] - 'A' + 'a');
    }
    if (bareDot()) name += '.';
    return name;
  }
};

// The files a DIR pattern lists in one directory, found by one read of it: the names kept
// compactly in the listing's order, each file's size and time read (relative to the directory
// held open) only as its line is written. The files the pattern is meant for that it cannot
// list are counted, and the first few kept by name with why (LeftOutFiles).
class MatchingFiles {
 public:
  MatchingFiles(OpenDirectory directory, std::string_view wildcard)
      : directory_(std::move(directory)) {
    const DirectoryStream dir = directory_.entries();
    if (!dir) {
      readError_ = errno;
      return;
    }
    struct statvfs space {};
    if (::fstatvfs(::dirfd(dir.get()), &space) == 0) {
      freeBytes_ = uint64_t(space.f_bavail) * space.f_frsize;
    }
    // readdir's end and its failure look alike but for errno.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view hostName = entry->d_name;
      // A valid 8.3 name is ASCII without blanks, and so is each of its case twins. A name
      // that is no valid 8.3 name could not be reached through an 8-character listing name,
      // so DIR leaves it out; when the pattern is meant for it ("Cessna172.pln" for "*.pln"),
      // the summary says so. A valid name pays nothing for that.
      const std::string_view name = twinKey(hostName);
      if (!isShortName(name)) {
        if (patternReaches(wildcard, hostName)) {
          leftOutReading_.note(hostName,
                               [&] { return notAShortNameReason(shortNameFaults(hostName)); });
        }
        continue;
      }
      if (matchesDosPattern(wildcard, name)) names_.push_back(SortedName::of(hostName));
      errno = 0;
    }
    if (errno != 0) {
      readError_ = errno;
      names_.clear();
      return;
    }
    read_ = true;
    std::sort(names_.begin(), names_.end());
    // Each DOS name once, as the entry it stands for: of its case twins (a.pln, A.PLN) the
    // first by the twin rule, the resolver's choice, so that renaming a line renames the file
    // it shows. The twins after it are left out.
    auto kept = names_.begin();
    for (auto next = names_.begin(); next != names_.end(); ++next) {
      if (kept != names_.begin() && std::prev(kept)->sameKey(*next)) {
        const std::string chosen = std::prev(kept)->hostName();
        leftOutReading_.note(next->hostName(), [&] { return caseTwinReason(chosen); });
        continue;
      }
      *kept++ = *next;
    }
    names_.erase(kept, names_.end());
  }

  // False when the directory could not be read (it may be searched but not read, or reading
  // it failed), and then readError() says why.
  bool read() const { return read_; }
  int readError() const { return readError_; }
  // The files listed without their size and time, which could not be read.
  const LeftOutFiles& unstamped() const { return unstampedWriting_; }

  // The files left out: those of the directory's read, and those of the last write.
  LeftOutFiles leftOut() const {
    LeftOutFiles all = leftOutReading_;
    all.add(leftOutWriting_);
    return all;
  }

  // Hands `out` the file lines, a part at a time, and then the end; stops at the first part
  // `out` refuses (a nonzero errno), which it returns. May be called again (a listing written
  // in place after a whole file could not be): each call notes afresh what it leaves out.
  template <class Out>
  int write(Out&& out, std::string header) {
    std::string part = std::move(header);
    part.reserve(kPart + 128);
    size_t listed = 0;
    DosStampCache stamps;
    leftOutWriting_ = {};
    unstampedWriting_ = {};
    for (const SortedName& sorted : names_) {
      // A name whose chosen entry is no file (a directory), or a twin that is no valid 8.3
      // name ("F16." beside "f16"), is not listed: its line would stand for something DIR
      // does not show.
      if (sorted.bareDot()) continue;
      ListedFile file{sorted.hostName(), 0, {}};
      struct stat info {};
      const int statError = ::fstatat(directory_.fd(), file.name.c_str(), &info, 0) != 0 ? errno : 0;
      if (statError != 0 && !pointsNowhere(statError)) {
        // A file that is there but whose size and time cannot be read (a failing device, no
        // memory) is still a file: listed as of size 0 and the DOS epoch, and named.
        unstampedWriting_.note(file.name, [&] {
          return std::string("its size and time could not be read: ") + std::strerror(statError);
        });
        file.modified = kDosEpoch;
        if (appendLine(part, file, listed, out)) return lastError_;
        continue;
      }
      if (statError != 0) {
        const int error = statError;
        struct stat itself {};
        const bool link = ::fstatat(directory_.fd(), file.name.c_str(), &itself,
                                    AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(itself.st_mode);
        leftOutWriting_.note(file.name, [&] { return notAPlainFileReason(error, info, link); });
        continue;
      }
      if (!S_ISREG(info.st_mode)) {
        leftOutWriting_.note(file.name, [&] { return notAPlainFileReason(0, info, false); });
        continue;
      }
      file.size = static_cast<uint64_t>(info.st_size);
      file.modified = stamps.of(info.st_mtime);
      if (appendLine(part, file, listed, out)) return lastError_;
    }
    part += listingEnd(listed, listed == 0 ? 0 : freeBytes_);
    return out(std::string_view(part));
  }

 private:
  static constexpr size_t kPart = 64 * 1024;

  // Appends `file`'s line to `part`, counts it, and hands `out` the part once it is large;
  // true when `out` refused it (lastError_ says why).
  template <class Out>
  bool appendLine(std::string& part, const ListedFile& file, size_t& listed, Out& out) {
    appendFileLine(part, file);
    ++listed;
    if (part.size() < kPart) return false;
    lastError_ = out(std::string_view(part));
    part.clear();
    return lastError_ != 0;
  }

  // localStampOf, once for a run of files made in the same second rather than once per file.
  struct DosStampCache {
    std::optional<time_t> moment;
    DosStamp stamp{};
    const DosStamp& of(time_t at) {
      if (at != moment) {
        moment = at;
        stamp = localStampOf(at);
      }
      return stamp;
    }
  };

  OpenDirectory directory_;
  std::vector<SortedName> names_;
  uint64_t freeBytes_ = 0;
  bool read_ = false;
  int readError_ = 0;  // why the directory could not be read
  int lastError_ = 0;  // why the last part was refused
  LeftOutFiles unstampedWriting_;  // files listed without size and time, as the last write found
  LeftOutFiles leftOutReading_;  // names no 8.3 name, and case twins
  LeftOutFiles leftOutWriting_;  // entries that are no plain file, as the last write found them
};

bool noRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// Whether a target that could not be replaced whole may still be written in place: when no
// temporary file could be made or renamed beside it, or there was no room for a second copy.
bool writableInPlaceAfter(const WriteFailure& failure) {
  return failure.step != WriteFailure::Step::kWrite || noRoom(failure.error);
}

// Writes what `text` writes as the file `target` names: whole, or else in place.
EmbeddedOutcome writeRedirection(std::string_view target, const ContentWriter& text) {
  EmbeddedOutcome outcome;
  auto refused = [&](DosError error) {
    outcome.message = kCannotCreate;
    outcome.failure = std::move(error);
    return outcome;
  };
  if (target.empty()) {
    return refused(withCause(DosError{ErrorNumber::kBadFileNameOrNumber},
                             "the command names no file after its \">\""));
  }
  if (const std::optional<ErrorNumber> error = dosNameError(target)) {
    return refused(withCause(DosError{*error}, dosNameErrorCause(target)));
  }
  std::optional<OpenHostName> resolved;
  try {
    resolved.emplace(openDosName(target));
  } catch (const DosError& error) {
    return refused(error);
  }
  // Written relative to the directory held as it was resolved, as renames are made.
  const OpenDirectory& directory = resolved->directory;
  HostName& name = resolved->name;
  if (name.entry.empty()) {
    return refused(hostRefusal(HostOperation::kWrite, EISDIR, name.path()));
  }
  // A file the user may not write keeps its contents, as a shell's redirection leaves it: it is
  // not replaced through its directory behind its own protection. (A link is no such file: the
  // link itself is replaced, and what it points to stays as it was.)
  if (name.found) {
    struct stat info {};
    if (::fstatat(directory.fd(), name.entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) &&
        ::faccessat(directory.fd(), name.entry.c_str(), W_OK, AT_EACCESS) != 0) {
      return refused(hostRefusal(HostOperation::kWrite, errno, name.path()));
    }
  }
  std::optional<WriteFailure> failure =
      replaceFileWhole(directory, name.entry, text, &outcome.leftBehind);
  if (failure && name.found && writableInPlaceAfter(*failure)) {
    const std::optional<WriteFailure> inPlace = overwriteFileInPlace(directory, name.entry, text);
    // A target gone meanwhile keeps the first cause.
    if (!inPlace || inPlace->error != ENOENT) failure = inPlace;
  }
  if (!failure) {
    name.found = true;
    outcome.written = std::move(name);
    return outcome;
  }
  // A file past the size limit set for the program cannot grow, as on a full disk.
  const int error = failure->error;
  const bool full = failure->step == WriteFailure::Step::kWrite && (noRoom(error) || error == EFBIG);
  refused(hostRefusal(HostOperation::kWrite, error, name.path()));
  if (full) outcome.message = kDiskFull;
  return outcome;
}

}  // namespace

ParsedCommand parseCommandLine(std::string_view commandLine) {
  ParsedCommand command;
  std::string_view rest = trimmed(commandLine);
  size_t wordEnd = 0;
  while (wordEnd < rest.size() && !isBlank(rest[wordEnd]) && rest[wordEnd] != '>') ++wordEnd;
  command.word = rest.substr(0, wordEnd);
  rest.remove_prefix(wordEnd);
  const size_t redirection = rest.rfind('>');
  command.redirected = redirection != std::string_view::npos;
  if (command.redirected) {
    command.target = trimmed(rest.substr(redirection + 1));
    rest = rest.substr(0, redirection);
  }
  // Blanks inside the pattern stay: a host directory may hold them.
  command.pattern = trimmed(rest);
  return command;
}

// What `pattern` lists: its directory's name as DOS shows it, and the files it matches there
// (none when the directory does not exist).
struct PatternListing {
  std::string header;
  std::optional<MatchingFiles> files;
  ListedDirectory found;
  // Why a directory that is there could not be entered or read: a listing of it would say
  // "File not found" as of an empty one, so there is none.
  std::optional<DosError> unreadable;

  explicit PatternListing(std::string_view pattern) {
    DirTarget dir = dirTargetOf(pattern);
    found = std::move(dir.found);
    found.builtIn = true;
    if (!dir.directory) {
      header = listingHeader(upperCased(pattern));
      if (found.state == ListedDirectory::State::kUnreachable) {
        unreadable = hostRefusal(HostOperation::kOpen, found.error, found.path);
      }
      return;
    }
    header = listingHeader(dosDirectoryName(dir.directory->path()));
    files.emplace(std::move(*dir.directory), dir.wildcard);
    if (!files->read()) {
      found.state = ListedDirectory::State::kUnreachable;
      unreadable = hostRefusal(HostOperation::kOpen, files->readError(), found.path);
    }
  }
  template <class Out>
  int write(Out&& out) {
    if (files) return files->write(out, header);
    return out(std::string_view(header + listingEnd(0, 0)));
  }
  // The directory as found, with what the last write left out.
  ListedDirectory directory() const {
    ListedDirectory listed = found;
    if (files) {
      listed.leftOut = files->leftOut();
      listed.unstamped = files->unstamped();
    }
    return listed;
  }
};

std::string directoryListing(std::string_view pattern) {
  std::string listing;
  PatternListing(pattern).write([&](std::string_view part) {
    listing += part;
    return 0;
  });
  return listing;
}

std::optional<ListedDirectory> directoryNamedBy(std::string_view commandLine) {
  const ParsedCommand command = parseCommandLine(commandLine);
  if (upperCased(command.word) != "DIR") return std::nullopt;
  return dirTargetOf(command.pattern).found;
}

EmbeddedOutcome runEmbeddedCommand(std::string_view commandLine, const TerminalOutput& show) {
  const ParsedCommand command = parseCommandLine(commandLine);
  if (command.word.empty()) return {};
  if (upperCased(command.word) != "DIR") {
    show(std::string(kBadCommand) + std::string(kNewLine));
    return {std::nullopt, std::string(kBadCommand), std::nullopt, std::nullopt};
  }
  if (!command.redirected) {
    show(directoryListing(command.pattern));
    return {};
  }
  // The directory is read once; the listing goes to its file as it is made, never whole in
  // memory (each file's size and time are read as its line is written).
  PatternListing listing(command.pattern);
  if (listing.unreadable) {
    // The old listing stays as it was, and is not read: the run ends in the report.
    EmbeddedOutcome outcome;
    outcome.failure = listing.unreadable;
    outcome.listed = listing.directory();
    return outcome;
  }
  EmbeddedOutcome outcome = writeRedirection(command.target, [&](int fd) {
    return listing.write([fd](std::string_view part) { return writeAll(fd, part); });
  });
  if (!outcome.message.empty()) show(outcome.message + std::string(kNewLine));
  outcome.listed = listing.directory();
  return outcome;
}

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
#include <ctime>
#include <optional>
#include <vector>

#include "services/console/code_page_437.h"
#include "services/process/program_end.h"
#include "services/system/dir_listing.h"
#include "services/system/dos_names.h"
#include "services/system/host_errors.h"
#include "services/system/host_files.h"
#include "services/system/line_end.h"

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

// The host directory a DIR pattern lists and the wildcard for its files, or no directory
// when it does not exist.
struct DirTarget {
  std::optional<std::string> directory;
  std::string wildcard;
};

std::optional<std::string> hostDirectory(std::string_view dosDirectory) {
  try {
    const HostName name = resolveDosName(std::string(dosDirectory) + ".");
    if (name.found && isHostDirectory(name.path())) return name.path();
  } catch (const DosError&) {
  }
  return std::nullopt;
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
    if (std::optional<std::string> directory = hostDirectory(std::string(pattern) + "\\")) {
      return {directory, "*.*"};
    }
  }
  if (leaf.empty()) leaf = "*.*";
  if (leaf.find('.') == std::string::npos) leaf += ".*";
  return {hostDirectory(folder), leaf};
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

// Negative, zero or positive as `a` comes before, with or after `b` with ASCII letters
// compared in upper case.
int compareIgnoringCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const char x = upper(a[i]);
    const char y = upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::vector<ListedFile> matchingFiles(const std::string& directory, std::string_view wildcard) {
  std::vector<ListedFile> files;
  const DirectoryStream dir(::opendir(directory.c_str()));
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view hostName = entry->d_name;
    // A valid 8.3 name is ASCII without blanks, and so is each of its case twins. A name that
    // is no valid 8.3 name could not be reached through an 8-character listing name, so DIR
    // leaves it out.
    const std::string_view name = twinKey(hostName);
    if (!isShortName(name) || !matchesDosPattern(wildcard, name)) continue;
    files.push_back({std::string(hostName), 0, {}});
  }
  // Each DOS name once, as the entry it stands for: of its case twins (a.pln, A.PLN) the first
  // in name order, the resolver's choice, so that renaming a line renames the file it shows.
  // In the listing's own order, which its layout then finds already made.
  std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
    const int order = compareIgnoringCase(twinKey(a.name), twinKey(b.name));
    return order != 0 ? order < 0 : a.name < b.name;
  });
  files.erase(std::unique(files.begin(), files.end(),
                          [](const ListedFile& a, const ListedFile& b) {
                            return compareIgnoringCase(twinKey(a.name), twinKey(b.name)) == 0;
                          }),
              files.end());
  // A name whose chosen entry is no file (a directory), or a twin that is no valid 8.3 name
  // ("F16." beside "f16"), is not listed: its line would stand for something DIR does not show.
  std::erase_if(files, [&](ListedFile& file) {
    struct stat info {};
    if (!isShortName(file.name) ||
        ::stat(joinHostPath(directory, file.name).c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
      return true;
    }
    file.size = static_cast<uint64_t>(info.st_size);
    file.modified = localStampOf(info.st_mtime);
    return false;
  });
  return files;
}

uint64_t freeBytes(const std::string& directory) {
  struct statvfs info {};
  if (::statvfs(directory.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

bool noRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// Whether a target that could not be replaced whole may still be written in place: when no
// temporary file could be made or renamed beside it, or there was no room for a second copy.
bool writableInPlaceAfter(const WriteFailure& failure) {
  return failure.step != WriteFailure::Step::kWrite || noRoom(failure.error);
}

// Writes `text` as the file `target` names: whole, or else in place.
EmbeddedOutcome writeRedirection(std::string_view target, std::string_view text) {
  EmbeddedOutcome outcome;
  auto refused = [&](DosError error) {
    outcome.message = kCannotCreate;
    outcome.failure = std::move(error);
    return outcome;
  };
  if (target.empty()) return refused(DosError{ErrorNumber::kBadFileNameOrNumber});
  if (const std::optional<ErrorNumber> error = dosNameError(target)) return refused(DosError{*error});
  HostName name;
  try {
    name = resolveDosName(target);
  } catch (const DosError& error) {
    return refused(error);
  }
  if (name.entry.empty()) {
    return refused(hostRefusal(HostOperation::kWrite, EISDIR, name.path()));
  }
  // A file the user may not write keeps its contents, as a shell's redirection leaves it: it is
  // not replaced through its directory behind its own protection. (A link is no such file: the
  // link itself is replaced, and what it points to stays as it was.)
  if (name.found) {
    const std::string path = name.path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return refused(hostRefusal(HostOperation::kWrite, errno, path));
    }
  }
  std::optional<WriteFailure> failure = replaceFileWhole(name.directory, name.entry, text);
  if (failure && name.found && writableInPlaceAfter(*failure)) {
    const std::optional<WriteFailure> inPlace =
        overwriteFileInPlace(name.directory, name.entry, text);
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

std::string directoryListing(std::string_view pattern) {
  const DirTarget dir = dirTargetOf(pattern);
  if (!dir.directory) return dirListing(upperCased(pattern), {}, 0);
  const std::vector<ListedFile> files = matchingFiles(*dir.directory, dir.wildcard);
  return dirListing(dosDirectoryName(*dir.directory), files,
                    files.empty() ? 0 : freeBytes(*dir.directory));
}

EmbeddedOutcome runEmbeddedCommand(std::string_view commandLine, const TerminalOutput& show) {
  const ParsedCommand command = parseCommandLine(commandLine);
  if (command.word.empty()) return {};
  if (upperCased(command.word) != "DIR") {
    show(std::string(kBadCommand) + std::string(kNewLine));
    return {std::nullopt, std::string(kBadCommand), std::nullopt};
  }
  const std::string listing = directoryListing(command.pattern);
  if (!command.redirected) {
    show(listing);
    return {};
  }
  EmbeddedOutcome outcome = writeRedirection(command.target, listing);
  if (!outcome.message.empty()) show(outcome.message + std::string(kNewLine));
  return outcome;
}

// The built-in command interpreter and its DIR command: the command line, the pattern's
// directory and files, and the redirection target.
#include "services/system/embedded_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "services/console/code_page_437.h"
#include "services/process/program_end.h"
#include "services/system/dir_listing.h"
#include "services/system/dos_names.h"
#include "services/system/host_files.h"

namespace {

constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kCannotCreate = "File creation error";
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

std::vector<ListedFile> matchingFiles(const std::string& directory, std::string_view wildcard) {
  std::vector<ListedFile> files;
  const DirectoryStream dir(::opendir(directory.c_str()));
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view hostName = entry->d_name;
    const std::optional<std::string> text = fromUtf8(hostName);
    // A name that is no valid 8.3 name could not be reached through an 8-character listing
    // name, so DIR leaves it out.
    if (!text || !isShortName(*text) || !matchesDosPattern(wildcard, *text)) continue;
    struct stat info {};
    if (::stat(joinHostPath(directory, hostName).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    files.push_back({*text, static_cast<uint64_t>(info.st_size), localStampOf(info.st_mtime)});
  }
  return files;
}

uint64_t freeBytes(const std::string& directory) {
  struct statvfs info {};
  if (::statvfs(directory.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// Writes `text` as the file `target` names. The message for the terminal when that fails, or
// nothing.
std::optional<std::string_view> writeRedirection(std::string_view target, std::string_view text) {
  if (target.empty() || dosNameError(target)) return kCannotCreate;
  HostName name;
  try {
    name = resolveDosName(target);
  } catch (const DosError&) {
    return kCannotCreate;
  }
  if (name.entry.empty()) return kCannotCreate;
  const std::optional<WriteFailure> failure = replaceFileWhole(name.directory, name.entry, text);
  if (!failure) return std::nullopt;
  // A file past the size limit set for the program cannot grow, as on a full disk.
  const int error = failure->error;
  const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  return failure->step == WriteFailure::Step::kWrite && full ? kDiskFull : kCannotCreate;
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

void runEmbeddedCommand(std::string_view commandLine, const TerminalOutput& show) {
  const ParsedCommand command = parseCommandLine(commandLine);
  if (command.word.empty()) return;
  if (upperCased(command.word) != "DIR") {
    show(std::string(kBadCommand) + std::string(kNewLine));
    return;
  }
  const std::string listing = directoryListing(command.pattern);
  if (!command.redirected) {
    show(listing);
    return;
  }
  if (std::optional<std::string_view> failure = writeRedirection(command.target, listing)) {
    show(std::string(*failure) + std::string(kNewLine));
  }
}

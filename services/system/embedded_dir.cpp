// The built-in command interpreter and its DIR command.
#include "services/system/embedded_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "services/console/code_page_437.h"
#include "services/system/dos_names.h"
#include "services/system/host_files.h"
#include "services/process/program_end.h"
#include "services/process/write_all.h"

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

std::string padRight(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string padLeft(const std::string& text, size_t width, char fill = ' ') {
  return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct ListedFile {
  std::string sortKey;  // the name as DIR shows it
  std::string hostName;
  std::string text;  // the name in code page 437
  off_t size;
  time_t modified;
};

// One file line in the columns of DOS: name, extension, size, date and time.
std::string fileLine(const ListedFile& file) {
  const BaseAndExtension name = splitExtension(file.text);
  tm local{};
  ::localtime_r(&file.modified, &local);
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  const std::string date = padLeft(std::to_string(local.tm_mon + 1), 2) + "-" +
                           padLeft(std::to_string(local.tm_mday), 2, '0') + "-" +
                           padLeft(std::to_string(local.tm_year % 100), 2, '0');
  const std::string time = padLeft(std::to_string(hour), 2) + ":" +
                           padLeft(std::to_string(local.tm_min), 2, '0') +
                           (local.tm_hour < 12 ? "a" : "p");
  return padRight(upperCased(name.base), 8) + " " + padRight(upperCased(name.extension), 3) +
         padLeft(std::to_string(file.size), 9) + "  " + date + "  " + time;
}

// The directory as DOS shows it: drive C, backslashes, upper case.
std::string dosDirectoryName(const std::string& hostDirectory) {
  std::string dosForm = fromUtf8(hostDirectory).value_or(hostDirectory);
  std::replace(dosForm.begin(), dosForm.end(), '/', '\\');
  return "C:" + upperCased(dosForm);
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

std::vector<ListedFile> matchingFiles(const std::string& directory, std::string_view wildcard) {
  std::vector<ListedFile> files;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string hostName = entry->d_name;
    const std::optional<std::string> text = fromUtf8(hostName);
    // A name that is no valid 8.3 name could not be reached through an 8-character listing
    // name, so DIR leaves it out.
    if (!text || !isShortName(*text) || !matchesDosPattern(wildcard, *text)) continue;
    struct stat info {};
    const std::string path = directory == "/" ? "/" + hostName : directory + "/" + hostName;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back({upperCased(*text), hostName, *text, info.st_size, info.st_mtime});
  }
  std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
    return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.hostName < b.hostName;
  });
  return files;
}

unsigned long long freeBytes(const std::string& directory) {
  struct statvfs info {};
  if (::statvfs(directory.c_str(), &info) != 0) return 0;
  return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

// Writes `text` as the file `target` names: into a fresh temporary file beside it, then
// renamed over it. The message for the terminal when that fails, or nothing.
std::optional<std::string_view> writeRedirection(std::string_view target, std::string_view text) {
  if (target.empty() || dosNameError(target)) return kCannotCreate;
  HostName name;
  try {
    name = resolveDosName(target);
  } catch (const DosError&) {
    return kCannotCreate;
  }
  if (name.entry.empty()) return kCannotCreate;

  // Held back from the temporary file's creation to the rename, so that a kill leaves no
  // temporary file behind.
  const SignalsHeldBack held;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = name.directory + (name.directory == "/" ? "" : "/") + ".quortaxe-" +
                std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return kCannotCreate;

  const int writeError = writeAll(fd, text);
  const bool written = writeError == 0;
  const bool closed = ::close(fd) == 0;
  const int closeError = closed ? 0 : errno;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    const int error = written ? closeError : writeError;
    // A file past the size limit set for the program cannot grow, as on a full disk.
    return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? kDiskFull : kCannotCreate;
  }
  // rename(2) replaces the name itself: a symbolic link planted there is replaced, and the
  // file it points to stays as it was.
  if (::rename(temporary.c_str(), name.path().c_str()) != 0) {
    ::unlink(temporary.c_str());
    return kCannotCreate;
  }
  return std::nullopt;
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
  const std::string shownDirectory =
      dir.directory ? dosDirectoryName(*dir.directory) : upperCased(pattern);
  std::string listing;
  auto line = [&listing](std::string_view text) {
    listing += text;
    listing += kNewLine;
  };
  line("");
  line(" Volume in drive C has no label");
  line(" Directory of  " + shownDirectory);
  line("");

  const std::vector<ListedFile> files =
      dir.directory ? matchingFiles(*dir.directory, dir.wildcard) : std::vector<ListedFile>{};
  if (files.empty()) {
    line("File not found");
    return listing;
  }
  for (const ListedFile& file : files) line(fileLine(file));
  line("        " + std::to_string(files.size()) + " File(s) " +
       padLeft(std::to_string(freeBytes(*dir.directory)), 9) + " bytes free");
  return listing;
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

// The host paths, the resolver from DOS names to them, and the changes made to host files.
#include "services/system/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "services/console/code_page_437.h"
#include "services/process/program_end.h"
#include "services/process/write_all.h"
#include "services/system/dos_names.h"

namespace {

// Names tried for the temporary file before giving up: another process of this program may
// have left one of each.
constexpr int kTemporaryNameAttempts = 100;

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A directory on the way that is not there, or is no directory: `path`, as far as it came.
DosError pathNotFound(std::string path) {
  return DosError{ErrorNumber::kPathNotFound, 0, std::move(path)};
}

}  // namespace

std::string joinHostPath(const std::string& directory, std::string_view entry) {
  if (entry.empty()) return directory;
  std::string path = directory;
  if (path != "/") path += '/';
  path += entry;
  return path;
}

std::vector<std::string> currentDirectoryComponents() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) throw DosError{ErrorNumber::kPathNotFound, error.value()};
  std::vector<std::string> components;
  for (const auto& part : current.relative_path()) {
    if (!part.empty()) components.push_back(part.string());
  }
  return components;
}

bool isHostDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string HostName::path() const { return joinHostPath(directory, entry); }

std::optional<std::string> findEntry(const std::string& directory, std::string_view dosName) {
  // No host name holds a NUL; the system calls would read such a name only up to it, and so
  // find an entry of another name.
  if (dosName.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string exact = toUtf8(dosName);
  if (!exact.empty() && exists(joinHostPath(directory, exact))) return exact;

  const DirectoryStream dir(::opendir(directory.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> first;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::optional<std::string> text = fromUtf8(name);
    if (!text || !sameDosName(*text, dosName)) continue;
    // Directory order is arbitrary; the first in name order makes the choice the same on
    // every run.
    if (!first || name < *first) first = std::string(name);
  }
  return first;
}

HostName resolveDosName(std::string_view dosName) {
  // DOS reads a name up to its first NUL, as the ASCIIZ string it hands the system.
  dosName = dosName.substr(0, dosName.find('\0'));
  const std::optional<FullPath> full = makeFullPath(dosName, currentDirectoryComponents());
  if (!full) throw DosError{ErrorNumber::kPathNotFound};

  std::string directory = "/";
  for (const std::string& component : full->hostPrefix) {
    directory = joinHostPath(directory, component);
  }

  if (full->dosComponents.empty()) {
    // The name ends at a directory taken from the current directory ("." or ".."), or at
    // the root.
    if (!isHostDirectory(directory)) throw pathNotFound(directory);
    if (directory == "/") return HostName{"/", "", true};
    const std::filesystem::path path(directory);
    return HostName{path.parent_path().string(), path.filename().string(), true};
  }

  const size_t last = full->dosComponents.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    const std::optional<std::string> entry = findEntry(directory, full->dosComponents[i]);
    if (!entry) throw pathNotFound(joinHostPath(directory, toUtf8(full->dosComponents[i])));
    directory = joinHostPath(directory, *entry);
  }
  if (!isHostDirectory(directory)) throw pathNotFound(directory);

  const std::string& leaf = full->dosComponents[last];
  if (std::optional<std::string> entry = findEntry(directory, leaf)) {
    return HostName{directory, std::move(*entry), true};
  }
  return HostName{directory, toUtf8(withoutPadding(leaf)), false};
}

std::optional<WriteFailure> replaceFileWhole(const std::string& directory, const std::string& entry,
                                             std::string_view bytes) {
  using Step = WriteFailure::Step;
  if (entry.empty()) return WriteFailure{Step::kReplace, EISDIR};

  // Held back from the temporary file's creation to the rename, so that a kill leaves no
  // temporary file behind.
  const SignalsHeldBack held;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = joinHostPath(directory, ".quortaxe-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(attempt) + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return WriteFailure{Step::kCreate, errno};

  const int writeError = writeAll(fd, bytes);
  const int closeError = ::close(fd) == 0 ? 0 : errno;
  if (writeError != 0 || closeError != 0) {
    ::unlink(temporary.c_str());
    return WriteFailure{Step::kWrite, writeError != 0 ? writeError : closeError};
  }
  // rename(2) replaces the name itself: a symbolic link planted there is replaced, and the
  // file it points to stays as it was.
  if (::rename(temporary.c_str(), joinHostPath(directory, entry).c_str()) != 0) {
    const int renameError = errno;
    ::unlink(temporary.c_str());
    return WriteFailure{Step::kReplace, renameError};
  }
  return std::nullopt;
}

int renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  return linkThenUnlink(from, to);
}

int linkThenUnlink(const std::string& from, const std::string& to) {
  const SignalsHeldBack held;
  int result = 0;
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, as a rename moves it.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    result = errno;
  } else if (::unlink(from.c_str()) != 0) {
    result = errno;
    ::unlink(to.c_str());
  }
  return result;
}

SignalsHeldBack::SignalsHeldBack() {
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeldBack::~SignalsHeldBack() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

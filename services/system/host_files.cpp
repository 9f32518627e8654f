// The resolver from DOS names to host paths, and the no-replace rename.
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
#include "services/system/dos_names.h"
#include "services/process/program_end.h"

namespace {

std::string joinPath(const std::string& directory, const std::string& entry) {
  if (entry.empty()) return directory;
  return directory == "/" ? "/" + entry : directory + "/" + entry;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A directory on the way that is not there, or is no directory: `path`, as far as it came.
DosError pathNotFound(std::string path) {
  return DosError{ErrorNumber::kPathNotFound, 0, std::move(path)};
}

}  // namespace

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

std::string HostName::path() const { return joinPath(directory, entry); }

std::optional<std::string> findEntry(const std::string& directory, std::string_view dosName) {
  // No host name holds a NUL; the system calls would read such a name only up to it, and so
  // find an entry of another name.
  if (dosName.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string exact = toUtf8(dosName);
  if (!exact.empty() && exists(joinPath(directory, exact))) return exact;

  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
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
  for (const std::string& component : full->hostPrefix) directory = joinPath(directory, component);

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
    if (!entry) throw pathNotFound(joinPath(directory, toUtf8(full->dosComponents[i])));
    directory = joinPath(directory, *entry);
  }
  if (!isHostDirectory(directory)) throw pathNotFound(directory);

  const std::string& leaf = full->dosComponents[last];
  if (std::optional<std::string> entry = findEntry(directory, leaf)) {
    return HostName{directory, std::move(*entry), true};
  }
  return HostName{directory, toUtf8(withoutPadding(leaf)), false};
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

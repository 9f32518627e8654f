// The host paths, the resolver from DOS names to them, and the changes made to host files.
#include "services/system/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "services/dos/code_page_437.h"
#include "services/process/program_end.h"
#include "services/process/write_all.h"
#include "services/system/dos_names.h"
#include "services/system/host_errors.h"

namespace {

// Names tried for the temporary file before giving up: another process of this program may
// have left one of each.
constexpr int kTemporaryNameAttempts = 100;

// A directory on the way that is not there: `path`, as far as it came, with no errno (no entry
// has its name, or the place the way starts from is gone), and the words that say so.
DosError pathNotFound(std::string path) {
  std::string cause = path + " does not exist";
  return withCause(DosError{ErrorNumber::kPathNotFound, 0, std::move(path)}, std::move(cause));
}

// A directory on the way that could not be opened, for the host's reason `error`.
DosError cannotEnter(std::string path, int error) {
  return hostRefusal(HostOperation::kEnterDirectory, error, std::move(path));
}

bool isDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// Calls `found` with every entry of `directory` that `dosName` designates, in directory order.
// False when the directory may be searched but not read (no right to read it); a read that
// fails otherwise (a failing device, no descriptor or memory left) raises the open table's
// error for it, with the directory's path.
template <class Found>
bool forEachDesignated(const OpenDirectory& directory, std::string_view dosName, Found&& found) {
  const DirectoryStream dir = directory.entries();
  int error = dir ? 0 : errno;
  while (dir) {
    errno = 0;  // readdir's end and its failure look alike but for errno
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (isDotOrDotDot(name)) continue;
    const std::optional<std::string> text = fromUtf8(name);
    if (text && designates(dosName, *text)) found(name);
  }
  if (error == 0) return true;
  if (error == EACCES || error == EPERM) return false;
  throw hostRefusal(HostOperation::kOpen, error, directory.path());
}

// The spellings of `dosName` that need no directory scan: the upper-case one, then the one
// given (padding dropped). "." and ".." never: those are no entries to find.
std::vector<std::string> directSpellings(std::string_view dosName) {
  const std::string unpadded = withoutPadding(dosName);
  std::vector<std::string> spellings;
  if (unpadded.empty() || isDotOrDotDot(unpadded)) return spellings;
  spellings.push_back(toUtf8(upperCased(unpadded)));
  const std::string exact = toUtf8(unpadded);
  if (exact != spellings.front()) spellings.push_back(exact);
  return spellings;
}

// At most this many spellings are looked up one by one for a name before its directory is
// read instead: every case variant of an 8.3 name (11 letters at most) fits.
constexpr size_t kMostSpellingsLookedUp = 4096;

// A lookup of a missing name costs about what reading this many bytes of a directory costs
// (its entries through getdents and each one's comparison here): on ext4 and tmpfs a lookup
// takes 0.2 to 0.6 us, reading 0.005 to 0.01 us a byte.
constexpr off_t kDirectoryBytesPerLookup = 32;

// The case variants of a DOS name that may be looked up by name (no directory read): the
// variants of the name without padding and, when it has no extension, of that name with a
// bare dot after it ("F16" designates "f16." too).
struct CaseVariants {
  std::string upper;            // the name without padding, in upper case
  std::vector<size_t> letters;  // where its letters stand
  bool plain = false;           // the name itself is a form ("A.B" with no extension is not)
  bool bareDot = false;         // the name with a bare dot after it is a form

  size_t lookups() const {
    return (size_t{1} << letters.size()) * ((plain ? 1 : 0) + (bareDot ? 1 : 0));
  }
};

// The variants to look up for `dosName`; nothing when the name is left to the scan: a name
// the host spells otherwise than as it stands (code page 437, control glyphs), or one of too
// many letters.
std::optional<CaseVariants> caseVariantsOf(std::string_view dosName) {
  const BaseAndExtension parts = splitExtension(dosName);
  const std::string unpadded = withoutPadding(dosName);
  CaseVariants variants;
  variants.bareDot = withoutPadding(parts.extension).empty();
  // "A.B" with no extension of its own stands only for "a.b." (its base holds the dot).
  variants.plain = !variants.bareDot || unpadded.find('.') == std::string::npos;
  variants.upper = upperCased(unpadded);
  for (size_t i = 0; i < variants.upper.size(); ++i) {
    const auto byte = static_cast<unsigned char>(variants.upper[i]);
    if (byte < 0x20 || byte >= 0x7f) return std::nullopt;
    if (variants.upper[i] >= 'A' && variants.upper[i] <= 'Z') variants.letters.push_back(i);
  }
  if (variants.letters.size() >= 16 || variants.lookups() > kMostSpellingsLookedUp) {
    return std::nullopt;
  }
  return variants;
}

// True when looking up `lookups` names costs more than reading `directory` once, as its size
// on disk suggests. A file system that gives no size (0) is taken to hold a directory of any
// size: the lookups cost the same in each.
bool readingCostsLess(const OpenDirectory& directory, size_t lookups) {
  struct stat info {};
  if (::fstat(directory.fd(), &info) != 0 || info.st_size <= 0) return false;
  return info.st_size / kDirectoryBytesPerLookup < static_cast<off_t>(lookups);
}

// What looking up the case variants of a DOS name found.
struct LookedUp {
  bool answered = false;  // false: the variants could not all be looked up; scan instead
  std::optional<std::string> first;  // of the existing variants, the one the name stands for
};

// The entries a DOS name may designate, found by looking up each of its case variants by name;
// of those that exist, the one the name stands for (standsBefore), as the scan would choose.
LookedUp lookUpVariants(const OpenDirectory& directory, const CaseVariants& variants) {
  const std::string& upper = variants.upper;
  const std::vector<size_t>& letters = variants.letters;
  std::string spelling = upper;
  LookedUp looked{true, std::nullopt};
  // A lookup that fails for another reason than a missing entry (a directory that may be
  // read but not searched) leaves the answer to the scan.
  bool failed = false;
  auto lookUp = [&](const std::string& name) {
    struct stat info {};
    if (::fstatat(directory.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!looked.first || standsBefore(name, *looked.first)) looked.first = name;
    } else {
      failed = errno != ENOENT;
    }
  };
  const size_t count = size_t{1} << letters.size();
  for (size_t variant = 0; variant < count; ++variant) {
    // Each bit of `variant` says whether one letter is in lower case.
    for (size_t bit = 0; bit < letters.size(); ++bit) {
      const size_t at = letters[bit];
      spelling[at] = (variant >> bit & 1) ? char(upper[at] - 'A' + 'a') : upper[at];
    }
    if (variants.plain) lookUp(spelling);
    if (!failed && variants.bareDot) lookUp(spelling + ".");
    if (failed) return {};
  }
  return looked;
}

// True when the directory held as `directory` may be read, not only searched.
bool readable(const OpenDirectory& directory) {
  const int fd = ::openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::string joinHostPath(const std::string& directory, std::string_view entry) {
  if (entry.empty()) return directory;
  std::string path = directory;
  if (path != "/") path += '/';
  path += entry;
  return path;
}

// --- a directory held open ----------------------------------------------------------------

OpenDirectory::OpenDirectory(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) error_ = errno;
}

OpenDirectory::OpenDirectory(int fd, std::string path, int error)
    : fd_(fd), path_(std::move(path)), error_(error) {}

OpenDirectory::~OpenDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), error_(other.error_) {}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    error_ = other.error_;
  }
  return *this;
}

std::optional<std::string> OpenDirectory::findEntry(std::string_view dosName, bool* unread) const {
  // No host name holds a NUL; the system calls would read such a name only up to it, and so
  // find an entry of another name.
  if (!isOpen() || dosName.find('\0') != std::string_view::npos) return std::nullopt;
  const std::vector<std::string> direct = directSpellings(dosName);
  if (direct.empty()) return std::nullopt;
  // The upper-case spelling stands before every other case variant (standsBefore): when it is
  // there, neither the lookups nor the scan can find another that the name stands for.
  if (holds(direct.front())) return direct.front();
  // A name of few letters may be found by looking up each of its spellings, which costs the
  // same in a directory of any size; a small directory is read once instead when that costs
  // less (a long name in the current directory). Either way the entry is the same. Only a
  // directory that may be read gives more than the spellings tried directly, as the scan
  // below does.
  const std::optional<CaseVariants> variants = caseVariantsOf(dosName);
  if (variants && !readingCostsLess(*this, variants->lookups()) && readable(*this)) {
    LookedUp looked = lookUpVariants(*this, *variants);
    if (looked.answered) return std::move(looked.first);
  }

  std::optional<std::string> first;
  const bool read = forEachDesignated(*this, dosName, [&](std::string_view name) {
    // Directory order is arbitrary; the twin rule makes the choice the same on every run and
    // for every spelling of the name.
    if (!first || standsBefore(name, *first)) first = std::string(name);
  });
  if (read) return first;
  // A directory that may be searched but not read: only the spellings tried directly.
  for (const std::string& spelling : direct) {
    if (holds(spelling)) return spelling;
  }
  if (unread != nullptr) *unread = true;
  return std::nullopt;
}

DirectoryStream OpenDirectory::entries() const {
  const int readable = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return nullptr;
  DirectoryStream stream(::fdopendir(readable));
  if (!stream) {
    const int error = errno;
    ::close(readable);
    errno = error;
  }
  return stream;
}

OpenDirectory OpenDirectory::openSubdirectory(const std::string& entry) const {
  std::string path = joinHostPath(path_, entry);
  const int fd = ::openat(fd_, entry.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return OpenDirectory(fd, std::move(path), fd < 0 ? errno : 0);
}

bool OpenDirectory::holds(const std::string& entry) const {
  struct stat info {};
  return isOpen() && !entry.empty() &&
         ::fstatat(fd_, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OpenDirectory::stillExists() const {
  struct stat info {};
  return isOpen() && ::fstat(fd_, &info) == 0 && info.st_nlink > 0;
}

// --- DOS names on the host ------------------------------------------------------------------

std::vector<std::string> currentDirectoryComponents() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) {
    throw withCause(hostRefusal(HostOperation::kWorkingDirectory, error.value(), {}),
                    error.value() == ENOENT ? "the current directory was removed"
                                            : "the current directory cannot be found");
  }
  std::vector<std::string> components;
  for (const auto& part : current.relative_path()) {
    if (!part.empty()) components.push_back(part.string());
  }
  return components;
}

std::optional<std::vector<std::string>> homeDirectoryComponents() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  const std::string_view path = home;
  // A relative one goes on from the current directory, where a shell's "~" would lead.
  std::vector<std::string> components;
  if (path.front() != '/') components = currentDirectoryComponents();
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();  // the root's parent is the root
    } else if (!component.empty() && component != ".") {
      components.emplace_back(component);
    }
    start = end + 1;
  }
  return components;
}

bool isHostDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string HostName::path() const { return joinHostPath(directory, entry); }

std::optional<std::string> findEntry(const std::string& directory, std::string_view dosName) {
  return OpenDirectory(directory).findEntry(dosName);
}

namespace {

// Where the way of a DOS name starts and what is left of it: the host directory that the
// current directory (or the root) and the name's "." and ".." come to, and the components
// still to be found on the host.
struct Way {
  std::string start;
  std::vector<std::string> dosComponents;
};

// What follows a first component "~" in `dosName` ("~", "~/fs", "~\FS"), its separators
// dropped: "" for "~" alone, "fs" for "~/fs". Nothing for any other name: "~user", "~x" and
// ".\~" are ordinary names, and so are "C:~" (a drive's own current directory) and "\~".
std::optional<std::string_view> afterHomeComponent(std::string_view dosName) {
  if (dosName.empty() || dosName.front() != '~') return std::nullopt;
  dosName.remove_prefix(1);
  if (!dosName.empty() && dosName.front() != '\\' && dosName.front() != '/') return std::nullopt;
  while (!dosName.empty() && (dosName.front() == '\\' || dosName.front() == '/')) {
    dosName.remove_prefix(1);
  }
  return dosName;
}

Way wayOf(std::string_view dosName) {
  // DOS reads a name up to its first NUL, as the ASCIIZ string it hands the system.
  dosName = dosName.substr(0, dosName.find('\0'));
  // A first component "~" is the home directory, as a shell reads it: the rest of the name
  // goes on from there.
  std::optional<std::vector<std::string>> home;
  const std::optional<std::string_view> afterHome = afterHomeComponent(dosName);
  if (afterHome) home = homeDirectoryComponents();
  std::optional<FullPath> full =
      home ? makeFullPath(*afterHome, std::move(*home))
           : makeFullPath(dosName, currentDirectoryComponents());
  if (!full) {
    throw withCause(DosError{ErrorNumber::kPathNotFound},
                    "the name " + toUtf8(dosName) + " climbs above the root with \"..\"");
  }
  Way way{"/", std::move(full->dosComponents)};
  for (const std::string& component : full->hostPrefix) {
    way.start = joinHostPath(way.start, component);
  }
  return way;
}

// The directory where the way starts, held open.
OpenDirectory openStart(const Way& way) {
  OpenDirectory directory(way.start);
  if (!directory.isOpen()) throw cannotEnter(way.start, directory.error());
  return directory;
}

// The directory `component` names in `directory`, one step on the way of a DOS name.
OpenDirectory enterComponent(const OpenDirectory& directory, const std::string& component) {
  // A directory typed as it is spelled on the host is the one meant: a case twin planted
  // beside it (in /tmp, say) can neither take its place nor hide it. The path is the same
  // text for the listing and for every rename, so both reach the same directory.
  const std::string exact = toUtf8(withoutPadding(component));
  if (!exact.empty() && !isDotOrDotDot(exact) && directory.holds(exact)) {
    OpenDirectory typed = directory.openSubdirectory(exact);
    if (typed.isOpen()) return typed;
  }
  const std::optional<std::string> entry = directory.findEntry(component);
  if (!entry) {
    // A directory that may not be searched hides what it holds: that, not a missing name, is
    // what stops the way.
    if (directory.isOpen() && ::faccessat(directory.fd(), ".", X_OK, AT_EACCESS) != 0 &&
        errno == EACCES) {
      throw cannotEnter(directory.path(), EACCES);
    }
    throw pathNotFound(joinHostPath(directory.path(), toUtf8(component)));
  }
  OpenDirectory next = directory.openSubdirectory(*entry);
  if (!next.isOpen()) throw cannotEnter(next.path(), next.error());  // a file, not a folder
  return next;
}

}  // namespace

OpenHostName openDosName(std::string_view dosName, LeafLookup leaf) {
  const Way way = wayOf(dosName);
  if (way.dosComponents.empty()) {
    // The name ends at a directory taken from the current directory ("." or ".."), or at
    // the root.
    const std::string& prefix = way.start;
    if (!isHostDirectory(prefix)) throw pathNotFound(prefix);
    if (prefix == "/") return {OpenDirectory("/"), HostName{"/", "", true, ""}};
    const std::filesystem::path path(prefix);
    std::string parent = path.parent_path().string();
    return {OpenDirectory(parent), HostName{parent, path.filename().string(), true, ""}};
  }

  OpenDirectory directory = openStart(way);
  const size_t last = way.dosComponents.size() - 1;
  for (size_t i = 0; i < last; ++i) directory = enterComponent(directory, way.dosComponents[i]);

  const std::string& dosEntry = way.dosComponents[last];
  OpenHostName name{std::move(directory),
                    HostName{{}, toUtf8(withoutPadding(dosEntry)), false, dosEntry}};
  name.name.directory = name.directory.path();
  if (leaf == LeafLookup::kNow) lookUpLeaf(name);
  return name;
}

OpenDirectory openDosDirectory(std::string_view dosName) {
  const Way way = wayOf(dosName);
  OpenDirectory directory = openStart(way);
  for (const std::string& component : way.dosComponents) {
    directory = enterComponent(directory, component);
  }
  return directory;
}

void lookUpLeaf(OpenHostName& name) {
  if (name.name.found || name.name.dosEntry.empty()) return;
  if (std::optional<std::string> entry =
          name.directory.findEntry(name.name.dosEntry, &name.name.unread)) {
    name.name.entry = std::move(*entry);
    name.name.found = true;
  }
}

HostName resolveDosName(std::string_view dosName) { return openDosName(dosName).name; }

// --- what a command wrote -------------------------------------------------------------------

namespace {

bool sameMoment(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         sameMoment(a.st_mtim, b.st_mtim) && sameMoment(a.st_ctim, b.st_ctim);
}

// The step of the file system's clock that `moment` suggests: a time stamp of whole seconds
// comes from a file system that keeps seconds (two, for the FAT family), one of hundredths
// from one that keeps those; any other from one that keeps the kernel's own clock.
std::chrono::nanoseconds clockStepOf(const timespec& moment) {
  using namespace std::chrono_literals;
  if (moment.tv_nsec == 0) return 2s;
  if (moment.tv_nsec % 10'000'000 == 0) return 10ms;
  return 1ns;
}

std::chrono::nanoseconds sinceEpoch(const timespec& moment) {
  return std::chrono::seconds(moment.tv_sec) + std::chrono::nanoseconds(moment.tv_nsec);
}

// Waits until a change made from now on gets a time stamp later than `latest`: the kernel
// stamps changes by its coarse clock, cut to the file system's step.
void waitForClockPast(const timespec& latest) {
  using namespace std::chrono_literals;
  const std::chrono::nanoseconds wanted = sinceEpoch(latest) + clockStepOf(latest);
  // A stamp further ahead than any step comes from a clock set back, or another host's:
  // waiting would not help.
  constexpr auto kLongestWait = 3s;
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const std::chrono::nanoseconds left = wanted - sinceEpoch(now);
    if (left <= 0ns || left > kLongestWait) return;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, 1ms));
  }
}

}  // namespace

EntriesBeforeCommand::EntriesBeforeCommand(std::string directory, std::string dosName)
    : directory_(std::move(directory)), dosName_(std::move(dosName)), before_(noteEntries()) {
  timespec latest{};
  for (const Noted& noted : before_) {
    for (const timespec& moment : {noted.itself.st_ctim, noted.target.st_ctim}) {
      if (sinceEpoch(moment) > sinceEpoch(latest)) latest = moment;
    }
  }
  if (!before_.empty()) waitForClockPast(latest);
}

std::vector<EntriesBeforeCommand::Noted> EntriesBeforeCommand::noteEntries() const {
  const OpenDirectory directory(directory_);
  std::vector<std::string> entries;
  const bool read = forEachDesignated(directory, dosName_,
                                      [&](std::string_view name) { entries.emplace_back(name); });
  if (!read) {
    for (const std::string& spelling : directSpellings(dosName_)) {
      if (directory.holds(spelling)) entries.push_back(spelling);
    }
  }
  // In the order of the twin rule, so that of several written the first by that rule is told.
  std::sort(entries.begin(), entries.end(),
            [](const std::string& a, const std::string& b) { return standsBefore(a, b); });
  std::vector<Noted> noted;
  for (std::string& entry : entries) {
    Noted one{std::move(entry), {}, false, {}};
    if (::fstatat(directory.fd(), one.entry.c_str(), &one.itself, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    one.leadsSomewhere = ::fstatat(directory.fd(), one.entry.c_str(), &one.target, 0) == 0;
    noted.push_back(std::move(one));
  }
  return noted;
}

std::optional<std::string> EntriesBeforeCommand::writtenSince() const {
  for (const Noted& now : noteEntries()) {
    const auto old = std::find_if(before_.begin(), before_.end(),
                                  [&](const Noted& noted) { return noted.entry == now.entry; });
    const bool unchanged =
        old != before_.end() && sameFileState(old->itself, now.itself) &&
        old->leadsSomewhere == now.leadsSomewhere &&
        (!now.leadsSomewhere || sameFileState(old->target, now.target));
    if (!unchanged) return now.entry;  // by the twin rule: the first written
  }
  return std::nullopt;
}

// --- changing host files ------------------------------------------------------------------

namespace {

// Puts the file `temporary` in the place of `target`, both entries of the directory held as
// `directory`, as rename(2) does: the name itself is replaced (a symbolic link planted there is
// replaced, and the file it points to stays as it was), and at no moment does the name hold a
// part of either file. Returns 0 or the errno.
//
// A rename over an existing file makes ext4 write the new file's data out there and then (its
// guard for programs that replace files without syncing them), half a millisecond and more
// for a listing. So an existing file or link is swapped with the temporary file, which then
// stands for the old one and is removed; the data goes out with the usual writeback, as for
// any other file the program writes. Whatever else stands there, or on a file system that
// cannot swap names, it is a plain rename, which refuses a directory.
int moveIntoPlace(int directory, const std::string& temporary, const std::string& target,
                  int& removeError) {
  struct stat before {};
  if (::fstatat(directory, target.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISREG(before.st_mode) || S_ISLNK(before.st_mode)) &&
      ::renameat2(directory, temporary.c_str(), directory, target.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat swapped {};
    const bool isDirectory =
        ::fstatat(directory, temporary.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(swapped.st_mode);
    // A directory put under the name since it was looked at goes back where it was.
    if (!isDirectory) {
      removeError = ::unlinkat(directory, temporary.c_str(), 0) == 0 ? 0 : errno;
      return 0;
    }
    if (::renameat2(directory, temporary.c_str(), directory, target.c_str(), RENAME_EXCHANGE) !=
        0) {
      return errno;
    }
  }
  return ::renameat(directory, temporary.c_str(), directory, target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<WriteFailure> replaceFileWhole(const OpenDirectory& directory,
                                             const std::string& entry, std::string_view bytes,
                                             std::optional<LeftBehind>* leftBehind) {
  return replaceFileWhole(
      directory, entry, [bytes](int fd) { return writeAll(fd, bytes); }, leftBehind);
}

std::optional<WriteFailure> replaceFileWhole(const OpenDirectory& directory,
                                             const std::string& entry,
                                             const ContentWriter& content,
                                             std::optional<LeftBehind>* leftBehind) {
  using Step = WriteFailure::Step;
  if (entry.empty()) return WriteFailure{Step::kReplace, EISDIR};
  if (!directory.isOpen()) return WriteFailure{Step::kCreate, directory.error()};

  // Held back from the temporary file's creation to the rename, so that a kill leaves no
  // temporary file behind.
  const SignalsHeldBack held;
  const int at = directory.fd();
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = ".quortaxe-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    fd = ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return WriteFailure{Step::kCreate, errno};

  // The temporary file removed; one that stays is said.
  const auto removed = [&](int error) {
    if (error == 0 || error == ENOENT || leftBehind == nullptr) return;
    *leftBehind = LeftBehind{joinHostPath(directory.path(), temporary), error};
  };
  const auto remove = [&] { removed(::unlinkat(at, temporary.c_str(), 0) == 0 ? 0 : errno); };
  const int writeError = content(fd);
  const int closeError = ::close(fd) == 0 ? 0 : errno;
  if (writeError != 0 || closeError != 0) {
    remove();
    return WriteFailure{Step::kWrite, writeError != 0 ? writeError : closeError};
  }
  int removeError = 0;
  if (const int renameError = moveIntoPlace(at, temporary, entry, removeError)) {
    remove();
    return WriteFailure{Step::kReplace, renameError};
  }
  removed(removeError);
  return std::nullopt;
}

std::optional<WriteFailure> overwriteFileInPlace(const OpenDirectory& directory,
                                                 const std::string& entry, std::string_view bytes) {
  return overwriteFileInPlace(directory, entry, [bytes](int fd) { return writeAll(fd, bytes); });
}

std::optional<WriteFailure> overwriteFileInPlace(const OpenDirectory& directory,
                                                 const std::string& entry,
                                                 const ContentWriter& content) {
  using Step = WriteFailure::Step;
  if (!directory.isOpen()) return WriteFailure{Step::kCreate, directory.error()};
  // O_NOFOLLOW: a link is refused, never written through; O_NONBLOCK: a pipe without a reader
  // is refused at once rather than waited on.
  const int fd = ::openat(directory.fd(), entry.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return WriteFailure{Step::kCreate, errno};
  struct stat info {};
  int refusal = 0;
  if (::fstat(fd, &info) != 0) {
    refusal = errno;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = ENXIO;
  } else if (info.st_nlink > 1) {
    refusal = EMLINK;
  }
  if (refusal != 0) {
    ::close(fd);
    return WriteFailure{Step::kCreate, refusal};
  }
  // Held back, so that a kill cannot leave a part of the bytes behind.
  const SignalsHeldBack held;
  int error = ::ftruncate(fd, 0) == 0 ? content(fd) : errno;
  if (error != 0) {
    // No part of a listing is ever left to be read as one.
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
    ::close(fd);
    return WriteFailure{Step::kWrite, error};
  }
  if (::close(fd) != 0) return WriteFailure{Step::kWrite, errno};
  return std::nullopt;
}

std::optional<RenameFailure> renameWithoutReplacing(const OpenDirectory& from,
                                                    const std::string& fromEntry,
                                                    const OpenDirectory& to,
                                                    const std::string& toEntry) {
  if (::renameat2(from.fd(), fromEntry.c_str(), to.fd(), toEntry.c_str(), RENAME_NOREPLACE) == 0) {
    return std::nullopt;
  }
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return RenameFailure{RenameFailure::Step::kRename, error};
  return linkThenUnlink(from, fromEntry, to, toEntry);
}

std::optional<RenameFailure> linkThenUnlink(const OpenDirectory& from, const std::string& fromEntry,
                                            const OpenDirectory& to, const std::string& toEntry) {
  using Step = RenameFailure::Step;
  const SignalsHeldBack held;
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, as a rename moves it.
  if (::linkat(from.fd(), fromEntry.c_str(), to.fd(), toEntry.c_str(), 0) != 0) {
    return RenameFailure{Step::kLink, errno};
  }
  if (::unlinkat(from.fd(), fromEntry.c_str(), 0) != 0) {
    const int error = errno;
    ::unlinkat(to.fd(), toEntry.c_str(), 0);
    return RenameFailure{Step::kUnlink, error};
  }
  return std::nullopt;
}

SignalsHeldBack::SignalsHeldBack() {
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeldBack::~SignalsHeldBack() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

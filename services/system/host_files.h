// The host file system for the services: the one resolver from DOS names to host paths, and the
// one place that writes, replaces or renames a host file. Not the pure name rules (dos_names),
// the errno mapping (host_errors) or reading the listing (listing_file).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// --- host paths -------------------------------------------------------------------------

// The host path of `entry` in the host directory `directory`: "/srv" and "x" give "/srv/x",
// "/" and "x" give "/x"; an empty `entry` gives `directory` itself.
std::string joinHostPath(const std::string& directory, std::string_view entry);

// Closes a directory stream that opendir(3) opened.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
// A directory stream open for reading, closed when it goes: DirectoryStream(opendir(path)).
using DirectoryStream = std::unique_ptr<DIR, DirCloser>;

// A host directory held open: whatever is looked up, checked and changed through it happens in
// that directory, even when its path is swapped for another directory or a link meanwhile.
// Held as a path descriptor, so that a directory that may be searched but not read can be held.
class OpenDirectory {
 public:
  // Opens the directory `path` (links followed); when it cannot be, nothing is held and error()
  // says why.
  explicit OpenDirectory(std::string path);
  ~OpenDirectory();
  OpenDirectory(OpenDirectory&& other) noexcept;
  OpenDirectory& operator=(OpenDirectory&& other) noexcept;
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int error() const { return error_; }  // the errno of the failed open, 0 when open
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // The entry of this directory that the DOS name `dosName` stands for: of the case variants
  // it designates, the one the twin rule (standsBefore) chooses, so that every spelling of a
  // DOS name stands for the same file. Bytes from 128 up are code
  // page 437 in `dosName` and UTF-8 on the host. A directory that cannot be read gives the
  // entry spelled exactly as `dosName` (padding dropped) when there is one. Nothing when no
  // entry matches. A name of few letters (every 8.3 name) is found by looking up each of its
  // case variants by name, so that the cost is the same in a directory of any size, unless the
  // directory is so small that reading it costs less; a longer name always reads it.
  // `unread`, when given, is set when the directory could not be read for the look-up (only
  // the spellings tried directly were).
  std::optional<std::string> findEntry(std::string_view dosName, bool* unread = nullptr) const;
  // The entry `entry`, a directory (or a link to one), opened through this one.
  OpenDirectory openSubdirectory(const std::string& entry) const;
  // A stream over this directory's entries, opened through it with a place of its own (the held
  // descriptor only searches). Empty, with errno saying why, when it may not be read.
  DirectoryStream entries() const;
  // True when the entry `entry` exists (a link counts as itself).
  bool holds(const std::string& entry) const;
  // False once the directory has been removed (it may still be held).
  bool stillExists() const;

 private:
  OpenDirectory(int fd, std::string path, int error);

  int fd_ = -1;
  std::string path_;
  int error_ = 0;
};

// --- DOS names on the host --------------------------------------------------------------

// The host's current directory as components, the root left out ("/srv/planes" is srv,
// planes). Raises DosError kPathNotFound ("Path not found"), with the errno, when it cannot be
// had (it was removed).
std::vector<std::string> currentDirectoryComponents();

// The home directory as components, the root left out, for a DOS name whose first component
// is "~": the host path in $HOME, when it is set and not empty; nothing otherwise, and "~" is
// then an ordinary name. $HOME is a host path, not a DOS name: its components are taken as the
// host spells them, whatever characters they hold (blanks, "+", UTF-8), as the current
// directory's are, and never matched by the DOS rules. Its "." and ".." are read on the text,
// as those of a typed name are (".." of the root is the root); a relative $HOME goes on from
// the current directory (currentDirectoryComponents, and its failure), as a shell's "~" leads
// there. Whether it exists is the way's to find.
std::optional<std::vector<std::string>> homeDirectoryComponents();

// True when the host path `path` is a directory (or a link to one).
bool isHostDirectory(const std::string& path);

// A DOS name placed on the host.
struct HostName {
  std::string directory;  // absolute host path of the existing directory that holds the name
  std::string entry;      // the entry as spelled on disk when found; otherwise the name as DOS
                          // would create it (padding dropped, in UTF-8); empty for the root
  bool found = false;     // an entry of that name exists (in any letter case)
  std::string dosEntry;   // the last component as the DOS name spelled it ("F16     .pln");
                          // empty when the name ends at a directory ("." or the root)
  // Not found, and the directory could not be read for the look-up: only the plainest
  // spellings of the name were tried, so it may be there in another letter case.
  bool unread = false;
  // The whole host path: `directory`, then `entry`.
  std::string path() const;
};

// A DOS name placed on the host, with the directory that holds it held open, as resolved.
struct OpenHostName {
  OpenDirectory directory;
  HostName name;
};

// findEntry of OpenDirectory for the directory at the host path `directory`. Nothing when the
// directory cannot be opened either.
std::optional<std::string> findEntry(const std::string& directory, std::string_view dosName);

// Puts `dosName` onto the host, holding the directory of its last component open. Every DOS
// name goes through here. A drive letter names the host's single file system ("C:\PLANES" is
// /PLANES, "C:PLANES" is relative); a name whose first component is "~" ("~", "~/fs/PLANES",
// "~\FS\PLANES") starts at the home directory (homeDirectoryComponents) when there is one, as a
// shell reads it, and a directory named "~" is reached as ".\~" or "./~" ("~user" is an
// ordinary name); other relative names start at the current directory; "." and ".." are
// resolved on the name; then each component is looked up by findEntry in the
// directory opened before it, so that the directory held is the one its entries were found in.
// The name checks are the caller's. Raises DosError kPathNotFound ("Path not found") when a
// directory on the way does not exist (or ".." climbs above the root), with the host path as
// far as it came.
// With LeafLookup::kLater the last component's entry is not looked up (entry spelled as DOS
// would create it, found false) until lookUpLeaf, for a caller that may already know it.
enum class LeafLookup { kNow, kLater };
OpenHostName openDosName(std::string_view dosName, LeafLookup leaf = LeafLookup::kNow);

// Looks up in its directory the entry that openDosName left for later; nothing to do for a
// name that ends at a directory or whose entry was found.
void lookUpLeaf(OpenHostName& name);

// openDosName, without keeping the directory open.
HostName resolveDosName(std::string_view dosName);

// The directory that the DOS name `dosName` names ("C:\PLANES", "PLANES\", "." or ""), held
// open. It is reached as openDosName reaches the directory of every name, each component (the
// last one too) found by the same rule, so that a directory listed and the names resolved in
// it afterwards are one directory. Raises DosError kPathNotFound ("Path not found") when it
// does not exist or is no directory, with the host path as far as it came.
OpenDirectory openDosDirectory(std::string_view dosName);

// --- what a command wrote ---------------------------------------------------------------

// The entries that bear one DOS name in one host directory, as they stood when noted, so that
// the one a command writes afterwards can be told, in place or anew, under any letter case.
class EntriesBeforeCommand {
 public:
  // Notes each entry of `directory` that the DOS name `dosName` designates: what it is, and
  // what it leads to when it is a link. When one of them changed so lately that a change
  // within the file system's clock step could not be told from it, waits until the clock has
  // moved on (a few milliseconds at most, as the old file is that fresh only seconds after
  // another run).
  EntriesBeforeCommand(std::string directory, std::string dosName);

  // The entry written since it was noted (created, replaced, or changed in place or through a
  // link): the first of them by the twin rule (standsBefore) when several were; nothing when
  // none was.
  std::optional<std::string> writtenSince() const;

  const std::string& directory() const { return directory_; }
  const std::string& dosName() const { return dosName_; }

 private:
  struct Noted {
    std::string entry;
    struct stat itself;  // lstat
    bool leadsSomewhere;  // stat succeeded
    struct stat target;
  };
  std::vector<Noted> noteEntries() const;

  std::string directory_;
  std::string dosName_;
  std::vector<Noted> before_;
};

// --- changing host files ---------------------------------------------------------------

// Where writing a file failed, and the host's reason. Whatever the step, no temporary file is
// left.
struct WriteFailure {
  enum class Step {
    kCreate,   // no temporary file could be made in the directory, or the file to write in
               // place could not be opened
    kWrite,    // writing the bytes, or closing the file, failed
    kReplace,  // the temporary file could not be renamed over the name
  };
  Step step;
  int error;  // the errno of the call that failed
};

// Writes a file's content to the descriptor it is given, in as many writes as it likes;
// returns 0, or the errno of the write that failed.
using ContentWriter = std::function<int(int fd)>;

// Writes `bytes` as the file `entry` of the directory held as `directory`, whole: into a fresh
// temporary file in that directory (created exclusively, never through a link), then put in
// the name's place (swapped with the file or link there, which is then removed, or renamed over
// the name). Every step happens relative to the directory held, so that a path swapped for a
// link meanwhile cannot take the file elsewhere. So the name holds either what it held or all
// of `bytes`, never a part; a symbolic link planted under the name is replaced, and what it
// points to stays as it was. The name is taken as spelled (the caller resolves its letter
// case); an empty `entry` is refused as kReplace with EISDIR, a directory not held as kCreate
// with the errno of its open. Signals are held back from the temporary file's creation to the
// rename, so that a kill leaves no temporary file behind. Nothing when the file is written.
// A temporary file that could not be removed afterwards (holding the old file, or the part
// that could not be put in place) is said in `leftBehind`, when given: its path and why.
struct LeftBehind {
  std::string path;
  int error = 0;
};
std::optional<WriteFailure> replaceFileWhole(const OpenDirectory& directory,
                                             const std::string& entry, std::string_view bytes,
                                             std::optional<LeftBehind>* leftBehind = nullptr);
// replaceFileWhole with the content written by `content`, never held whole in memory.
std::optional<WriteFailure> replaceFileWhole(const OpenDirectory& directory,
                                             const std::string& entry,
                                             const ContentWriter& content,
                                             std::optional<LeftBehind>* leftBehind = nullptr);

// Writes `bytes` into the existing file `entry` of the directory held as `directory` in place,
// as a shell's redirection does: truncated, then written; for where no temporary file can be
// made beside it. Never through a link, and never into a file that other names share (a hard
// link: writing it would change the file under its other names too), which are refused as
// kCreate with ELOOP and EMLINK; nor into anything but a regular file (kCreate, EISDIR for a
// directory, ENXIO for a pipe or device); a missing file is kCreate with ENOENT and is not
// created, and so is a directory not held, with the errno of its open. A write that fails
// leaves the file empty, never a part of `bytes`. Nothing when the file is written.
std::optional<WriteFailure> overwriteFileInPlace(const OpenDirectory& directory,
                                                 const std::string& entry, std::string_view bytes);
// overwriteFileInPlace with the content written by `content`.
std::optional<WriteFailure> overwriteFileInPlace(const OpenDirectory& directory,
                                                 const std::string& entry,
                                                 const ContentWriter& content);

// Why a rename without replacing did not happen, and the host's reason.
struct RenameFailure {
  enum class Step {
    kRename,  // the kernel's no-replace rename refused
    kLink,    // the hard link under the new name (where the no-replace rename is not had)
    kUnlink,  // the old name could not be removed after the link; the link is taken back
  };
  Step step;
  int error;  // EEXIST when the new name exists
};

// Renames the entry `fromEntry` of the directory `from` to `toEntry` of `to`, relative to the
// directories held open, unless `toEntry` exists, atomically: the kernel's no-replace rename,
// or, where the file system refuses that flag, linkThenUnlink. A plain rename(2) is never
// used: it would silently destroy an existing file of the new name. Nothing when renamed.
std::optional<RenameFailure> renameWithoutReplacing(const OpenDirectory& from,
                                                    const std::string& fromEntry,
                                                    const OpenDirectory& to,
                                                    const std::string& toEntry);

// The no-replace rename in two steps, a hard link under the new name and then the old name
// removed, with signals held back in between so that a kill cannot leave it half done; a
// failing second step takes the link back. Nothing when renamed.
std::optional<RenameFailure> linkThenUnlink(const OpenDirectory& from, const std::string& fromEntry,
                                            const OpenDirectory& to, const std::string& toEntry);

// Holds back every signal that can be held while it lives, so that a kill arriving in the
// middle of a change made in several steps takes effect only once the change is complete.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t previous_;
};

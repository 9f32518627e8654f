// The host file system for the services: the one resolver from DOS names to host paths, and the
// one place that writes, replaces or renames a host file. Not the pure name rules (dos_names),
// the errno mapping (host_errors) or reading the listing (listing_file).
#pragma once

#include <dirent.h>
#include <signal.h>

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

// --- DOS names on the host --------------------------------------------------------------

// The host's current directory as components, the root left out ("/srv/planes" is srv,
// planes). Raises DosError 76, with the errno, when it cannot be had (it was removed).
std::vector<std::string> currentDirectoryComponents();

// True when the host path `path` is a directory (or a link to one).
bool isHostDirectory(const std::string& path);

// A DOS name placed on the host.
struct HostName {
  std::string directory;  // absolute host path of the existing directory that holds the name
  std::string entry;      // the entry as spelled on disk when found; otherwise the name as DOS
                          // would create it (padding dropped, in UTF-8); empty for the root
  bool found = false;     // an entry of that name exists (in any letter case)
  // The whole host path: `directory`, then `entry`.
  std::string path() const;
};

// The entry of the host directory `directory` that bears the DOS name `dosName`: the entry of
// exactly that spelling when there is one, otherwise the first in name order of those that
// are the same DOS name (sameDosName). Bytes from 128 up are code page 437 in `dosName` and
// UTF-8 on the host. Nothing when no entry matches or the directory cannot be read.
std::optional<std::string> findEntry(const std::string& directory, std::string_view dosName);

// Puts `dosName` onto the host. Every DOS name goes through here. A drive letter names the
// host's single file system ("C:\PLANES" is /PLANES, "C:PLANES" is relative); relative names
// start at the current directory; "." and ".." are resolved on the name; then each component
// is matched by findEntry. The name checks are the caller's. Raises DosError 76 when a
// directory on the way does not exist (or ".." climbs above the root), with the host path as
// far as it came.
HostName resolveDosName(std::string_view dosName);

// --- changing host files ---------------------------------------------------------------

// Where writing a file whole failed, and the host's reason. Whatever the step, the name holds
// what it held before and no temporary file is left.
struct WriteFailure {
  enum class Step {
    kCreate,   // no temporary file could be made in the directory
    kWrite,    // writing the bytes into it, or closing it, failed
    kReplace,  // it could not be renamed over the name
  };
  Step step;
  int error;  // the errno of the call that failed
};

// Writes `bytes` as the file `entry` of the host directory `directory`, whole: into a fresh
// temporary file in that directory (created exclusively, never through a link), then renamed
// over the name. So the name holds either what it held or all of `bytes`, never a part; a
// symbolic link planted under the name is replaced, and what it points to stays as it was.
// The name is taken as spelled (the caller resolves its letter case); an empty `entry` is
// refused as kReplace with EISDIR. Signals are held back from the temporary file's creation to
// the rename, so that a kill leaves no temporary file behind. Nothing when the file is written.
std::optional<WriteFailure> replaceFileWhole(const std::string& directory, const std::string& entry,
                                             std::string_view bytes);

// Renames `from` to `to` (host paths) unless `to` exists, atomically: the kernel's no-replace
// rename, or, where the file system refuses that flag, linkThenUnlink. Returns 0 or the errno
// of the refusal (EEXIST when `to` exists). A plain rename(2) is never used: it would silently
// destroy an existing file of the new name.
int renameWithoutReplacing(const std::string& from, const std::string& to);

// The no-replace rename in two steps, a hard link under the new name and then the old name
// removed, with signals held back in between so that a kill cannot leave it half done; a
// failing second step takes the link back. Returns 0 or the errno of the refusal.
int linkThenUnlink(const std::string& from, const std::string& to);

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

// DOS names on the host file system: the one resolver from a DOS name to a host path, and the
// rename that never replaces a file. The pure name rules are in dos_names; the error numbers
// of host refusals in host_errors.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The host's current directory as components, the root left out ("/srv/planes" is srv,
// planes). Raises DosError 76 when it cannot be had (it was removed).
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
// directory on the way does not exist (or ".." climbs above the root).
HostName resolveDosName(std::string_view dosName);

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

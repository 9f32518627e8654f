// What a directory tree holds, taken before and after a run, so that a test can say which
// entries the run changed (and that it changed no other).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

// Every entry under the root by its relative path: its type, and a file's size and contents
// (a fingerprint of them past 1 MiB, with the time of the last change), a link's target, a
// directory's permissions.
using TreeSnapshot = std::map<std::string, std::string>;

inline TreeSnapshot snapshotTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  TreeSnapshot snapshot;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    std::ostringstream description;
    if (S_ISLNK(info.st_mode)) {
      description << "link to " << fs::read_symlink(path, error).string();
    } else if (S_ISDIR(info.st_mode)) {
      description << "directory " << std::oct << (info.st_mode & 07777);
    } else {
      description << "file of " << info.st_size << " bytes, ";
      if (info.st_size <= (1 << 20)) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        description << "holding \"" << contents.str() << "\"";
      } else {
        description << "changed at " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
      }
    }
    snapshot[path.lexically_relative(root).string()] = description.str();
  }
  return snapshot;
}

// The entries that differ between two snapshots: added, removed or changed.
inline std::set<std::string> changedEntries(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::set<std::string> changed;
  for (const auto& [path, description] : before) {
    const auto found = after.find(path);
    if (found == after.end() || found->second != description) changed.insert(path);
  }
  for (const auto& [path, description] : after) {
    if (!before.contains(path)) changed.insert(path);
  }
  return changed;
}

// The DOS name rules and the resolver over arbitrary names, against a small temporary tree
// that the run works in. The pure rules must keep their contracts (a check gives 0, 52 or 64;
// comparing is reflexive, symmetric and blind to letter case; a valid 8.3 name passes the
// check and fits its own pattern); the resolver either says "Path not found" or names an
// existing directory and, when it says so, an existing entry in it; and nothing in the tree
// ever changes, since resolving only looks.
//
// The input is two names: the bytes up to the first byte 0xFF, and the rest.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "services/process/program_end.h"
#include "services/system/dos_names.h"
#include "services/system/host_files.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "DOS names: %s\n", what);
  std::abort();
}

// What the tree holds: every entry's type, size and change time, by path.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshotOf(const fs::path& root) {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    snapshot[entry.path().string()] =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
        std::to_string(info.st_ctim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_sec);
  }
  return snapshot;
}

// The tree: case variants of one name, padding, a blank and a code-page-437 letter in
// directory names, links (one dangling), and a file where a directory might be expected; the
// home directory is one of its folders.
struct Tree {
  fs::path root;
  Snapshot before;

  Tree() {
    std::string pattern = (fs::temp_directory_path() / "quortaxe-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary directory");
    root = pattern;
    for (const char* name : {"Fleet/cub.PLN", "Fleet/CUB.PLN", "Fleet/f16.pln", "Fleet/F16.FLY",
                             "my planes/Jet.Pln", "Caf\xc3\xa9/x.pln", "file.txt"}) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name) << name;
    }
    fs::create_directory(root / "Fleet/Hangar");
    fs::create_symlink("f16.pln", root / "Fleet/link.pln");
    fs::create_symlink("nowhere.pln", root / "Fleet/dangling.pln");
    fs::create_directory_symlink("../my planes", root / "Fleet/Over");
    fs::current_path(root / "Fleet");
    // A name whose first component is "~" starts at the home: one inside the tree.
    ::setenv("HOME", (root / "my planes").c_str(), 1);
    before = snapshotOf(root);
  }
  ~Tree() {
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(root, ignored);
  }

  static Tree& instance() {
    static Tree tree;
    return tree;
  }
};

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void checkPureRules(const std::string& a, const std::string& b) {
  const std::optional<ErrorNumber> error = dosNameError(a);
  if (error && error != ErrorNumber::kBadFileNameOrNumber && error != ErrorNumber::kBadFileName) {
    fail("a check gave another number");
  }
  if ((error == ErrorNumber::kBadFileNameOrNumber) != a.empty()) {
    fail("52 for a name that is not empty, or not for the empty");
  }
  if (!sameDosName(a, a)) fail("a name is not the same as itself");
  if (!sameDosName(a, upperCased(a))) fail("letter case counted");
  if (sameDosName(a, b) != sameDosName(b, a)) fail("comparing is not symmetric");
  if (shortNameFaults(a).any() == isShortName(a)) {
    fail("faults found in a valid 8.3 name, or none in another");
  }
  if (isShortName(a)) {
    if (dosNameError(a)) fail("a valid 8.3 name fails the check");
    if (!matchesDosPattern(a, a) || !matchesDosPattern("*.*", a)) fail("8.3 name misses");
    if (isShortName(b) && !sameDosName(renamedSpelling(a, b), b)) {
      fail("a rename's spelling names another file");
    }
  }
  for (const std::string& component : splitDosName(a).components) {
    if (component.empty() || component.find_first_of("\\/") != std::string::npos) {
      fail("a component that is empty or holds a separator");
    }
  }
  if (const auto full = makeFullPath(a, {"srv", "planes"})) {
    for (const std::string& component : full->dosComponents) {
      if (component == "." || component == "..") fail("a full path kept . or ..");
    }
  }
}

void checkResolution(const std::string& name) {
  HostName host;
  try {
    host = resolveDosName(name);
  } catch (const DosError& error) {
    if (error.number != ErrorNumber::kPathNotFound) {
      fail("resolving failed with a number other than 76");
    }
    return;
  }
  if (host.directory.empty() || host.directory.front() != '/') fail("a relative directory");
  if (!isDirectory(host.directory)) fail("the directory does not exist");
  if (host.entry.find('/') != std::string::npos) fail("an entry that holds a separator");
  if (host.entry.find('\0') != std::string::npos) fail("an entry that holds a NUL");
  if (host.found && !exists(host.path())) fail("found, but there is no such entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Tree& tree = Tree::instance();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\xff');
  const std::string first = input.substr(0, split);
  const std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);

  checkPureRules(first, second);
  checkPureRules(second, first);
  checkResolution(first);
  checkResolution(second);
  if (snapshotOf(tree.root) != tree.before) fail("the tree changed");
  return 0;
}

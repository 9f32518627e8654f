// The file system changing under the program, and planted where it writes: a plane file or
// the whole directory gone between the listing and the renames, the directory made read-only,
// a ".fly" twin appearing (even between the check and the rename), the directory swapped for a
// link while a rename runs, a file system without the no-replace rename, case twins, links
// where plane files or "planes.pck" should be, a listing left from an earlier run, a read-only
// current directory and a full file system. Each run ends in the report it must; renames
// already made stay made; nothing else is lost or replaced, and no old listing is read as new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/console.h"
#include "services/system/host_files.h"
#include "services/process/program_end.h"
#include "services/system.h"
#include "tests/support/failing_system_calls.h"
#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "tests/support/report_message.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::set<std::string>;

// Renames PLANES\F16.pln to .fly through the system services, as the program's renaming does
// (its DOS names padded as the listing gives them); the error number when it is refused.
std::optional<ErrorNumber> renameF16ToFly() {
  ScriptedTerminal terminal;
  HostStreams streams{true, false, [](std::string_view) {}};
  Console console(terminal, streams);
  System system(console, streams, {});
  try {
    system.renameFile("PLANES\\F16     .pln", "PLANES\\F16     .fly");
  } catch (const DosError& error) {
    return error.number;
  }
  return std::nullopt;
}

// The scripted terminal, with something done to the file system when the key loop reads ESC:
// after the listing and the marking, before the renames.
class MeddlingTerminal : public ScriptedTerminal {
 public:
  explicit MeddlingTerminal(std::function<void()> meddle) : meddle_(std::move(meddle)) {}
  KeyEvent readKey(int timeoutMs) override {
    KeyEvent key = ScriptedTerminal::readKey(timeoutMs);
    if (key.kind == KeyEvent::Kind::kKey && key.text == keys::kEsc && meddle_) {
      std::exchange(meddle_, nullptr)();
    }
    return key;
  }

 private:
  std::function<void()> meddle_;
};

// PLANES/A.PLN, B.PLN and C.PLN, each holding its letter.
void writeThreePlanes(const TemporaryDirectory& dir) {
  for (const char* plane : {"A", "B", "C"}) {
    dir.write(std::string("PLANES/") + plane + ".PLN", plane);
  }
}

// Types PLANES, marks A, B and C, and leaves with ESC; the report's message comes back, or ""
// when the run ended without one.
std::string markAllThree(MeddlingTerminal& terminal) {
  terminal.queueText("PLANES\r");
  for (const std::string& key : {std::string("+"), keys::down(), std::string("+"), keys::down(),
                                 std::string("+"), keys::kEsc}) {
    terminal.queueKey(key);
  }
  return reportMessageIn(runProgram(terminal, {}, /*redirectOutput=*/true).output);
}

struct Meddling {
  const char* name;
  std::function<void(const fs::path& planes)> meddle;
  std::string report;
  Entries changed;  // by the meddling and by the run
};
void PrintTo(const Meddling& c, std::ostream* out) { *out << c.name; }

class ChangedAfterTheListing : public ::testing::TestWithParam<Meddling> {};

TEST_P(ChangedAfterTheListing, StopsAtTheFirstRefusedRenameKeepingTheEarlierOnes) {
  TemporaryDirectory dir;
  writeThreePlanes(dir);
  const fs::path planes = dir.path() / "PLANES";
  dir.write("planes.pck", "");  // so that the listing's rewrite counts as no change
  const TreeSnapshot before = snapshotTree(dir.path());

  MeddlingTerminal terminal([&] { GetParam().meddle(planes); });
  EXPECT_EQ(markAllThree(terminal), GetParam().report);
  Entries changed = changedEntries(before, snapshotTree(dir.path()));
  changed.erase("planes.pck");
  EXPECT_EQ(changed, GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChangedAfterTheListing,
    ::testing::Values(
        Meddling{"PlaneFileRemoved",
                 [](const fs::path& planes) { fs::remove(planes / "B.PLN"); },
                 "File not found",
                 {"PLANES/A.PLN", "PLANES/A.FLY", "PLANES/B.PLN"}},
        Meddling{"DirectoryRemoved",
                 [](const fs::path& planes) { fs::remove_all(planes); },
                 "Path not found",
                 {"PLANES", "PLANES/A.PLN", "PLANES/B.PLN", "PLANES/C.PLN"}},
        Meddling{"DirectoryReplacedByAFile",
                 [](const fs::path& planes) {
                   fs::remove_all(planes);
                   std::ofstream(planes) << "a file";
                 },
                 "Path not found",
                 {"PLANES", "PLANES/A.PLN", "PLANES/B.PLN", "PLANES/C.PLN"}},
        // The twin is kept; the rename before it stays made, the one after it is not tried.
        Meddling{"FlyTwinCreated",
                 [](const fs::path& planes) { std::ofstream(planes / "b.fly") << "twin"; },
                 "File already exists",
                 {"PLANES/A.PLN", "PLANES/A.FLY", "PLANES/b.fly"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Permission bits do not stop root, so the run is made as an unprivileged user.
TEST(ChangedAfterTheListingAsAUser, DirectoryMadeReadOnlyIsFileAlreadyExists) {
  TemporaryDirectory dir;
  writeThreePlanes(dir);
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path planes = dir.path() / "PLANES";
  // The user's own directory, so that the user may take away its own right to write.
  ASSERT_EQ(::chown(planes.c_str(), 65534, 65534), 0);
  const std::optional<int> result = runUnprivileged([&] {
    MeddlingTerminal terminal([&] {
      fs::permissions(planes, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    });
    return markAllThree(terminal) == "File already exists" ? 0 : 1;
  });
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "the run did not end in \"File already exists\"";
  EXPECT_EQ(dir.list("PLANES"), (std::vector<std::string>{"A.PLN", "B.PLN", "C.PLN"}));
}

// --- a twin appearing between the check and the rename ---------------------------------

struct RenameUnderRace {
  const char* name;
  // Renames PLANES/F16.PLN to F16.FLY; the host paths are given for the bare host rename.
  std::function<void(const std::string& from, const std::string& to)> rename;
};
void PrintTo(const RenameUnderRace& c, std::ostream* out) { *out << c.name; }

class TwinRace : public ::testing::TestWithParam<RenameUnderRace> {};

// Another process creates the twin at any moment while the rename runs. Whichever comes
// first wins; the twin is never replaced and no file is ever lost.
TEST_P(TwinRace, NeverReplacesTheTwin) {
  TemporaryDirectory dir;
  const std::string from = (dir.path() / "PLANES/F16.PLN").string();
  const std::string to = (dir.path() / "PLANES/F16.FLY").string();
  std::mt19937 jitter(6);
  int renamed = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    fs::remove(to);
    dir.write("PLANES/F16.PLN", "plane");
    std::atomic<bool> go{false};
    bool twinMade = false;
    const int delay = static_cast<int>(jitter() % 200);
    std::thread twin([&] {
      while (!go.load()) {
      }
      for (int spin = 0; spin < delay; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        twinMade = ::write(fd, "twin", 4) == 4;
        ::close(fd);
      }
    });
    go = true;
    GetParam().rename(from, to);
    twin.join();

    const std::string plane = dir.read("PLANES/F16.PLN");
    const std::string fly = dir.read("PLANES/F16.FLY");
    if (twinMade) {
      ASSERT_EQ(fly, "twin") << "round " << round << ": the twin was replaced";
      ASSERT_EQ(plane, "plane") << "round " << round << ": the plane was lost";
      ++refused;
    } else {
      ASSERT_EQ(fly, "plane") << "round " << round;
      ASSERT_EQ(plane, "<missing>") << "round " << round;
      ++renamed;
    }
  }
  RecordProperty("renamed", renamed);
  RecordProperty("refused", refused);
}

INSTANTIATE_TEST_SUITE_P(
    Renames, TwinRace,
    ::testing::Values(
        // The program's rename: the check for the twin, then the kernel's no-replace rename.
        RenameUnderRace{"RenameFile",
                        [](const std::string&, const std::string&) {
                          const std::optional<ErrorNumber> refused = renameF16ToFly();
                          if (refused) {
                            EXPECT_EQ(*refused, ErrorNumber::kFileAlreadyExists);
                          }
                        }},
        // The rename where the file system refuses the kernel's no-replace flag.
        RenameUnderRace{"LinkThenUnlink",
                        [](const std::string& from, const std::string& to) {
                          const fs::path source(from);
                          const OpenDirectory planes(source.parent_path().string());
                          const std::optional<RenameFailure> failure =
                              linkThenUnlink(planes, source.filename().string(), planes,
                                             fs::path(to).filename().string());
                          EXPECT_TRUE(!failure || failure->error == EEXIST) << failure->error;
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a directory swapped for a link while a rename runs --------------------------------

// Another process swaps PLANES, again and again, with a link to a directory that holds a
// case twin of the new name. The check for a twin and the rename happen in the one directory
// the name was resolved to, so no directory ever ends up with two case variants of F16.FLY.
TEST(DirectorySwappedForALink, NeverMakesACaseTwinOfTheNewName) {
  TemporaryDirectory dir;
  const fs::path planes = dir.path() / "PLANES";
  const fs::path swapped = dir.path() / "PLANES.swap";
  int renamed = 0, refused = 0;
  for (int round = 0; round < 200; ++round) {
    fs::remove_all(dir.path() / "real");
    fs::remove_all(dir.path() / "decoy");
    fs::remove(planes);
    fs::remove(swapped);
    dir.write("real/F16.PLN", "plane");
    dir.write("decoy/F16.PLN", "decoy plane");
    dir.write("decoy/f16.fly", "decoy twin");
    fs::create_directory_symlink("real", planes);
    fs::create_directory_symlink("decoy", swapped);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      while (!stop.load()) {
        ::renameat2(AT_FDCWD, planes.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE);
        ++swaps;
      }
    });
    while (swaps.load() == 0) {
    }
    if (renameF16ToFly()) {
      ++refused;
    } else {
      ++renamed;
    }
    stop = true;
    swapper.join();
    for (const char* folder : {"real", "decoy"}) {
      const std::vector<std::string> names = dir.list(folder);
      const bool upper = std::find(names.begin(), names.end(), "F16.FLY") != names.end();
      const bool lower = std::find(names.begin(), names.end(), "f16.fly") != names.end();
      ASSERT_FALSE(upper && lower) << "round " << round << ": case twins made in " << folder;
    }
  }
  RecordProperty("renamed", renamed);
  RecordProperty("refused", refused);
}

// --- a file system without the no-replace rename or hard links -------------------------

// The kernel's answers of such a file system, made by a seccomp filter in a child process:
// renameat2 refuses its flag (EINVAL), linkat is refused with EPERM unless `links` is set.
bool simulateFileSystemWithout(bool links) {
  if (links) return failSystemCalls({{__NR_renameat2, EINVAL}});
  return failSystemCalls({{__NR_renameat2, EINVAL}, {__NR_linkat, EPERM}});
}

struct WithoutNoReplace {
  const char* name;
  bool links;
  std::string said;  // the child's account: the error number, or "renamed", and the files
};
void PrintTo(const WithoutNoReplace& c, std::ostream* out) { *out << c.name; }

class FileSystemWithoutNoReplaceRename : public ::testing::TestWithParam<WithoutNoReplace> {};

TEST_P(FileSystemWithoutNoReplaceRename, RenamesThroughAHardLinkOrRefusesWithError5) {
  TemporaryDirectory dir;
  dir.write("PLANES/F16.PLN", "plane");
  constexpr int kNoFilter = 3;
  const ChildOutcome child = runInChild([&](std::string& said) {
    if (!simulateFileSystemWithout(GetParam().links)) ::_exit(kNoFilter);
    const std::optional<ErrorNumber> refused = renameF16ToFly();
    said = refused ? std::to_string(numberOf(*refused)) : "renamed";
  });
  if (child.exitCode == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
  ASSERT_EQ(child.exitCode, 0) << "signal " << child.signal;
  std::string files;
  for (const std::string& name : dir.list("PLANES")) files += " " + name;
  EXPECT_EQ(child.said + ":" + files, GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, FileSystemWithoutNoReplaceRename,
    ::testing::Values(WithoutNoReplace{"WithHardLinks", true, "renamed: F16.FLY"},
                      // Neither way to rename without replacing: "Illegal function call", for
                      // a reason the table does not list, not "File already exists".
                      WithoutNoReplace{"WithoutHardLinks", false, "5: F16.PLN"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- case twins ---------------------------------------------------------------------------

// a.pln, A.pln and A.PLN are one DOS name: listed once, as A.PLN (the first in name order),
// and its mark renames that very file; its twins stay as they are.
TEST(CaseTwins, AreListedOnceAndTheMarkRenamesTheFileTheLineShows) {
  TemporaryDirectory dir;
  dir.write("PLANES/a.pln", "lower");
  dir.write("PLANES/A.pln", "mixed");
  dir.write("PLANES/A.PLN", "the upper-case one");
  dir.write("PLANES/B.PLN", "b");
  ScriptedTerminal terminal;
  terminal.queueText("PLANES\r");
  terminal.queueKey("+");
  terminal.queueKey(keys::kEsc);
  const ProgramRun run = runProgram(terminal, {}, true);
  EXPECT_EQ(reportMessageIn(run.output), "");
  EXPECT_EQ(run.state.lastIndex, 1) << "A and B, each once";
  EXPECT_EQ(dir.list("PLANES"), (std::vector<std::string>{"A.FLY", "A.pln", "B.PLN", "a.pln"}));
  EXPECT_EQ(dir.read("PLANES/A.FLY"), "the upper-case one");
  EXPECT_NE(dir.read("planes.pck").find("A        PLN       18"), std::string::npos)
      << "the line shows the file it stands for:\n"
      << dir.read("planes.pck");
}

// An interpreter that writes no listing: the one left from an earlier run is not read, and
// nothing is renamed.
TEST(StaleListing, IsNeverReadWhenTheInterpreterWritesNone) {
  TemporaryDirectory dir;
  dir.write("PLANES/A.PLN", "a");
  dir.write("planes.pck", "\r\n Volume in drive C has no label\r\n Directory of  C:\\PLANES\r\n"
                          "\r\nA        PLN        1   3-05-24   2:07p\r\n        1 File(s)\r\n");
  ScriptedTerminal terminal;
  terminal.queueText("PLANES\r");
  terminal.queueKey("+");
  terminal.queueKey(keys::kEsc);
  const ProgramRun run = runProgram(terminal, {"COMSPEC=/bin/true"}, true);
  EXPECT_EQ(reportMessageIn(run.output), "File not found");
  EXPECT_EQ(dir.list("PLANES"), std::vector<std::string>{"A.PLN"});
}

// --- links planted where the program reads and writes ----------------------------------

TEST(PlantedLinks, APlaneFileThatIsALinkIsRenamedAndItsTargetLeftAlone) {
  TemporaryDirectory dir;
  dir.write("elsewhere/real.dat", "the real plane");
  fs::create_directory(dir.path() / "PLANES");
  fs::create_symlink("../elsewhere/real.dat", dir.path() / "PLANES/F16.PLN");
  ScriptedTerminal terminal;
  terminal.queueText("PLANES\r");
  terminal.queueKey("+");
  terminal.queueKey(keys::kEsc);
  const ProgramRun run = runProgram(terminal, {}, true);
  EXPECT_EQ(reportMessageIn(run.output), "");
  EXPECT_EQ(dir.list("PLANES"), std::vector<std::string>{"F16.FLY"});
  EXPECT_TRUE(fs::is_symlink(dir.path() / "PLANES/F16.FLY"));
  EXPECT_EQ(dir.read("elsewhere/real.dat"), "the real plane");
  EXPECT_EQ(dir.list("elsewhere"), std::vector<std::string>{"real.dat"});
}

struct PlantedListing {
  const char* name;
  std::function<void(const fs::path& root)> plant;
  std::vector<std::string> environment;
};
void PrintTo(const PlantedListing& c, std::ostream* out) { *out << c.name; }

class ListingPlantedAsALink : public ::testing::TestWithParam<PlantedListing> {};

// Whatever "planes.pck" leads to is never written through: the built-in listing replaces the
// name itself, and reading changes nothing.
TEST_P(ListingPlantedAsALink, LeavesWhatItLeadsToUntouched) {
  TemporaryDirectory dir;
  dir.write("PLANES/F16.PLN", "f16");
  dir.write("elsewhere/victim.txt", "the user's own file\r\n");
  GetParam().plant(dir.path());
  const TreeSnapshot before = snapshotTree(dir.path());
  ScriptedTerminal terminal;
  terminal.queueText("PLANES\r");
  terminal.queueKey(keys::kEsc);
  runProgram(terminal, GetParam().environment, true);
  Entries changed = changedEntries(before, snapshotTree(dir.path()));
  changed.erase("planes.pck");
  EXPECT_EQ(changed, Entries{});
  EXPECT_EQ(dir.list("elsewhere"), std::vector<std::string>{"victim.txt"});
}

void symbolicLinkToVictim(const fs::path& root) {
  fs::create_symlink("elsewhere/victim.txt", root / "planes.pck");
}

INSTANTIATE_TEST_SUITE_P(
    Links, ListingPlantedAsALink,
    ::testing::Values(
        PlantedListing{"SymbolicLink", symbolicLinkToVictim, {}},
        // An interpreter that writes nothing: the link is left in place, and never read as the
        // listing it did not write.
        PlantedListing{"SymbolicLinkLeftInPlace", symbolicLinkToVictim, {"COMSPEC=/bin/true"}},
        // A link to nothing: following it would create the file it names.
        PlantedListing{"DanglingLink",
                       [](const fs::path& root) {
                         fs::create_symlink("elsewhere/created.txt", root / "planes.pck");
                       },
                       {}},
        PlantedListing{"HardLink",
                       [](const fs::path& root) {
                         fs::create_hard_link(root / "elsewhere/victim.txt", root / "planes.pck");
                       },
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- where the listing cannot be written -----------------------------------------------

// A listing left by an earlier run, of another directory: it names only B. Read as the new one,
// the mark on its first entry would rename B; the new listing's first entry is A.
const std::string kStaleListing =
    "\r\n Volume in drive C has no label\r\n Directory of  C:\\OTHER\r\n\r\n"
    "B        PLN        1   3-05-24   2:07p\r\n        1 File(s)      1024 bytes free\r\n";

struct Unwritable {
  const char* name;
  std::optional<fs::perms> staleListing;  // an old planes.pck, with these permissions
  std::string report;                     // "" when the run goes on to ESC
  std::string said;                       // the built-in interpreter's own line, if any
  Entries changed;
};
void PrintTo(const Unwritable& c, std::ostream* out) { *out << c.name; }

class UnwritableCurrentDirectory : public ::testing::TestWithParam<Unwritable> {};

// A current directory the user cannot create files in. Permission bits do not stop root, so
// the run is made as an unprivileged user.
TEST_P(UnwritableCurrentDirectory, NeverReadsAStaleListing) {
  const Unwritable& c = GetParam();
  TemporaryDirectory dir;
  dir.write("PLANES/A.PLN", "a");
  dir.write("PLANES/B.PLN", "b");
  fs::permissions(dir.path() / "PLANES", fs::perms::all);
  if (c.staleListing) {
    dir.write("planes.pck", kStaleListing);
    fs::permissions(dir.path() / "planes.pck", *c.staleListing);
  }
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const TreeSnapshot before = snapshotTree(dir.path());
  const std::optional<int> result = runUnprivileged([&] {
    ScriptedTerminal terminal;
    terminal.queueText("PLANES\r");
    terminal.queueKey("+");
    terminal.queueKey(keys::kEsc);
    const ProgramRun run = runProgram(terminal, {}, true);
    if (reportMessageIn(run.output) != c.report) return 1;
    const bool said = run.output.find(c.said + "\r\n") != std::string::npos;
    return c.said.empty() || said ? 0 : 2;
  });
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << (*result == 1 ? "the run did not end in \"" + c.report + "\""
                                         : "no \"" + c.said + "\"");
  EXPECT_EQ(changedEntries(before, snapshotTree(dir.path())), c.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, UnwritableCurrentDirectory,
    ::testing::Values(
        Unwritable{"NoListingYet", std::nullopt, "Path/File access error", "File creation error",
                   {}},
        // Neither made anew nor writable in place: the old listing stays as it is, unread.
        Unwritable{"StaleListingReadOnly", fs::perms::owner_all | fs::perms::others_read,
                   "Path/File access error", "File creation error", {}},
        // Writable in place, as a shell's redirection would write it: the new listing is read.
        Unwritable{"StaleListingWritable", fs::perms::all, "", "",
                   {"planes.pck", "PLANES/A.PLN", "PLANES/A.FLY"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system of 64 KiB, filled to the last byte, in a mount namespace of the child's own.
// With an old listing of more bytes than the new one, the new one is written in its place, as
// a shell's redirection would; without one, the run ends in the report of a device failure.
TEST(FullFileSystem, WritesInPlaceOfAnOldListingOrEndsInTheReport) {
  TemporaryDirectory dir;
  fs::create_directory(dir.path() / "small");
  const std::string small = (dir.path() / "small").string();
  constexpr int kCannotMount = 3;
  const ChildOutcome child = runInChild([&](std::string& said) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(kCannotMount);
    }
    fs::current_path(small);
    fs::create_directory("PLANES");
    std::ofstream("PLANES/A.PLN") << "a";
    std::ofstream("PLANES/B.PLN") << "b";
    std::ofstream("planes.pck") << kStaleListing << std::string(8192, 'x');
    auto fill = [](const char* name) {
      std::ofstream filler(name, std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
      filler.close();
      std::ofstream tail(std::string(name) + ".tail", std::ios::binary);
      while (tail.put('x')) {
      }
    };
    fill("filler");
    auto run = [&](const char* name) {
      const TreeSnapshot before = snapshotTree(small);
      ScriptedTerminal terminal;
      terminal.queueText("PLANES\r");
      terminal.queueKey("+");
      terminal.queueKey(keys::kEsc);
      const ProgramRun run = runProgram(terminal, {}, true);
      said += std::string(name) + ": " +
              (run.output.find("Insufficient disk space\r\n") != std::string::npos ? "said full, "
                                                                                     : "") +
              "report \"" + reportMessageIn(run.output) + "\"";
      for (const std::string& entry : changedEntries(before, snapshotTree(small))) {
        said += ", changed " + entry;
      }
      said += "\n";
    };
    run("old listing");
    fs::remove("planes.pck");
    fill("filler2");
    run("none");
    fs::current_path("/");
    ::umount(small.c_str());
  });
  if (child.exitCode == kCannotMount) {
    GTEST_SKIP() << "cannot mount a small file system here (no mount namespace or no right "
                    "to mount tmpfs)";
  }
  ASSERT_EQ(child.exitCode, 0) << "the run died by signal " << child.signal;
  EXPECT_EQ(child.said,
            "old listing: report \"\", changed PLANES/A.FLY, changed PLANES/A.PLN, "
            "changed planes.pck\n"
            "none: said full, report \"Device I/O error\"\n");
}

}  // namespace

// The host file system: host paths, the resolver on real temporary directories, the file
// written whole, and the rename that never replaces a file.
#include "services/system/host_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "services/process/program_end.h"
#include "services/system/dos_names.h"
#include "tests/support/dos_error_of.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/program_run.h"
#include "tests/support/unprivileged.h"
#include "tests/support/whole_second_file_system.h"

namespace {

namespace fs = std::filesystem;
using enum ErrorNumber;

// The DOS spelling of a host directory: drive C, backslashes, upper case.
std::string dosFormOf(const fs::path& directory) {
  std::string text = directory.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  return "C:" + text;
}

std::optional<ErrorNumber> resolvingErrorOf(const std::string& name) {
  return dosErrorOf([&] { resolveDosName(name); });
}

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three case variants of one DOS name, and a folder with a blank in its name.
    dir_.write("Fleet/cub.PLN", "lower base");
    dir_.write("Fleet/CUB.PLN", "upper");
    dir_.write("Fleet/Cub.pln", "mixed");
    dir_.write("Fleet/f16.pln", "f16");
    dir_.write("my planes/Jet.Pln", "jet");
    dir_.write("Caf\xc3\xa9/x.pln", "x");  // "Café" in UTF-8
  }
  TemporaryDirectory dir_;
};

TEST_F(HostFilesTest, ResolvesEachComponentWhateverItsLetterCase) {
  struct Case {
    const char* name;
    std::string dosName;
    std::string expected;  // relative to the temporary directory
    bool found;
  };
  const std::string absolute = dosFormOf(dir_.path());
  const Case cases[] = {
      // Every spelling stands for the same one of the case variants, so that the name a
      // listing shows and the name a rename builds from it reach the same file.
      {"EverySpellingTheFirstInNameOrder", "Fleet\\cub.PLN", "Fleet/CUB.PLN", true},
      {"FirstCaseVariantInNameOrder", "FLEET\\cub.pln", "Fleet/CUB.PLN", true},
      {"ListingPadding", "fleet\\F16     .pln", "Fleet/f16.pln", true},
      {"DriveAndRootOnEveryComponent", absolute + "\\FLEET\\F16.PLN", "Fleet/f16.pln", true},
      {"DriveRelativeWithSlashes", "c:fleet/F16.PLN", "Fleet/f16.pln", true},
      {"DotAndDotDot", "nowhere\\..\\.\\FLEET\\.\\f16.pln", "Fleet/f16.pln", true},
      {"DotDotThroughCurrentDirectory",
       "..\\" + dir_.path().filename().string() + "\\fleet\\f16.pln", "Fleet/f16.pln", true},
      {"BlankInsideDirectory", "MY PLANES\\JET.PLN", "my planes/Jet.Pln", true},
      {"CodePage437BytesAsUtf8", "CAF\x82\\X.PLN", "Caf\xc3\xa9/x.pln", true},
      {"NewNameAsUtf8", "\x82T\x82.PLN", "\xc3\xa9T\xc3\xa9.PLN", false},
      {"NewNameAsDosCreatesIt", "FLEET\\F16     .fly", "Fleet/F16.fly", false},
      {"NewNameInCurrentDirectory", "planes.pck", "planes.pck", false},
  };
  for (const Case& c : cases) {
    const HostName host = resolveDosName(c.dosName);
    EXPECT_EQ(host.path(), (dir_.path() / c.expected).string()) << c.name;
    EXPECT_EQ(host.found, c.found) << c.name;
  }
}

// A directory typed as the host spells it is that directory, whatever case twins stand beside
// it: a twin planted in a shared place cannot redirect the listing and the renames, nor hide
// the directory behind a file of its name. Only a spelling that is no entry's own falls back
// to the first case variant in name order.
TEST_F(HostFilesTest, ADirectorySpelledAsOnDiskIsTheOneMeant) {
  dir_.write("shared/t25/planes/A.PLN", "the user's");
  dir_.write("shared/T25/planes/EVIL.PLN", "planted");
  dir_.write("hidden/planes/A.PLN", "the user's");
  dir_.write("hidden/Planes", "a file twin");
  struct Case {
    const char* name;
    std::string dosName;
    std::string expected;  // relative to the temporary directory
  };
  const Case cases[] = {
      {"TypedLowerCase", "shared\\t25\\planes\\A.PLN", "shared/t25/planes/A.PLN"},
      {"TypedUpperCase", "shared\\T25\\planes\\EVIL.PLN", "shared/T25/planes/EVIL.PLN"},
      {"NeitherSpellingFirstInNameOrder", "shared\\t25\\planes\\..\\..\\T25\\PLANES\\X.PLN",
       "shared/T25/planes/X.PLN"},
      {"AFileTwinHidesNothing", "hidden\\planes\\A.PLN", "hidden/planes/A.PLN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveDosName(c.dosName).path(), (dir_.path() / c.expected).string()) << c.name;
  }
  EXPECT_EQ(resolvingErrorOf("shared\\t25\\planes\\EVIL.PLN"), std::nullopt)
      << "a missing file in the typed directory is only a missing file";
  EXPECT_FALSE(resolveDosName("shared\\t25\\planes\\EVIL.PLN").found);
}

TEST_F(HostFilesTest, AMissingDirectoryOnTheWayIsPathNotFound) {
  EXPECT_EQ(resolvingErrorOf("HANGAR\\F16.PLN"), kPathNotFound);
  EXPECT_EQ(resolvingErrorOf("FLEET\\F16.PLN\\X.PLN"), kPathNotFound) << "a file is no directory";
  EXPECT_EQ(resolvingErrorOf("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X"), kPathNotFound)
      << "above the root";
  EXPECT_EQ(resolvingErrorOf("FLEET\\NOSUCH.PLN"), std::nullopt) << "only the file is missing";

  // The error says how far the path came.
  const std::optional<DosError> missing = dosErrorRaisedBy([] { resolveDosName("HANGAR\\X"); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->hostPath, (dir_.path() / "HANGAR").string());
}

// The directory a DOS name names is found as every directory on the way of a name is, its
// last component too.
TEST_F(HostFilesTest, OpenDosDirectoryFindsEachComponentAsTheWayToANameDoes) {
  dir_.write("fleet/other.pln", "a twin of Fleet, spelled otherwise");
  dir_.write("MY PLANES/x.pln", "a twin of my planes, first in byte order");
  struct Case {
    const char* name;
    std::string dosName;
    std::string expected;  // relative to the temporary directory
  };
  const std::string absolute = dosFormOf(dir_.path());
  const Case cases[] = {
      {"TypedAsSpelled", "Fleet", "Fleet"},
      {"TheTwinTypedAsSpelled", "fleet\\", "fleet"},
      {"NoEntrysOwnSpellingTakesTheFirstTwinInByteOrder", "My Planes", "MY PLANES"},
      {"CurrentDirectory", "", ""},
      {"Dot", ".", ""},
      {"DriveAlone", "C:", ""},
      {"DriveAndRoot", absolute + "\\my planes", "my planes"},
      {"DotDot", "fleet\\..\\my planes\\.", "my planes"},
  };
  for (const Case& c : cases) {
    const OpenDirectory directory = openDosDirectory(c.dosName);
    EXPECT_EQ(directory.path(), c.expected.empty() ? dir_.path().string()
                                                   : (dir_.path() / c.expected).string())
        << c.name;
    struct stat held {};
    struct stat named {};
    ASSERT_EQ(::fstat(directory.fd(), &held), 0) << c.name;
    ASSERT_EQ(::stat(directory.path().c_str(), &named), 0) << c.name;
    EXPECT_EQ(held.st_ino, named.st_ino) << c.name << ": the directory held is the one named";
  }
  EXPECT_EQ(openDosDirectory("\\").path(), "/");
}

TEST_F(HostFilesTest, OpenDosDirectoryOfNoDirectoryIsPathNotFound) {
  dir_.write("HANGAR", "a file twin of a directory, first in byte order");
  dir_.write("hangar/f16.pln", "f16");
  struct Case {
    const char* name;
    std::string dosName;
    std::string hostPath;  // as far as the way came, relative to the temporary directory
    int hostErrno;
  };
  const Case cases[] = {
      {"Missing", "DEPOT", "DEPOT", 0},
      {"MissingOnTheWay", "DEPOT\\ONE", "DEPOT", 0},
      {"AFile", "FLEET\\F16.PLN", "Fleet/f16.pln", ENOTDIR},
      // The rule takes the first twin whatever it is; only the host's own spelling of the
      // directory reaches it past a file twin.
      {"TheFirstTwinAFile", "Hangar", "HANGAR", ENOTDIR},
  };
  for (const Case& c : cases) {
    const std::optional<DosError> error = dosErrorRaisedBy([&] { openDosDirectory(c.dosName); });
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->number, kPathNotFound) << c.name;
    EXPECT_EQ(error->hostPath, (dir_.path() / c.hostPath).string()) << c.name;
    EXPECT_EQ(error->hostErrno, c.hostErrno) << c.name;
  }
  EXPECT_EQ(openDosDirectory("hangar").path(), (dir_.path() / "hangar").string());
  EXPECT_EQ(dosErrorOf([] { openDosDirectory("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\.."); }),
            kPathNotFound)
      << "above the root";
}

// --- the home directory ----------------------------------------------------------------

// A first component "~" and where it leads, with $HOME as a case sets it ("{dir}" stands for
// the test's temporary directory, which is the current one; nothing: unset).
struct HomeCase {
  const char* name;
  std::optional<std::string> home;
  std::string dosName;
  std::string expected;  // the directory reached, "{dir}" as above
};
void PrintTo(const HomeCase& c, std::ostream* out) { *out << c.name; }

std::string inDirectory(std::string text, const fs::path& dir) {
  const size_t at = text.find("{dir}");
  return at == std::string::npos ? text : text.replace(at, 5, dir.string());
}

// The test's own $HOME, put back as it was found afterwards; a home with plane files, and a
// directory really named "~" (and "~user") in the current directory beside it.
class HomeDirectory : public ::testing::TestWithParam<HomeCase> {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_ = home;
    dir_.write("home/fs/PLANES/CUB.PLN", "cub");
    dir_.write("home/fs/PLANES/jet.pln", "jet");
    dir_.write("~/fs/PLANES/CUB.PLN", "not the home's");
    dir_.write("~user/x.pln", "x");
    dir_.write("my home+\xc3\xbc/fs/x.pln", "x");
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  void setHome(const std::optional<std::string>& home) {
    if (home) {
      ::setenv("HOME", inDirectory(*home, dir_.path()).c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  TemporaryDirectory dir_;
  std::optional<std::string> saved_;
};

TEST_P(HomeDirectory, LeadsWhereAShellReadsIt) {
  setHome(GetParam().home);
  const OpenDirectory directory = openDosDirectory(GetParam().dosName);
  EXPECT_EQ(directory.path(), inDirectory(GetParam().expected, dir_.path()));
  struct stat held {};
  struct stat named {};
  ASSERT_EQ(::fstat(directory.fd(), &held), 0);
  ASSERT_EQ(::stat(inDirectory(GetParam().expected, dir_.path()).c_str(), &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino) << "the directory held is the one named";
}

INSTANTIATE_TEST_SUITE_P(
    Names, HomeDirectory,
    ::testing::Values(
        HomeCase{"Alone", "{dir}/home", "~", "{dir}/home"},
        HomeCase{"AloneWithASeparator", "{dir}/home", "~\\", "{dir}/home"},
        HomeCase{"ForwardSlashes", "{dir}/home", "~/fs/PLANES", "{dir}/home/fs/PLANES"},
        HomeCase{"BackslashesAndUpperCase", "{dir}/home", "~\\FS\\PLANES", "{dir}/home/fs/PLANES"},
        HomeCase{"MixedAndDoubledSeparators", "{dir}/home", "~\\/fs//PLANES\\",
                 "{dir}/home/fs/PLANES"},
        // Past the first component, "~" is an ordinary name: here the one beside the home.
        HomeCase{"DotDotOutOfTheHome", "{dir}/home", "~\\..\\~\\FS", "{dir}/~/fs"},
        HomeCase{"ADirectoryNamedTildeByDot", "{dir}/home", ".\\~", "{dir}/~"},
        HomeCase{"ADirectoryNamedTildeByDotSlash", "{dir}/home", "./~/fs/PLANES",
                 "{dir}/~/fs/PLANES"},
        HomeCase{"TildeUserIsAName", "{dir}/home", "~user", "{dir}/~user"},
        HomeCase{"DriveRelativeIsAName", "{dir}/home", "C:~\\fs", "{dir}/~/fs"},
        HomeCase{"Unset", std::nullopt, "~/fs", "{dir}/~/fs"},
        HomeCase{"Empty", "", "~/fs", "{dir}/~/fs"},
        // A relative $HOME goes on from the current directory, as a shell's "~" leads there.
        HomeCase{"Relative", "home", "~/fs/PLANES", "{dir}/home/fs/PLANES"},
        HomeCase{"RelativeWithDots", "./home/fs/..", "~", "{dir}/home"},
        // Its dots are read on the text, as a typed name's are; the root's parent is the root.
        HomeCase{"DotDotThroughAMissingDirectory", "{dir}/nowhere/../home", "~", "{dir}/home"},
        HomeCase{"TrailingSlashes", "{dir}/home//", "~/fs", "{dir}/home/fs"},
        HomeCase{"TheRoot", "/", "~", "/"},
        HomeCase{"AboveTheRoot", "/../..", "~", "/"},
        // A host path holds what no DOS name could: taken as the host spells it.
        HomeCase{"CharactersNoDosNameHolds", "{dir}/my home+\xc3\xbc", "~\\FS",
                 "{dir}/my home+\xc3\xbc/fs"}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

// The file a name under "~" stands for is found there as anywhere: a rename and the listing
// reach the same file.
TEST_F(HomeDirectory, AFileUnderTheHomeIsFoundInIt) {
  setHome("{dir}/home");
  const HostName cub = resolveDosName("~\\fs\\PLANES\\cub.pln");
  EXPECT_TRUE(cub.found);
  EXPECT_EQ(cub.path(), (dir_.path() / "home/fs/PLANES/CUB.PLN").string());
  const HostName jet = resolveDosName("~/fs/PLANES\\JET     .pln");
  EXPECT_TRUE(jet.found);
  EXPECT_EQ(jet.path(), (dir_.path() / "home/fs/PLANES/jet.pln").string());
}

// A home that is not there leaves the way where it came: "Path not found", with its path.
TEST_F(HomeDirectory, AMissingHomeIsPathNotFoundWithItsPath) {
  setHome("{dir}/nohome");
  const std::optional<DosError> error = dosErrorRaisedBy([] { openDosDirectory("~/fs"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->number, kPathNotFound);
  EXPECT_EQ(error->hostPath, (dir_.path() / "nohome").string());
  EXPECT_EQ(error->hostErrno, ENOENT);
  setHome("{dir}/home");
  EXPECT_EQ(dosErrorOf([] { openDosDirectory("~\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\.."); }),
            kPathNotFound)
      << "above the root";
}

// Once held, the directory is read where it was found, even when its path is swapped for a
// link to another directory meanwhile.
TEST_F(HostFilesTest, AHeldDirectoryIsReadWhereItWasFound) {
  dir_.write("decoy/planted.pln", "decoy");
  const OpenDirectory fleet = openDosDirectory("FLEET");
  fs::rename(dir_.path() / "Fleet", dir_.path() / "Fleet.real");
  fs::create_directory_symlink("decoy", dir_.path() / "Fleet");
  const DirectoryStream stream = fleet.entries();
  ASSERT_TRUE(stream);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream.get())) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CUB.PLN", "Cub.pln", "cub.PLN", "f16.pln"}));
}

TEST_F(HostFilesTest, ADirectoryThatMayOnlyBeSearchedGivesNoEntries) {
  dir_.write("hidden/f16.pln", "f16");
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_exec | fs::perms::group_exec |
                                              fs::perms::others_exec);
  const std::string hidden = (dir_.path() / "hidden").string();
  const std::optional<int> result = runUnprivileged([&] {
    const OpenDirectory directory(hidden);
    if (!directory.isOpen()) return 1;
    if (directory.entries()) return 2;
    return errno == EACCES ? 0 : 3;
  });
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_all);
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "1: not held, 2: read, 3: another errno";
}

// A name not found in a directory that may only be searched is said to be unread: it may be
// there in another letter case, which only a read would find; one that is there as spelled is
// found all the same.
TEST_F(HostFilesTest, ANameNotFoundWhereOnlySearchingIsAllowedIsUnread) {
  dir_.write("hidden/f16.pln", "f16");
  dir_.write("hidden/JET.PLN", "jet");
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_exec | fs::perms::group_exec |
                                              fs::perms::others_exec);
  const std::optional<int> result = runUnprivileged([&] {
    const HostName f16 = resolveDosName("hidden\\F16.PLN");
    if (f16.found) return 1;
    if (!f16.unread) return 2;
    const HostName jet = resolveDosName("hidden\\JET.PLN");
    if (!jet.found || jet.unread) return 3;
    return 0;
  });
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_all);
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "1: found without a read, 2: not said unread, 3: the spelled one";
}

TEST_F(HostFilesTest, FindEntryIgnoresNamesThatAreNotTheSameDosName) {
  EXPECT_EQ(findEntry((dir_.path() / "Fleet").string(), "F16.PL"), std::nullopt);
  EXPECT_EQ(findEntry((dir_.path() / "Fleet").string(), "F16 .PLN"), "f16.pln");
  EXPECT_EQ(findEntry((dir_.path() / "nowhere").string(), "F16.PLN"), std::nullopt);
}

// Padding belongs to DOS names: a host name whose base or extension ends in blanks is never
// what a DOS name stands for, with or without the blanks, so that writing "planes.pck" or
// renaming "F16     .pln" never reaches a user's file of such a name.
TEST_F(HostFilesTest, AHostNameWithBlanksAtTheEndOfAPartIsNeverDesignated) {
  dir_.write("notes/planes  .pck", "notes");
  dir_.write("notes/planes.pck ", "more notes");
  dir_.write("notes/F16     .pln", "padded on disk");
  dir_.write("notes/my planes.pln", "a blank inside");
  for (const char* name : {"NOTES\\planes.pck", "NOTES\\planes  .pck", "NOTES\\planes.pck ",
                           "NOTES\\F16     .pln", "NOTES\\F16.PLN"}) {
    const HostName host = resolveDosName(name);
    EXPECT_FALSE(host.found) << name << " found " << host.entry;
    EXPECT_EQ(host.entry.find(' '), std::string::npos) << name << ": created as " << host.entry;
  }
  const HostName inside = resolveDosName("NOTES\\MY PLANES.PLN");
  EXPECT_TRUE(inside.found) << "a blank inside the name is spelled where it stands";
  EXPECT_EQ(inside.entry, "my planes.pln");
}

// Where a directory may be searched but not read, the spellings that need no scan still work.
TEST_F(HostFilesTest, ADirectoryThatCannotBeReadStillFindsTheNameSpelledAsOnDisk) {
  dir_.write("hidden/f16.pln", "f16");
  dir_.write("hidden/CUB.PLN", "cub");
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_exec | fs::perms::group_exec |
                                              fs::perms::others_exec);
  const std::string hidden = (dir_.path() / "hidden").string();
  const std::optional<int> result = runUnprivileged([&] {
    if (findEntry(hidden, "f16.pln") != std::optional<std::string>("f16.pln")) return 1;
    if (findEntry(hidden, "cub.pln") != std::optional<std::string>("CUB.PLN")) return 2;
    return findEntry(hidden, "F16.PLN") == std::nullopt ? 0 : 3;
  });
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_all);
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "1: the exact spelling, 2: the upper-case one, 3: a guess";
}

// A name of few letters is found by looking up its spellings one by one, a long one by reading
// the directory, and so is a name of many variants in a small directory, which costs less to
// read: whichever way, the entry chosen is the first designated one in byte order, as the rule
// says, checked here against every entry of a directory full of near misses, small, and then
// crowded with 10,000 other entries so that every 8.3 name is looked up.
TEST_F(HostFilesTest, FindEntryChoosesTheFirstDesignatedEntryInByteOrder) {
  const std::vector<std::string> entries = {
      "f16.pln",  "F16.pLn",      "f16.PLN",     "f16",        "F16.",        "f16..",
      "a.b.",     "A.b",          "a.B.c",       ".pln",       ".PlN",        "x y.pln",
      "X y.PLN",  "f16.pl",       "F16 .pln",    "f16.pln ",   "aBcDeFgHiJkLmNoPq.rst",
      "ABCDEFGHIJKLMNOPQ.rsT",    "abcdefghijklmnopq.RST",      "12345678.123",
      "pLanes.pCk", "planes.PCK", "PLANES.pck.", "planes.pc",   "albatrOS.fly"};
  for (const std::string& entry : entries) dir_.write("near/" + entry, entry);
  const std::string near = (dir_.path() / "near").string();
  const std::vector<std::string> names = {
      "F16.PLN", "f16     .pln", "f16.plN ", "F16",   "f16.",  "F16 .",  "a.b",   "A.B.",
      "a.b.c",   "A.B.C",        ".pln",     "x y.pln", "X Y.PLN", "F16.PL", "F16.PLNX",
      "abcdefghijklmnopq.rst",   "ABCDEFGHIJKLMNOPQ.RST  ",    "12345678.123", "cub",
      "planes.pck", "PLANES.PCK.", "ALBATROS.FLY", "albatros.fl"};
  auto expectFirstInByteOrder = [&](const char* where) {
    for (const std::string& name : names) {
      std::optional<std::string> expected;
      for (const std::string& entry : entries) {
        if (designates(name, entry) && (!expected || entry < *expected)) expected = entry;
      }
      EXPECT_EQ(findEntry(near, name), expected) << name << " in the " << where << " directory";
    }
  };
  expectFirstInByteOrder("small");
  for (int filler = 0; filler < 10'000; ++filler) {
    std::ofstream(dir_.path() / "near" / ("zz" + std::to_string(filler)));
  }
  expectFirstInByteOrder("crowded");
}

TEST(JoinHostPath, PutsOneSeparatorBetween) {
  EXPECT_EQ(joinHostPath("/srv/planes", "f16.pln"), "/srv/planes/f16.pln");
  EXPECT_EQ(joinHostPath("/", "srv"), "/srv");
  EXPECT_EQ(joinHostPath("/srv", ""), "/srv");
  EXPECT_EQ(joinHostPath("/", ""), "/");
  EXPECT_EQ(joinHostPath("/srv", "my planes"), "/srv/my planes");
}

TEST_F(HostFilesTest, ReplaceFileWholeWritesANewFileOrReplacesAnOldOne) {
  const std::string directory = (dir_.path() / "Fleet").string();
  sigset_t before;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  EXPECT_EQ(replaceFileWhole(OpenDirectory(directory), "planes.pck", "listing"), std::nullopt);
  sigset_t after;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &after), 0);
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal))
        << "signal " << signal << " is let through again as before";
  }
  EXPECT_EQ(dir_.read("Fleet/planes.pck"), "listing");
  dir_.write("Fleet/old.pck", std::string(10000, 'o'));  // longer than what replaces it
  EXPECT_EQ(replaceFileWhole(OpenDirectory(directory), "old.pck", "short"), std::nullopt);
  EXPECT_EQ(dir_.read("Fleet/old.pck"), "short");
  EXPECT_EQ(replaceFileWhole(OpenDirectory(directory), "empty.pck", ""), std::nullopt);
  EXPECT_EQ(dir_.read("Fleet/empty.pck"), "");
  // A file of two names loses the one replaced; the other keeps the old contents.
  dir_.write("Fleet/shared.pck", "both names");
  fs::create_hard_link(dir_.path() / "Fleet/shared.pck", dir_.path() / "Fleet/other.pck");
  EXPECT_EQ(replaceFileWhole(OpenDirectory(directory), "shared.pck", "new"), std::nullopt);
  EXPECT_EQ(dir_.read("Fleet/shared.pck"), "new");
  EXPECT_EQ(dir_.read("Fleet/other.pck"), "both names");
  EXPECT_EQ(fs::hard_link_count(dir_.path() / "Fleet/other.pck"), 1u);
  EXPECT_EQ(dir_.list("Fleet"),
            (std::vector<std::string>{"CUB.PLN", "Cub.pln", "cub.PLN", "empty.pck", "f16.pln",
                                      "old.pck", "other.pck", "planes.pck", "shared.pck"}))
      << "no temporary file stays";
  EXPECT_EQ(replaceFileWhole(OpenDirectory("/"), "", "x")->step, WriteFailure::Step::kReplace)
      << "a directory is no file name";
}

TEST_F(HostFilesTest, ReplaceFileWholeReplacesAPlantedLinkAndLeavesItsTarget) {
  dir_.write("victim.txt", "keep me");
  fs::create_symlink("victim.txt", dir_.path() / "planes.pck");
  fs::create_symlink("nowhere/planes.pck", dir_.path() / "dangling.pck");
  EXPECT_EQ(replaceFileWhole(OpenDirectory(dir_.path().string()), "planes.pck", "listing"),
            std::nullopt);
  EXPECT_EQ(replaceFileWhole(OpenDirectory(dir_.path().string()), "dangling.pck", "listing"),
            std::nullopt);
  EXPECT_EQ(dir_.read("victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir_.path() / "planes.pck"));
  EXPECT_FALSE(fs::is_symlink(dir_.path() / "dangling.pck"));
  EXPECT_EQ(dir_.read("planes.pck"), "listing");
}

TEST_F(HostFilesTest, ReplaceFileWholeSaysWhichStepFailedAndChangesNothing) {
  dir_.write("keep.pck", "old listing");
  fs::create_directory(dir_.path() / "folder.pck");
  dir_.write("folder.pck/inside", "x");
  const std::vector<std::string> before = dir_.list();
  const std::string directory = dir_.path().string();

  const std::optional<WriteFailure> noDirectory =
      replaceFileWhole(OpenDirectory(directory + "/nowhere"), "planes.pck", "x");
  ASSERT_TRUE(noDirectory);
  EXPECT_EQ(noDirectory->step, WriteFailure::Step::kCreate);
  EXPECT_EQ(noDirectory->error, ENOENT);

  const std::optional<WriteFailure> ontoADirectory =
      replaceFileWhole(OpenDirectory(directory), "folder.pck", "x");
  ASSERT_TRUE(ontoADirectory);
  EXPECT_EQ(ontoADirectory->step, WriteFailure::Step::kReplace);
  EXPECT_EQ(ontoADirectory->error, EISDIR);

  // A file may not grow past 4 bytes: the write fails, and the old listing stays.
  std::optional<WriteFailure> tooBig;
  {
    const FileSizeLimit limit(4);
    ASSERT_TRUE(limit.active());
    tooBig = replaceFileWhole(OpenDirectory(directory), "keep.pck", "longer");
  }
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->step, WriteFailure::Step::kWrite);
  EXPECT_EQ(tooBig->error, EFBIG);

  EXPECT_EQ(dir_.list(), before) << "no temporary file stays, nothing new";
  EXPECT_EQ(dir_.read("keep.pck"), "old listing");
  EXPECT_EQ(dir_.read("folder.pck/inside"), "x");
}

TEST_F(HostFilesTest, ReplaceFileWholeInAReadOnlyDirectoryCannotCreate) {
  dir_.write("locked/planes.pck", "old listing");
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_.path() / "locked/planes.pck", fs::perms::all);
  // Permission bits do not stop root, so the write is made as an unprivileged user.
  const std::string directory = (dir_.path() / "locked").string();
  const std::optional<int> result = runUnprivileged([&] {
    const std::optional<WriteFailure> failure =
        replaceFileWhole(OpenDirectory(directory), "planes.pck", "new");
    if (!failure) return 1;
    if (failure->step != WriteFailure::Step::kCreate) return 2;
    return failure->error == EACCES ? 0 : 3;
  });
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "1: written, 2: another step, 3: another errno";
  EXPECT_EQ(dir_.read("locked/planes.pck"), "old listing");
  EXPECT_EQ(dir_.list("locked"), std::vector<std::string>{"planes.pck"});
}

TEST_F(HostFilesTest, RenameWithoutReplacingMovesAFile) {
  const OpenDirectory fleet((dir_.path() / "Fleet").string());
  EXPECT_EQ(renameWithoutReplacing(fleet, "f16.pln", fleet, "f16.fly"), std::nullopt);
  EXPECT_FALSE(dir_.exists("Fleet/f16.pln"));
  EXPECT_EQ(dir_.read("Fleet/f16.fly"), "f16");
}

TEST_F(HostFilesTest, BothRenamesRefuseAnExistingTargetAndKeepIt) {
  const OpenDirectory fleet((dir_.path() / "Fleet").string());
  const std::optional<RenameFailure> renamed =
      renameWithoutReplacing(fleet, "f16.pln", fleet, "Cub.pln");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->step, RenameFailure::Step::kRename);
  EXPECT_EQ(renamed->error, EEXIST);
  const std::optional<RenameFailure> linked = linkThenUnlink(fleet, "f16.pln", fleet, "Cub.pln");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->step, RenameFailure::Step::kLink);
  EXPECT_EQ(linked->error, EEXIST);
  EXPECT_EQ(dir_.read("Fleet/f16.pln"), "f16");
  EXPECT_EQ(dir_.read("Fleet/Cub.pln"), "mixed");
}

TEST_F(HostFilesTest, LinkThenUnlinkMovesTheNameAndASymbolicLinkItself) {
  fs::create_symlink("f16.pln", dir_.path() / "Fleet/link.pln");
  const OpenDirectory fleet((dir_.path() / "Fleet").string());
  EXPECT_EQ(linkThenUnlink(fleet, "link.pln", fleet, "link.fly"), std::nullopt);
  EXPECT_FALSE(dir_.exists("Fleet/link.pln"));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "Fleet/link.fly"));
  EXPECT_EQ(dir_.read("Fleet/f16.pln"), "f16") << "the link's target stays";

  const std::optional<RenameFailure> gone = linkThenUnlink(fleet, "gone.pln", fleet, "gone.fly");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->error, ENOENT);
}

// The directory is held open from its resolution on: once it is, the path may be swapped for a
// link to another directory, and the look-up and the rename still happen where the name was
// resolved.
TEST_F(HostFilesTest, ARenameThroughAHeldDirectoryStaysInItWhenThePathIsSwapped) {
  dir_.write("decoy/f16.pln", "decoy");
  OpenHostName held = openDosName("FLEET\\F16     .pln");
  ASSERT_TRUE(held.name.found);
  fs::rename(dir_.path() / "Fleet", dir_.path() / "Fleet.real");
  fs::create_directory_symlink("decoy", dir_.path() / "Fleet");

  EXPECT_EQ(held.directory.findEntry("F16.FLY"), std::nullopt);
  EXPECT_EQ(renameWithoutReplacing(held.directory, held.name.entry, held.directory, "f16.fly"),
            std::nullopt);
  EXPECT_EQ(dir_.read("Fleet.real/f16.fly"), "f16");
  EXPECT_EQ(dir_.list("decoy"), std::vector<std::string>{"f16.pln"}) << "the decoy is untouched";
}

// --- writing in place --------------------------------------------------------------------

TEST_F(HostFilesTest, OverwriteInPlaceWritesTheFileItselfAndRefusesAllElse) {
  dir_.write("planes.pck", std::string(5000, 'o'));
  dir_.write("victim.txt", "keep me");
  fs::create_symlink("victim.txt", dir_.path() / "link.pck");
  fs::create_hard_link(dir_.path() / "victim.txt", dir_.path() / "shared.pck");
  fs::create_directory(dir_.path() / "folder.pck");
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.pck").c_str(), 0600), 0);
  const std::string directory = dir_.path().string();
  struct stat before {};
  ASSERT_EQ(::stat((dir_.path() / "planes.pck").c_str(), &before), 0);

  EXPECT_EQ(overwriteFileInPlace(OpenDirectory(directory), "planes.pck", "listing"), std::nullopt);
  EXPECT_EQ(dir_.read("planes.pck"), "listing");
  struct stat after {};
  ASSERT_EQ(::stat((dir_.path() / "planes.pck").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not replaced";

  struct Refused {
    const char* entry;
    int error;
  };
  for (const Refused& refused : {Refused{"link.pck", ELOOP}, Refused{"shared.pck", EMLINK},
                                 Refused{"folder.pck", EISDIR}, Refused{"pipe.pck", ENXIO},
                                 Refused{"missing.pck", ENOENT}}) {
    const std::optional<WriteFailure> failure =
        overwriteFileInPlace(OpenDirectory(directory), refused.entry, "listing");
    ASSERT_TRUE(failure) << refused.entry;
    EXPECT_EQ(failure->step, WriteFailure::Step::kCreate) << refused.entry;
    EXPECT_EQ(failure->error, refused.error) << refused.entry;
  }
  EXPECT_EQ(dir_.read("victim.txt"), "keep me");
  EXPECT_FALSE(dir_.exists("missing.pck")) << "a missing file is not created";
}

TEST_F(HostFilesTest, OverwriteInPlaceThatCannotWriteLeavesNoPartOfTheBytes) {
  dir_.write("planes.pck", "old listing");
  std::optional<WriteFailure> failure;
  {
    const FileSizeLimit limit(4);
    ASSERT_TRUE(limit.active());
    failure =
        overwriteFileInPlace(OpenDirectory(dir_.path().string()), "planes.pck", "a new listing");
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, WriteFailure::Step::kWrite);
  EXPECT_EQ(failure->error, EFBIG);
  EXPECT_EQ(dir_.read("planes.pck"), "") << "neither the old listing nor a part of the new";
}

// Both ways of writing work relative to the directory held: once it is, its path may be swapped
// for a link to another directory, and the file is still written where the name was resolved.
TEST_F(HostFilesTest, AFileIsWrittenInTheHeldDirectoryWhenItsPathIsSwapped) {
  using Writer = std::optional<WriteFailure> (*)(const OpenDirectory&, const std::string&,
                                                 std::string_view);
  struct Case {
    const char* name;
    Writer write;
  };
  const Writer whole = [](const OpenDirectory& directory, const std::string& entry,
                         std::string_view bytes) {
    return replaceFileWhole(directory, entry, bytes);
  };
  for (const Case& c : {Case{"ReplaceFileWhole", whole},
                        Case{"OverwriteFileInPlace", overwriteFileInPlace}}) {
    TemporaryDirectory dir;
    dir.write("planes/planes.pck", "old listing");
    dir.write("decoy/planes.pck", "decoy listing");
    const OpenDirectory held((dir.path() / "planes").string());
    fs::rename(dir.path() / "planes", dir.path() / "planes.real");
    fs::create_directory_symlink("decoy", dir.path() / "planes");
    EXPECT_EQ(c.write(held, "planes.pck", "new listing"), std::nullopt) << c.name;
    EXPECT_EQ(dir.read("planes.real/planes.pck"), "new listing") << c.name;
    EXPECT_EQ(dir.read("decoy/planes.pck"), "decoy listing") << c.name << ": the decoy is untouched";
    EXPECT_EQ(dir.list("planes.real"), std::vector<std::string>{"planes.pck"}) << c.name;
    EXPECT_EQ(dir.list("decoy"), std::vector<std::string>{"planes.pck"}) << c.name;
  }
}

TEST_F(HostFilesTest, OverwriteInPlaceInADirectoryNotHeldCannotCreate) {
  const std::optional<WriteFailure> failure =
      overwriteFileInPlace(OpenDirectory((dir_.path() / "nowhere").string()), "planes.pck", "x");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, WriteFailure::Step::kCreate);
  EXPECT_EQ(failure->error, ENOENT);
  EXPECT_FALSE(dir_.exists("nowhere"));
}

// --- what a command wrote ------------------------------------------------------------------

struct Written {
  const char* name;
  std::function<void(const fs::path& dir)> write;  // what the command does
  std::optional<std::string> expected;
};
void PrintTo(const Written& c, std::ostream* out) { *out << c.name; }

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class WrittenSince : public ::testing::TestWithParam<Written> {};

// An old planes.pck (and a twin of it, and a padded name beside them); the command runs at
// once, well within the clock step of the file system, and does one thing to them.
TEST_P(WrittenSince, TellsTheEntryTheCommandWrote) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "old listing");
  dir.write("Planes.Pck", "old twin");
  dir.write("victim.txt", "other file");
  dir.write("planes  .pck", "notes");
  const EntriesBeforeCommand before(dir.path().string(), "planes.pck");
  GetParam().write(dir.path());
  EXPECT_EQ(before.writtenSince(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WrittenSince,
    ::testing::Values(
        Written{"Nothing", [](const fs::path&) {}, std::nullopt},
        Written{"ReadOnly",
                [](const fs::path& dir) { std::ifstream(dir / "planes.pck").get(); },
                std::nullopt},
        // The same number of bytes, in place: only the time stamps can tell.
        Written{"SameSizeInPlace", [](const fs::path& dir) { writeFile(dir / "planes.pck", "new listing"); },
                "planes.pck"},
        Written{"EmptiedInPlace", [](const fs::path& dir) { writeFile(dir / "planes.pck", ""); },
                "planes.pck"},
        Written{"ReplacedByRename",
                [](const fs::path& dir) {
                  writeFile(dir / "fresh.tmp", "old listing");
                  fs::rename(dir / "fresh.tmp", dir / "planes.pck");
                },
                "planes.pck"},
        Written{"NewUpperCaseTwin",
                [](const fs::path& dir) { writeFile(dir / "PLANES.PCK", "new listing"); },
                "PLANES.PCK"},
        Written{"OldTwinRewritten",
                [](const fs::path& dir) { writeFile(dir / "Planes.Pck", "new twin"); },
                "Planes.Pck"},
        Written{"PaddedNameIsNoTwin",
                [](const fs::path& dir) { writeFile(dir / "planes  .pck", "new notes"); },
                std::nullopt},
        Written{"ThroughALinkPlantedBefore",
                [](const fs::path& dir) { writeFile(dir / "victim.txt", "written through"); },
                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// On a file system that stamps whole seconds, a change within the old file's own second leaves
// its stamps as they were: only a wait for the clock to pass that step before the command
// runs lets its write be told. Each case starts at the start of a second and takes a few
// milliseconds but for that wait, so that without it the command's write would fall in the
// second of the old file.
class WrittenSinceOnWholeSecondStamps : public ::testing::TestWithParam<Written> {};

TEST_P(WrittenSinceOnWholeSecondStamps, TellsAChangeMadeInTheOldFilesOwnSecond) {
  const WholeSecondFileSystem fileSystem;
  if (fileSystem.unavailable()) GTEST_SKIP() << *fileSystem.unavailable();
  const fs::path& dir = fileSystem.path();
  awaitTheNextSecond();
  writeFile(dir / "planes.pck", "old listing");
  struct stat old {};
  ASSERT_EQ(::stat((dir / "planes.pck").c_str(), &old), 0);
  ASSERT_EQ(old.st_mtim.tv_nsec, 0) << "the file system keeps whole seconds";
  const EntriesBeforeCommand before(dir.string(), "planes.pck");
  GetParam().write(dir);
  EXPECT_EQ(before.writtenSince(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WrittenSinceOnWholeSecondStamps,
    ::testing::Values(
        Written{"Nothing", [](const fs::path&) {}, std::nullopt},
        Written{"ReadOnly", [](const fs::path& dir) { std::ifstream(dir / "planes.pck").get(); },
                std::nullopt},
        // The same inode, the same size: the stamps alone can tell.
        Written{"SameSizeInPlace",
                [](const fs::path& dir) { writeFile(dir / "planes.pck", "new listing"); },
                "planes.pck"},
        // The inode freed may be the one the new file gets.
        Written{"RemovedAndWrittenAgain",
                [](const fs::path& dir) {
                  fs::remove(dir / "planes.pck");
                  writeFile(dir / "planes.pck", "new listing");
                },
                "planes.pck"},
        Written{"NewUpperCaseTwin",
                [](const fs::path& dir) { writeFile(dir / "PLANES.PCK", "new listing"); },
                "PLANES.PCK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrittenSinceThroughALink, AFileWrittenThroughTheNamesLinkCounts) {
  TemporaryDirectory dir;
  dir.write("elsewhere/target.txt", "old");
  fs::create_symlink("elsewhere/target.txt", dir.path() / "planes.pck");
  const EntriesBeforeCommand before(dir.path().string(), "PLANES.PCK");
  writeFile(dir.path() / "planes.pck", "new");
  EXPECT_EQ(before.writtenSince(), "planes.pck");
}

}  // namespace

// The host file system: host paths, the resolver on real temporary directories, the file
// written whole, and the rename that never replaces a file.
#include "services/system/host_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "services/process/program_end.h"
#include "tests/support/dos_error_of.h"
#include "tests/support/program_run.h"
#include "tests/support/unprivileged.h"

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
      {"ExactSpellingFirst", "Fleet\\cub.PLN", "Fleet/cub.PLN", true},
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

TEST_F(HostFilesTest, FindEntryIgnoresNamesThatAreNotTheSameDosName) {
  EXPECT_EQ(findEntry((dir_.path() / "Fleet").string(), "F16.PL"), std::nullopt);
  EXPECT_EQ(findEntry((dir_.path() / "Fleet").string(), "F16 .PLN"), "f16.pln");
  EXPECT_EQ(findEntry((dir_.path() / "nowhere").string(), "F16.PLN"), std::nullopt);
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
  EXPECT_EQ(replaceFileWhole(directory, "planes.pck", "listing"), std::nullopt);
  sigset_t after;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &after), 0);
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal))
        << "signal " << signal << " is let through again as before";
  }
  EXPECT_EQ(dir_.read("Fleet/planes.pck"), "listing");
  dir_.write("Fleet/old.pck", std::string(10000, 'o'));  // longer than what replaces it
  EXPECT_EQ(replaceFileWhole(directory, "old.pck", "short"), std::nullopt);
  EXPECT_EQ(dir_.read("Fleet/old.pck"), "short");
  EXPECT_EQ(replaceFileWhole(directory, "empty.pck", ""), std::nullopt);
  EXPECT_EQ(dir_.read("Fleet/empty.pck"), "");
  EXPECT_EQ(dir_.list("Fleet"),
            (std::vector<std::string>{"CUB.PLN", "Cub.pln", "cub.PLN", "empty.pck", "f16.pln",
                                      "old.pck", "planes.pck"}))
      << "no temporary file stays";
  EXPECT_EQ(replaceFileWhole("/", "", "x")->step, WriteFailure::Step::kReplace)
      << "a directory is no file name";
}

TEST_F(HostFilesTest, ReplaceFileWholeReplacesAPlantedLinkAndLeavesItsTarget) {
  dir_.write("victim.txt", "keep me");
  fs::create_symlink("victim.txt", dir_.path() / "planes.pck");
  fs::create_symlink("nowhere/planes.pck", dir_.path() / "dangling.pck");
  EXPECT_EQ(replaceFileWhole(dir_.path().string(), "planes.pck", "listing"), std::nullopt);
  EXPECT_EQ(replaceFileWhole(dir_.path().string(), "dangling.pck", "listing"), std::nullopt);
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
      replaceFileWhole(directory + "/nowhere", "planes.pck", "x");
  ASSERT_TRUE(noDirectory);
  EXPECT_EQ(noDirectory->step, WriteFailure::Step::kCreate);
  EXPECT_EQ(noDirectory->error, ENOENT);

  const std::optional<WriteFailure> ontoADirectory = replaceFileWhole(directory, "folder.pck", "x");
  ASSERT_TRUE(ontoADirectory);
  EXPECT_EQ(ontoADirectory->step, WriteFailure::Step::kReplace);
  EXPECT_EQ(ontoADirectory->error, EISDIR);

  // A file may not grow past 4 bytes: the write fails, and the old listing stays.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction savedAction {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &savedAction), 0);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{4, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::optional<WriteFailure> tooBig = replaceFileWhole(directory, "keep.pck", "longer");
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::sigaction(SIGXFSZ, &savedAction, nullptr);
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
    const std::optional<WriteFailure> failure = replaceFileWhole(directory, "planes.pck", "new");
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
  const std::string from = (dir_.path() / "Fleet/f16.pln").string();
  const std::string to = (dir_.path() / "Fleet/f16.fly").string();
  EXPECT_EQ(renameWithoutReplacing(from, to), 0);
  EXPECT_FALSE(dir_.exists("Fleet/f16.pln"));
  EXPECT_EQ(dir_.read("Fleet/f16.fly"), "f16");
}

TEST_F(HostFilesTest, BothRenamesRefuseAnExistingTargetAndKeepIt) {
  const std::string from = (dir_.path() / "Fleet/f16.pln").string();
  const std::string to = (dir_.path() / "Fleet/Cub.pln").string();
  EXPECT_EQ(renameWithoutReplacing(from, to), EEXIST);
  EXPECT_EQ(linkThenUnlink(from, to), EEXIST);
  EXPECT_EQ(dir_.read("Fleet/f16.pln"), "f16");
  EXPECT_EQ(dir_.read("Fleet/Cub.pln"), "mixed");
}

TEST_F(HostFilesTest, LinkThenUnlinkMovesTheNameAndASymbolicLinkItself) {
  fs::create_symlink("f16.pln", dir_.path() / "Fleet/link.pln");
  const std::string link = (dir_.path() / "Fleet/link.pln").string();
  const std::string moved = (dir_.path() / "Fleet/link.fly").string();
  EXPECT_EQ(linkThenUnlink(link, moved), 0);
  EXPECT_FALSE(dir_.exists("Fleet/link.pln"));
  EXPECT_TRUE(fs::is_symlink(moved));
  EXPECT_EQ(dir_.read("Fleet/f16.pln"), "f16") << "the link's target stays";

  EXPECT_EQ(linkThenUnlink((dir_.path() / "Fleet/gone.pln").string(), moved + "2"), ENOENT);
}

}  // namespace

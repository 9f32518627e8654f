// DOS names on the host: the resolver on real temporary directories, and the rename that
// never replaces a file.
#include "services/system/host_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "services/process/program_end.h"
#include "tests/support/dos_error_of.h"
#include "tests/support/program_run.h"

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

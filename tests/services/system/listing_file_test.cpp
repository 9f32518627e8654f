// The listing file: opening it, and the DOS rules by which its lines are read.
#include "services/system/listing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/process/program_end.h"
#include "tests/support/dos_error_of.h"
#include "tests/support/program_run.h"
#include "tests/support/unprivileged.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using enum ErrorNumber;

// A fresh string for every line, or every line into one string that keeps its storage (and
// holds a longer text to begin with, which each line must replace whole).
enum class Into { kFreshStrings, kOneString };

// Every line of `contents` read the way the program reads the listing: a line, then the end
// test, until the end; then one read too many, which must fail with 62.
std::vector<std::string> readAll(const TemporaryDirectory& dir, const std::string& contents,
                                 Into into = Into::kFreshStrings) {
  dir.write("planes.pck", contents);
  ListingFile file((dir.path() / "planes.pck").string());
  std::vector<std::string> lines;
  std::string line = "left from before";
  while (!file.atEnd()) {
    if (into == Into::kOneString) {
      file.readLine(line);
      lines.push_back(line);
    } else {
      std::string fresh;
      file.readLine(fresh);
      lines.push_back(fresh);
    }
  }
  EXPECT_EQ(dosErrorOf([&] { file.readLine(line); }), kInputPastEndOfFile)
      << "reading past the end";
  return lines;
}

TEST(ListingFileLines, FollowTheDosLineRules) {
  struct Case {
    const char* name;
    std::string contents;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CrLf", "F16\r\nCUB\r\n", {"F16", "CUB"}},
      {"LoneCr", "F16\rCUB\r", {"F16", "CUB"}},
      {"LoneLfStaysInTheText", "F16\nCUB\r\n", {"F16\nCUB"}},
      {"LfEndedFileIsOneLine", "A\nB\nC\n", {"A\nB\nC\n"}},
      {"CrAfterLoneLfStays", "A\n\rB\r\nC", {"A\n\rB", "C"}},
      {"CrCrLfGivesAnEmptyLine", "A\r\r\nB\r\n", {"A", "", "B"}},
      {"NulDropped", "F\0" "16\r\n"s, {"F16"}},
      {"NulAfterTheLastLineIsOneMoreLine", "F16\r\n\0"s, {"F16", ""}},
      {"NulBetweenCrAndLfSeparatesThem", "A\r\0\nB\r\n"s, {"A", "\nB"}},
      {"CtrlZEndsTheData", "A\r\nB\x1a\r\nC\r\n", {"A", "B"}},
      {"CtrlZFirst", "\x1a" "A\r\n", {}},
      {"LastLineWithoutCr", "A\r\nlast", {"A", "last"}},
      {"TrailingBlanksKept", "F16     \r\n", {"F16     "}},
  };
  for (const Case& c : cases) {
    TemporaryDirectory dir;
    EXPECT_EQ(readAll(dir, c.contents), c.lines) << c.name;
    EXPECT_EQ(readAll(dir, c.contents, Into::kOneString), c.lines) << c.name << ", one string";
  }
}

TEST(ListingFileLines, EmptyFileIsInputPastEndAtTheFirstRead) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "");
  ListingFile file((dir.path() / "planes.pck").string());
  EXPECT_TRUE(file.atEnd());
  std::string line;
  EXPECT_EQ(dosErrorOf([&] { file.readLine(line); }), kInputPastEndOfFile);
}

TEST(ListingFileLines, AtEndConsumesNothing) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "one\r\ntwo\r\nthree\r\n\x1a");
  ListingFile file((dir.path() / "planes.pck").string());
  std::string line;
  for (const char* expected : {"one", "two", "three"}) {
    EXPECT_FALSE(file.atEnd());
    EXPECT_FALSE(file.atEnd());
    file.readLine(line);
    EXPECT_EQ(line, expected);
  }
  EXPECT_TRUE(file.atEnd()) << "after the third line, before the Ctrl-Z";
}

TEST(ListingFileLines, LinesSplitAcrossBufferRefillsReadWhole) {
  // The CR ends the first 64 KiB block and its LF starts the next; then lines of every
  // length from 0 to 999 bytes run over several more blocks.
  const size_t block = 64 * 1024;
  std::string contents(block - 1, 'x');
  contents += "\r\n";
  std::vector<std::string> expected = {std::string(block - 1, 'x')};
  for (size_t length = 0; length < 1000; ++length) {
    expected.push_back(std::string(length, char('a' + length % 26)));
    contents += expected.back() + "\r\n";
  }
  TemporaryDirectory dir;
  EXPECT_EQ(readAll(dir, contents), expected);
  // Long lines first, then short ones: each line replaces the text before it.
  EXPECT_EQ(readAll(dir, contents, Into::kOneString), expected) << "one string";
}

TEST(ListingFileLines, ALinePastTheBoundIsOutOfStringSpace) {
  TemporaryDirectory dir;
  dir.write("fits.pck", std::string(ListingFile::kLineBound, 'x') + "\r\n");
  ListingFile fits((dir.path() / "fits.pck").string());
  std::string line;
  fits.readLine(line);
  EXPECT_EQ(line.size(), ListingFile::kLineBound);

  dir.write("long.pck", std::string(ListingFile::kLineBound + 1, 'x'));
  ListingFile tooLong((dir.path() / "long.pck").string());
  EXPECT_EQ(dosErrorOf([&] { tooLong.readLine(line); }), kOutOfStringSpace);
}

TEST(ListingFileOpen, RefusesWhatIsNoReadableRegularFile) {
  TemporaryDirectory dir;
  dir.write("file.txt", "x");
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
  auto openError = [&](const std::string& name) {
    return dosErrorOf([&] { ListingFile file((dir.path() / name).string()); });
  };
  EXPECT_EQ(openError("missing.pck"), kFileNotFound);
  EXPECT_EQ(openError("folder"), kPathFileAccessError);
  EXPECT_EQ(openError("pipe"), kPathFileAccessError) << "refused at once, not waited on";
  EXPECT_EQ(openError("file.txt/planes.pck"), kPathNotFound);
  EXPECT_EQ(openError("file.txt"), std::nullopt);
}

TEST(ListingFileOpen, ARefusalCarriesTheHostsCauseAndPath) {
  TemporaryDirectory dir;
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
  struct Case {
    const char* name;
    int hostErrno;
  };
  // A pipe is opened by the host without complaint: no errno is invented for its refusal.
  for (const Case& c : {Case{"missing.pck", ENOENT}, Case{"folder", EISDIR}, Case{"pipe", 0}}) {
    const std::string path = (dir.path() / c.name).string();
    const std::optional<DosError> error = dosErrorRaisedBy([&] { ListingFile file(path); });
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->hostErrno, c.hostErrno) << c.name;
    EXPECT_EQ(error->hostPath, path) << c.name;
  }
}

TEST(ListingFileOpen, AFileWithoutReadPermissionIsPathFileAccessError) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "x\r\n");
  fs::permissions(dir.path() / "planes.pck", fs::perms::owner_write);
  fs::permissions(dir.path(), fs::perms::all);
  const std::optional<int> error = runUnprivileged([&] {
    return dosErrorNumberOf([&] { ListingFile file((dir.path() / "planes.pck").string()); });
  });
  if (!error) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*error, numberOf(kPathFileAccessError));
}

TEST(ListingFileIdentity, KnowsItsOwnFileByPathAndByInode) {
  TemporaryDirectory dir;
  dir.write("planes.pck", "x");
  dir.write("other.pck", "x");
  ListingFile file((dir.path() / "planes.pck").string());
  EXPECT_TRUE(file.isFile((dir.path() / "planes.pck").string()));
  EXPECT_TRUE(file.isFile((dir.path() / "." / "planes.pck").string()));
  EXPECT_FALSE(file.isFile((dir.path() / "other.pck").string()));
}

}  // namespace

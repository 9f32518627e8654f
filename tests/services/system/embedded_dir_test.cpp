// The built-in command interpreter on real directories: parsing its command line, which files
// the pattern lists (the layout itself is dir_listing's), and the redirection target.
#include "services/system/embedded_dir.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "services/dos/error_table.h"
#include "tests/support/child_process.h"
#include "tests/support/failing_system_calls.h"
#include "tests/support/dos_lines.h"
#include "tests/support/program_run.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Runs parseCommandLine, directoryListing and runEmbeddedCommand on files laid out in a temporary
// directory. Relative patterns and targets are looked up there, so it has to be the current
// directory while a test runs. Files get a fixed size and modification time first, which lets
// whole lines be compared; the bytes-free figure alone can't be foreseen and is cut off or checked
// by its form. A command is judged by what it showed, by the outcome it returned and by what is on
// disk afterwards.
void setModified(const fs::path& file, int year, int month, int day, int hour, int minute) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // Leaves it to mktime whether daylight saving time applies, so the hour given is the local hour
  // in every season.
  local.tm_isdst = -1;
  // utimensat takes the access time first and the modification time second.
  const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Builds the expected form without dosDirectoryName, so a mistake there can't hide itself:
// "/tmp/x" becomes "C:\\TMP\\X".
std::string dosFormOf(const fs::path& directory) {
  std::string text = directory.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  return "C:" + text;
}

// The word ends at the first blank or tab. The last ">" splits off the target, so "a>b > c" keeps
// "a>b" as its pattern. redirected is kept apart from target because "dir *.pln >" does redirect,
// though to an empty name, which is an error and not the same as no redirection.
TEST(ParseCommandLine, SplitsWordPatternAndTarget) {
  struct Case {
    const char* name;
    std::string line;
    ParsedCommand expected;
  };
  const Case cases[] = {
      {"ProgramsOwn", "dir C:\\PLANES\\*.pln > planes.pck",
       {"dir", "C:\\PLANES\\*.pln", true, "planes.pck"}},
      {"BlanksAroundDroppedInsideKept", "  DIR   my planes \\*.pln   >   out.txt  ",
       {"DIR", "my planes \\*.pln", true, "out.txt"}},
      {"LastGreaterSignIsTheRedirection", "dir a>b > c", {"dir", "a>b", true, "c"}},
      {"NoBlankBeforeRedirection", "Dir\t*.pln>x", {"Dir", "*.pln", true, "x"}},
      {"NoRedirection", "dir *.pln", {"dir", "*.pln", false, ""}},
      {"EmptyTarget", "dir *.pln >", {"dir", "*.pln", true, ""}},
  };
  for (const Case& c : cases) {
    const ParsedCommand parsed = parseCommandLine(c.line);
    EXPECT_EQ(parsed.word, c.expected.word) << c.name;
    EXPECT_EQ(parsed.pattern, c.expected.pattern) << c.name;
    EXPECT_EQ(parsed.redirected, c.expected.redirected) << c.name;
    EXPECT_EQ(parsed.target, c.expected.target) << c.name;
  }
}

class EmbeddedDirTest : public ::testing::Test {
 protected:
  // Every planted file has the same stamp, shown as "3-05-24   2:07p".
  void plant(const std::string& name, size_t size) {
    dir_.write(name, std::string(size, 'p'));
    setModified(dir_.path() / name, 2024, 3, 5, 14, 7);
  }
  // Returns what the command showed and leaves the rest in outcome_, which the next run
  // overwrites; look at it before running again.
  std::string run(const std::string& commandLine) {
    std::string shown;
    // Appending keeps the text whole whether it arrives in one piece or in several.
    outcome_ = runEmbeddedCommand(commandLine,
                                  [&shown](std::string_view bytes) { shown.append(bytes); });
    return shown;
  }
  EmbeddedOutcome outcome_;  // of the last run
  TemporaryDirectory dir_;
};

// Nine lines are four of header, four files and the summary. The link is listed under its own name
// but with the size and time of F16.PLN; its own time would be that of the test run.
TEST_F(EmbeddedDirTest, ListsMatchingShortNamesInTheDosLayout) {
  plant("F16.PLN", 1234);
  plant("cub.pln", 5);
  plant("Jet.Pln", 123456789);
  plant("readme.txt", 1);
  plant("toolongname.pln", 1);  // no 8.3 name
  plant("my jet.pln", 1);       // a blank
  plant("a.b.pln", 1);          // two dots
  plant("\xc3\xa9t\xc3\xa9.pln", 1);  // "été": nothing from 127 up
  fs::create_directory(dir_.path() / "hangar.pln");
  fs::create_symlink("F16.PLN", dir_.path() / "link.pln");      // a link to a file counts
  fs::create_symlink("nowhere.pln", dir_.path() / "gone.pln");  // a dangling one does not

  const std::vector<std::string> lines = linesOf(directoryListing("*.pln"));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " Volume in drive C has no label");
  EXPECT_EQ(lines[2], " Directory of  " + dosFormOf(dir_.path()));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "CUB      PLN        5   3-05-24   2:07p");
  EXPECT_EQ(lines[5], "F16      PLN     1234   3-05-24   2:07p");
  EXPECT_EQ(lines[6], "JET      PLN123456789   3-05-24   2:07p");
  EXPECT_EQ(lines[7], "LINK     PLN     1234   3-05-24   2:07p");
  const std::string summary = lines[8];
  // 18 characters are eight blanks, the one-digit count and " File(s) ".
  EXPECT_EQ(summary.substr(0, 18), "        4 File(s) ") << summary;
  ASSERT_TRUE(summary.ends_with(" bytes free")) << summary;
  // 11 is the length of " bytes free", so what remains is the number with its padding.
  const std::string free = summary.substr(18, summary.size() - 18 - 11);
  EXPECT_GE(free.size(), 9u) << summary;
  // The first character that is no blank must be a digit, and the next check finds nothing but
  // digits after it.
  EXPECT_EQ(free.find_first_not_of(' '), free.find_first_of("0123456789")) << summary;
  EXPECT_EQ(free.find_first_not_of("0123456789", free.find_first_of("0123456789")),
            std::string::npos)
      << summary;
}

// A listing without its bytes-free figure, which tests writing files meanwhile change.
std::string withoutFreeSpace(const std::string& listing) {
  // Searches from the end, where the summary is, and keeps the file count. A listing without a
  // summary comes back whole, since substr then runs to the end.
  return listing.substr(0, listing.rfind(" File(s) "));
}

// Letter case is ignored in the directory as well as in the file name, and "/" separates like
// "\\". The header shows the upper-cased path however the pattern was typed.
TEST_F(EmbeddedDirTest, MatchesNamesAndDirectoriesWithoutRegardToCase) {
  dir_.write("Hangar One/F16.pln", "x");
  dir_.write("Hangar One/cub.PLN", "x");
  dir_.write("Hangar One/jet.fly", "x");
  const std::string upper = directoryListing("HANGAR ONE\\*.PLN");
  const std::string lower = directoryListing("hangar one/*.pln");
  EXPECT_EQ(withoutFreeSpace(upper), withoutFreeSpace(lower));
  const std::vector<std::string> lines = linesOf(upper);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], " Directory of  " + dosFormOf(dir_.path() / "Hangar One"));
  EXPECT_EQ(lines[4].substr(0, 12), "CUB      PLN");
  EXPECT_EQ(lines[5].substr(0, 12), "F16      PLN");
  EXPECT_EQ(withoutFreeSpace(directoryListing(dosFormOf(dir_.path()) + "\\hangar one\\*.pln")),
            withoutFreeSpace(upper))
      << "the same through drive and root";
}

// The directory listed is the one every rename from the listing resolves its names in: taken as
// typed when the host spells it so, whatever case twins stand beside it (a twin planted in a
// shared place must not put its own files in the list), and otherwise the first twin.
TEST_F(EmbeddedDirTest, ListsTheDirectoryTheRenamesResolveTheirNamesIn) {
  dir_.write("shared/t25/planes/A.PLN", "the user's");
  dir_.write("shared/T25/planes/EVIL.PLN", "planted");
  dir_.write("shared/T25/PLANES/WORSE.PLN", "planted deeper");
  dir_.write("shared/t25/PLANES/OTHER.PLN", "another of the user's");
  struct Case {
    const char* name;
    std::string pattern;
    std::string directory;  // relative to the temporary directory
    std::string listed;     // the only file line's name
  };
  const Case cases[] = {
      {"TypedAsSpelled", "shared\\t25\\planes\\*.pln", "shared/t25/planes", "A"},
      {"LastComponentTypedAsSpelled", "shared\\t25\\PLANES\\*.pln", "shared/t25/PLANES",
       "OTHER"},
      {"TheTwinTypedAsSpelled", "shared\\T25\\planes\\*.pln", "shared/T25/planes", "EVIL"},
      {"NoEntrysOwnSpellingTakesTheFirstTwin", "shared\\t25\\Planes\\*.pln",
       "shared/t25/PLANES", "OTHER"},
      {"ADirectorysNameListsIt", "shared\\t25\\planes", "shared/t25/planes", "A"},
      {"ThroughDotDot", "shared\\T25\\..\\t25\\planes\\", "shared/t25/planes", "A"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = linesOf(directoryListing(c.pattern));
    ASSERT_EQ(lines.size(), 6u) << c.name << ":\n" << withoutFreeSpace(directoryListing(c.pattern));
    EXPECT_EQ(lines[2], " Directory of  " + dosFormOf(dir_.path() / c.directory)) << c.name;
    EXPECT_EQ(lines[4].substr(0, 8), (c.listed + "        ").substr(0, 8)) << c.name;
    // The listing's directory, as the selection types it, and the line's name: the rename's
    // resolution finds that very file.
    const std::string folder = c.pattern.ends_with("*.pln")
                                   ? c.pattern.substr(0, c.pattern.size() - 5)
                                   : c.pattern + "\\";
    const HostName renamed = resolveDosName(folder + lines[4].substr(0, 8) + ".pln");
    EXPECT_TRUE(renamed.found) << c.name;
    EXPECT_EQ(renamed.path(), (dir_.path() / c.directory / (c.listed + ".PLN")).string()) << c.name;
  }
}

// A directory that may be searched but not read shows no files: DIR cannot see them.
TEST_F(EmbeddedDirTest, ADirectoryThatCannotBeReadListsNothing) {
  plant("hidden/F16.PLN", 3);
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_exec | fs::perms::group_exec |
                                              fs::perms::others_exec);
  const std::optional<int> result = runUnprivileged([&] {
    const std::string listing = directoryListing("hidden\\*.pln");
    if (listing.find("F16") != std::string::npos) return 1;
    return listing.ends_with("File not found\r\n") ? 0 : 2;
  });
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_all);
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "1: a file listed, 2: another end than File not found";
}

// A missing directory and a plain file used as one are not errors of their own: both give the same
// five lines as a pattern without matches.
TEST_F(EmbeddedDirTest, NothingMatchingOrNoDirectoryIsFileNotFoundInFiveLines) {
  dir_.write("jet.fly", "x");
  for (const char* pattern : {"*.pln", "nowhere\\*.pln", "jet.fly\\*.pln"}) {
    const std::vector<std::string> lines = linesOf(directoryListing(pattern));
    ASSERT_EQ(lines.size(), 5u) << pattern;
    EXPECT_EQ(lines[1], " Volume in drive C has no label") << pattern;
    EXPECT_TRUE(lines[2].starts_with(" Directory of  ")) << pattern;
    EXPECT_EQ(lines[4], "File not found") << pattern;
  }
}

// The old target is longer than the new listing, so bytes left over from it would show up after
// the summary. The exact directory contents also prove that no helper file stays behind.
TEST_F(EmbeddedDirTest, WritesTheTargetAndNothingElse) {
  dir_.write("my planes/F16.PLN", "x");
  dir_.write("planes.pck", std::string(10000, 'o'));  // an earlier, longer listing
  EXPECT_EQ(run("dir my planes\\*.pln > planes.pck"), "");
  const std::vector<std::string> lines = linesOf(dir_.read("planes.pck"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4].substr(0, 12), "F16      PLN");
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"my planes", "planes.pck"}));
}

// The link itself gives way to a regular file; writing through it would have overwritten
// victim.txt.
TEST_F(EmbeddedDirTest, ReplacesAPlantedSymbolicLinkWithoutFollowingIt) {
  dir_.write("victim.txt", "keep me");
  fs::create_symlink("victim.txt", dir_.path() / "planes.pck");
  EXPECT_EQ(run("dir *.pln > planes.pck"), "");
  EXPECT_EQ(dir_.read("victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir_.path() / "planes.pck"));
  EXPECT_EQ(linesOf(dir_.read("planes.pck")).back(), "File not found");
}

// The typed name stands for the entry already on disk. Creating "planes.pck" next to it would
// leave two files for one DOS name.
TEST_F(EmbeddedDirTest, ReplacesTheTargetInTheLetterCaseItHasOnDisk) {
  dir_.write("PLANES.PCK", "old");
  run("DIR *.pln > planes.pck");
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"PLANES.PCK"});
  EXPECT_NE(dir_.read("PLANES.PCK"), "old");
}

TEST_F(EmbeddedDirTest, ATargetThatCannotBeWrittenIsSaidInOneLineAndComesBackAsTheFailure) {
  fs::create_directory(dir_.path() / "planes.pck");
  struct Case {
    const char* line;
    ErrorNumber number;
  };
  // In order: a missing directory, a directory in the target's place, the root, an empty name and
  // a forbidden character. The user sees the same line for all five; the error number tells them
  // apart.
  for (const Case& c : {Case{"dir *.pln > nowhere\\planes.pck", ErrorNumber::kPathNotFound},
                        Case{"dir *.pln > planes.pck", ErrorNumber::kPathFileAccessError},
                        Case{"dir *.pln > \\", ErrorNumber::kPathFileAccessError},
                        Case{"dir *.pln >", ErrorNumber::kBadFileNameOrNumber},
                        Case{"dir *.pln > bad|name", ErrorNumber::kBadFileName}}) {
    // The shown line ends in CR LF, while the message kept in the outcome has no line end.
    EXPECT_EQ(run(c.line), "File creation error\r\n") << c.line;
    EXPECT_EQ(outcome_.message, "File creation error") << c.line;
    ASSERT_TRUE(outcome_.failure) << c.line;
    EXPECT_EQ(outcome_.failure->number, c.number) << c.line;
    EXPECT_FALSE(outcome_.written) << c.line;
  }
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"planes.pck"}) << "nothing was written";
  EXPECT_TRUE(fs::is_directory(dir_.path() / "planes.pck"));

  // The host's cause stays with the failure, for what is said after the run.
  run("dir *.pln > planes.pck");
  // The command was run again because outcome_ still held the failure of the last case in the
  // loop, a bad name.
  EXPECT_EQ(outcome_.failure->hostErrno, EISDIR);
  EXPECT_EQ(outcome_.failure->hostPath, (dir_.path() / "planes.pck").string());
}

// A listing the user may not write keeps its contents, as a shell's redirection leaves it:
// the directory's write right does not let the file be replaced behind its own protection.
TEST_F(EmbeddedDirTest, AWriteProtectedTargetIsRefusedAndKeptAsItWas) {
  plant("F16.PLN", 10);
  dir_.write("planes.pck", "the user's own listing");
  // With the directory open to everyone, a new file could be put in the target's place, so a
  // refusal can come only from the mode of the file itself.
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "planes.pck",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Permission bits do not stop root, so the command runs as an unprivileged user.
  const std::optional<int> result = runUnprivileged([&] {
    std::string shown;
    const EmbeddedOutcome outcome = runEmbeddedCommand(
        "dir *.pln > planes.pck", [&shown](std::string_view bytes) { shown.append(bytes); });
    if (shown != "File creation error\r\n") return 1;
    if (!outcome.failure || outcome.failure->number != ErrorNumber::kPathFileAccessError) return 2;
    return outcome.written ? 3 : 0;
  });
  // No value means the command was not tried at all, which is no verdict on it.
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "1: another message, 2: another failure, 3: written";
  EXPECT_EQ(dir_.read("planes.pck"), "the user's own listing");
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"F16.PLN", "planes.pck"}));
}

TEST_F(EmbeddedDirTest, SaysWhichFileItWrote) {
  dir_.write("PLANES.PCK", "old");
  run("dir *.pln > planes.pck");
  ASSERT_TRUE(outcome_.written);
  // path() has the spelling on disk, whereas dosEntry keeps the name as it was typed.
  EXPECT_EQ(outcome_.written->path(), (dir_.path() / "PLANES.PCK").string());
  EXPECT_EQ(outcome_.written->dosEntry, "planes.pck");
  EXPECT_FALSE(outcome_.failure);
  EXPECT_EQ(outcome_.message, "");
}

// Padding belongs to DOS names: files whose own names end a part in blanks are the user's,
// never the target "planes.pck".
TEST_F(EmbeddedDirTest, NeverWritesAFileWhoseNameEndsAPartInBlanks) {
  // sameDosName would take this name for "planes.pck"; for a target, the blanks in a name on disk
  // count, so a new file is made beside it.
  dir_.write("planes  .pck", "my notes");
  dir_.write("planes.pck ", "more notes");
  EXPECT_EQ(run("dir *.pln > planes.pck"), "");
  EXPECT_EQ(dir_.read("planes  .pck"), "my notes");
  EXPECT_EQ(dir_.read("planes.pck "), "more notes");
  EXPECT_EQ(linesOf(dir_.read("planes.pck")).back(), "File not found");
}

// Case twins are one DOS name: listed once, as the file that name stands for (the first in
// name order), so that the line and a rename built from it mean the same file. A name whose
// chosen entry is no file is not listed, though a twin of it is one.
TEST_F(EmbeddedDirTest, ListsCaseTwinsOnceAsTheFileTheNameStandsFor) {
  // The three sizes differ so that the listed one gives away the entry chosen. In byte order
  // "A.PLN" comes before "A.pln" and "a.pln", so 2 is expected.
  plant("a.pln", 111);
  plant("A.PLN", 2);
  plant("A.pln", 33);
  plant("cub.pln", 5);
  // "JET.PLN" sorts before "jet.pln" and is a directory, so the name drops out and the count stays
  // at 2.
  fs::create_directory(dir_.path() / "JET.PLN");
  plant("jet.pln", 7);
  const std::vector<std::string> lines = linesOf(directoryListing("*.pln"));
  ASSERT_EQ(lines.size(), 7u) << withoutFreeSpace(directoryListing("*.pln"));
  EXPECT_EQ(lines[4], "A        PLN        2   3-05-24   2:07p");
  EXPECT_EQ(lines[5], "CUB      PLN        5   3-05-24   2:07p");
  EXPECT_EQ(lines[6].substr(0, 18), "        2 File(s) ");
}

// A listing of many parts goes to its file as it is made: every line in order, each with its
// own file's size and time, case twins once, the same bytes as the listing shown.
TEST_F(EmbeddedDirTest, AListingOfManyPartsIsWrittenWholeAndInOrder) {
  constexpr int kFiles = 3000;  // about 120 kB of lines
  for (int i = 0; i < kFiles; ++i) {
    // Even numbers get lower-case names and odd ones upper-case. Plain byte order would put all
    // the upper-case names first, so the expected sequence holds only if sorting ignores case.
    char name[16];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "p%04d.pln" : "P%04d.PLN", i);
    // Sizes and times repeat with different periods, so a line that took its neighbour's data
    // would not match.
    dir_.write(name, std::string(static_cast<size_t>(i % 17), 'x'));
    setModified(dir_.path() / name, 2020 + i % 5, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    if (i % 6 == 1) {  // a twin after "P0001.PLN" in byte order, never listed
      std::snprintf(name, sizeof name, "p%04d.plN", i);
      dir_.write(name, "twin");
    }
  }
  dir_.write("p9999.", "a bare dot: its name is no 8.3 name");
  dir_.write("p9999", "so the DOS name is not listed");
  run("dir *.pln > planes.pck");
  ASSERT_EQ(outcome_.failure, std::nullopt);
  std::ifstream written(dir_.path() / "planes.pck", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(written)), {});
  const std::vector<std::string> lines = linesOf(text);
  // Four header lines and the summary make the five extra lines; the 500 twins must add none.
  ASSERT_EQ(lines.size(), size_t{kFiles} + 5);
  for (int i = 0; i < kFiles; ++i) {
    char base[16];
    std::snprintf(base, sizeof base, "P%04d", i);
    const int hour = i % 24;
    char expected[64];
    // For i = 13 this gives "P0013    PLN       13   2-14-23   1:13p": size 13, month 1 + 1, day
    // 14, year 2023, and hour 13 shown as 1p.
    std::snprintf(expected, sizeof expected, "%-8s PLN%9d  %2d-%02d-%02d  %2d:%02d%c", base, i % 17,
                  1 + i % 12, 1 + i % 28, (2020 + i % 5) % 100, hour % 12 == 0 ? 12 : hour % 12,
                  i % 60, hour < 12 ? 'a' : 'p');
    ASSERT_EQ(lines[size_t(i) + 4], expected) << "line of file " << i;
  }
  // The count follows eight blanks whatever its length, so four digits move " File(s) " to the
  // right.
  EXPECT_EQ(lines[size_t{kFiles} + 4].substr(0, 21), "        3000 File(s) ");
  EXPECT_EQ(withoutFreeSpace(text), withoutFreeSpace(directoryListing("*.pln")));
}

// --- what the listing leaves out ---------------------------------------------------------

// One file that "*.pln" is meant for and the listing cannot show, beside F16.PLN, which it
// shows: how the file is made, and the reason the outcome gives for it.
struct LeftOutCase {
  const char* name;
  std::string file;
  void (*make)(const fs::path& file);
  std::string reason;
};
void PrintTo(const LeftOutCase& c, std::ostream* out) { *out << c.name; }

void plainFile(const fs::path& file) { std::ofstream(file) << "plane"; }

class BuiltInDirLeavesOut : public EmbeddedDirTest,
                            public ::testing::WithParamInterface<LeftOutCase> {};

TEST_P(BuiltInDirLeavesOut, TheFileWithWhyAndListsTheRest) {
  plant("F16.PLN", 3);
  GetParam().make(dir_.path() / GetParam().file);
  run("dir *.pln > planes.pck");
  const std::vector<std::string> lines = linesOf(dir_.read("planes.pck"));
  ASSERT_EQ(lines.size(), 6u) << dir_.read("planes.pck");
  EXPECT_EQ(lines[4].substr(0, 12), "F16      PLN");
  ASSERT_TRUE(outcome_.listed);
  EXPECT_EQ(outcome_.listed->state, ListedDirectory::State::kThere);
  EXPECT_EQ(outcome_.listed->path, dir_.path().string());
  EXPECT_TRUE(outcome_.listed->builtIn);
  const LeftOutFiles& leftOut = outcome_.listed->leftOut;
  EXPECT_EQ(leftOut.count(), 1u);
  ASSERT_EQ(leftOut.named().size(), 1u);
  EXPECT_EQ(leftOut.named()[0].name, GetParam().file);
  EXPECT_EQ(leftOut.named()[0].reason, GetParam().reason);
}

const std::string kNotAscii = "a byte outside ASCII (a DOS name here holds only ASCII)";

INSTANTIATE_TEST_SUITE_P(
    Files, BuiltInDirLeavesOut,
    ::testing::Values(
        LeftOutCase{"NineLetters", "Cessna172.pln", plainFile,
                    "not a DOS 8.3 name: too long (9 characters before the dot, 8 at most)"},
        LeftOutCase{"UpperCaseExtension", "Cessna172.PLN", plainFile,
                    "not a DOS 8.3 name: too long (9 characters before the dot, 8 at most)"},
        LeftOutCase{"BlankInside", "my plane.pln", plainFile, "not a DOS 8.3 name: a blank"},
        LeftOutCase{"BlankBeforeTheDot", "beaver .pln", plainFile, "not a DOS 8.3 name: a blank"},
        LeftOutCase{"Hidden", ".hidden.pln", plainFile,
                    "not a DOS 8.3 name: a leading dot, several dots"},
        LeftOutCase{"Umlaut", "Fl\xc3\xbcgel.pln", plainFile, kNotAscii},
        LeftOutCase{"Accent", "caf\xc3\xa9.pln", plainFile, kNotAscii},
        LeftOutCase{"Directory", "hangar.pln",
                    [](const fs::path& file) { fs::create_directory(file); },
                    "not a plain file: a directory"},
        LeftOutCase{"DanglingLink", "gone.pln",
                    [](const fs::path& file) { fs::create_symlink("nowhere.pln", file); },
                    "not a plain file: a symbolic link that leads nowhere"},
        LeftOutCase{"LinkLoop", "loop.pln",
                    [](const fs::path& file) { fs::create_symlink("loop.pln", file); },
                    "not a plain file: a symbolic link in a loop"},
        LeftOutCase{"NamedPipe", "pipe.pln",
                    [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                    "not a plain file: a named pipe"},
        LeftOutCase{"CaseTwin", "f16.pln", plainFile,
                    "a case twin of F16.PLN, the file its DOS name stands for"}),
    [](const ::testing::TestParamInfo<LeftOutCase>& info) { return std::string(info.param.name); });

// Files the pattern is not meant for are nobody's business: nothing is said of them.
TEST_F(EmbeddedDirTest, SaysNothingOfFilesThePatternIsNotMeantFor) {
  plant("F16.PLN", 3);
  for (const char* name : {"readme.txt", "Cessna172.fly", "a.plnx", "a.pln.", "pln"}) {
    plant(name, 1);
  }
  fs::create_directory(dir_.path() / "hangar");
  run("dir *.pln > planes.pck");
  ASSERT_TRUE(outcome_.listed);
  EXPECT_EQ(outcome_.listed->leftOut.count(), 0u);
  EXPECT_TRUE(outcome_.listed->leftOut.named().empty());
}

// However many files are left out, five are named, the first in byte order, and the rest
// counted: the directory's size does not make the outcome grow.
TEST_F(EmbeddedDirTest, NamesTheFirstFiveLeftOutInByteOrderAndCountsAll) {
  for (int i = 999; i >= 0; --i) plant("Cessna" + std::to_string(1000 + i) + ".pln", 1);
  plant("F16.PLN", 3);
  run("dir *.pln > planes.pck");
  ASSERT_TRUE(outcome_.listed);
  const LeftOutFiles& leftOut = outcome_.listed->leftOut;
  EXPECT_EQ(leftOut.count(), 1000u);
  std::vector<std::string> named;
  for (const LeftOutFile& file : leftOut.named()) named.push_back(file.name);
  EXPECT_EQ(named, (std::vector<std::string>{"Cessna1000.pln", "Cessna1001.pln", "Cessna1002.pln",
                                             "Cessna1003.pln", "Cessna1004.pln"}));
  EXPECT_EQ(linesOf(dir_.read("planes.pck")).size(), 6u);
}

// On a full disk the listing is made twice, for a whole new file and then in place of the old
// one: what it leaves out is still counted once. A file system of 64 KiB, filled to the last
// byte, in a mount namespace of the child's own.
TEST_F(EmbeddedDirTest, AListingMadeTwiceCountsWhatItLeavesOutOnce) {
  fs::create_directory(dir_.path() / "small");
  const std::string small = (dir_.path() / "small").string();
  constexpr int kCannotMount = 3;
  const ChildOutcome child = runInChild([&](std::string& said) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(kCannotMount);
    }
    fs::current_path(small);
    std::ofstream("F16.PLN") << "f16";
    std::ofstream("Cessna172.pln") << "cessna";
    fs::create_directory("hangar.pln");
    std::ofstream("planes.pck") << std::string(8192, 'o');  // longer than the new listing
    {
      std::ofstream filler("filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }
    {
      std::ofstream tail("filler.tail", std::ios::binary);
      while (tail.put('x')) {
      }
    }
    const EmbeddedOutcome outcome = runEmbeddedCommand("dir *.pln > planes.pck", [](auto) {});
    std::ifstream in("planes.pck");
    const std::string listing((std::istreambuf_iterator<char>(in)), {});
    said = std::string(outcome.written ? "written" : "not written") +
           (listing.find("F16      PLN") != std::string::npos ? ", listed F16" : "") +
           ", left out " + (outcome.listed ? std::to_string(outcome.listed->leftOut.count()) : "-");
    fs::current_path("/");
    ::umount(small.c_str());
  });
  if (child.exitCode == kCannotMount) {
    GTEST_SKIP() << "cannot mount a small file system here (no mount namespace or no right "
                    "to mount tmpfs)";
  }
  ASSERT_EQ(child.exitCode, 0) << "the run died by signal " << child.signal;
  EXPECT_EQ(child.said, "written, listed F16, left out 2");
}

// Where the directory is, or why there is none to list.
TEST_F(EmbeddedDirTest, SaysWhetherTheDirectoryIsThere) {
  using State = ListedDirectory::State;
  dir_.write("afile", "x");
  fs::create_directory(dir_.path() / "empty");
  struct Case {
    const char* name;
    std::string line;
    State state;
    std::string path;
  };
  const std::string here = dir_.path().string();
  const Case cases[] = {
      {"There", "dir empty\\*.pln > planes.pck", State::kThere, here + "/empty"},
      {"Missing", "dir nowhere\\*.pln > planes.pck", State::kMissing, here + "/nowhere"},
      {"MissingOnTheWay", "dir no\\where\\*.pln > planes.pck", State::kMissing, here + "/no"},
      {"AFileInItsPlace", "dir afile\\*.pln > planes.pck", State::kNotADirectory,
       here + "/afile"},
      // DOS refuses to climb above the root: the way comes to no host path at all.
      {"AboveTheRoot", "dir \\..\\*.pln > planes.pck", State::kMissing, "\\..\\"},
  };
  for (const Case& c : cases) {
    run(c.line);
    ASSERT_TRUE(outcome_.listed) << c.name;
    EXPECT_EQ(outcome_.listed->state, c.state) << c.name;
    EXPECT_EQ(outcome_.listed->path, c.path) << c.name;
    const std::optional<ListedDirectory> named = directoryNamedBy(c.line);
    ASSERT_TRUE(named) << c.name;
    EXPECT_EQ(named->state, c.state) << c.name;
    EXPECT_EQ(named->path, c.path) << c.name;
    EXPECT_FALSE(named->builtIn) << c.name << ": looked up, not listed";
  }
  EXPECT_FALSE(directoryNamedBy("copy a b > planes.pck")) << "no dir, no directory";
}

// A directory that may be entered but not read is there, and unreachable for a listing: no
// listing is written (one would say "File not found" as of an empty directory), the old one
// stays as it was, and the failure is the refusal to read it, "Path/File access error".
TEST_F(EmbeddedDirTest, ADirectoryThatCannotBeReadIsUnreachable) {
  plant("hidden/F16.PLN", 3);
  dir_.write("planes.pck", "an older listing");
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "planes.pck", fs::perms::all);
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_exec | fs::perms::group_exec |
                                              fs::perms::others_exec);
  const std::optional<int> result = runUnprivileged([&] {
    const EmbeddedOutcome outcome =
        runEmbeddedCommand("dir hidden\\*.pln > planes.pck", [](auto) {});
    if (!outcome.listed) return 1;
    if (outcome.listed->state != ListedDirectory::State::kUnreachable) return 2;
    if (!outcome.failure) return 3;
    if (outcome.failure->number != ErrorNumber::kPathFileAccessError) return 4;
    if (outcome.failure->hostErrno != EACCES) return 5;
    return outcome.written ? 6 : 0;
  });
  fs::permissions(dir_.path() / "hidden", fs::perms::owner_all);
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "1: no directory said, 2: another state, 3: no failure, 4: another "
                           "message, 5: another cause, 6: a listing written";
  EXPECT_EQ(dir_.read("planes.pck"), "an older listing");
}

TEST_F(EmbeddedDirTest, AnUnknownCommandIsABadCommand) {
  // The word is checked before the redirection takes effect: the message is shown, not written,
  // and planes.pck is never created. "dirx" shows that beginning with "dir" is not enough.
  EXPECT_EQ(run("copy a.pln b.pln > planes.pck"), "Bad command or file name\r\n");
  EXPECT_EQ(run("dirx *.pln"), "Bad command or file name\r\n");
  EXPECT_TRUE(dir_.list().empty());
}

TEST_F(EmbeddedDirTest, WithoutARedirectionTheListingIsShown) {
  plant("F16.PLN", 1);
  // A bare "dir" has an empty pattern, which lists the same files as "*.*".
  const std::string shown = run("dir");
  EXPECT_EQ(withoutFreeSpace(shown), withoutFreeSpace(directoryListing("*.*")));
  EXPECT_NE(shown.find("F16      PLN"), std::string::npos);
}

// A file whose size and time cannot be read (the device fails as it is looked at) is still a
// file: listed as of size 0 and the DOS epoch, 1-01-80 12:00a, and named for the summary. A
// seccomp filter in a child makes every stat that follows links fail with EIO.
TEST_F(EmbeddedDirTest, AFileWhoseSizeAndTimeCannotBeReadIsListedAtTheEpochAndNamed) {
  plant("F16.PLN", 7);
  constexpr int kNoFilter = 3;
  const ChildOutcome child = runInChild([&](std::string& said) {
    if (!failSystemCalls({{__NR_newfstatat, EIO, 3, 0}})) ::_exit(kNoFilter);
    const EmbeddedOutcome outcome = runEmbeddedCommand("dir *.pln > planes.pck", [](auto) {});
    said = outcome.failure ? "failed" : "listed";
    if (outcome.listed) {
      for (const LeftOutFile& file : outcome.listed->unstamped.named()) {
        said += "|" + file.name + ": " + file.reason;
      }
    }
  });
  if (child.exitCode == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
  ASSERT_EQ(child.exitCode, 0) << "signal " << child.signal;
  EXPECT_EQ(child.said, "listed|F16.PLN: its size and time could not be read: " +
                            std::string(std::strerror(EIO)));
  const std::vector<std::string> lines = linesOf(dir_.read("planes.pck"));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_TRUE(lines[4].starts_with("F16      PLN        0   1-01-80  12:00a")) << lines[4];
}

// The old listing swapped out stays in a temporary file when that cannot be removed: the
// new listing is in place, and the outcome names the file that stays, with why.
TEST_F(EmbeddedDirTest, ATemporaryFileThatCannotBeRemovedIsNamed) {
  plant("F16.PLN", 7);
  dir_.write("planes.pck", "an older listing");
  constexpr int kNoFilter = 3;
  const ChildOutcome child = runInChild([&](std::string& said) {
    if (!failSystemCalls({{__NR_unlinkat, EIO}})) ::_exit(kNoFilter);
    const EmbeddedOutcome outcome = runEmbeddedCommand("dir *.pln > planes.pck", [](auto) {});
    said = outcome.failure ? "failed" : "written";
    if (outcome.leftBehind) {
      said += "|" + fs::path(outcome.leftBehind->path).filename().string() + "|" +
              std::strerror(outcome.leftBehind->error);
    }
  });
  if (child.exitCode == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
  ASSERT_EQ(child.exitCode, 0) << "signal " << child.signal;
  std::string temporary;
  for (const std::string& name : dir_.list()) {
    if (name.starts_with(".quortaxe-")) temporary = name;
  }
  ASSERT_FALSE(temporary.empty()) << "no temporary file stayed";
  EXPECT_EQ(child.said, "written|" + temporary + "|" + std::strerror(EIO));
  EXPECT_EQ(dir_.read(temporary), "an older listing");
  EXPECT_NE(dir_.read("planes.pck").find("F16"), std::string::npos);
}

}  // namespace

// "planes.pck" at its most hostile: a gigabyte in one line, a million lines, random bytes, NUL
// bytes only, a Ctrl-Z first, a directory in its place, a file that may not be read. Each run
// ends in the report it must, or goes on correctly; it stays within a bounded amount of memory;
// and it changes no file but those it was asked to rename.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "tests/support/report_message.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Who puts the hostile listing in place. The program reads only a listing that its command
// wrote, so the planted file is put in place by the interpreter: planted as "planted.pck",
// renamed to "planes.pck" by a script named by COMSPEC. The built-in interpreter finds it
// planted as "planes.pck" and writes its own.
enum class Interpreter { kPlacing, kBuiltIn };
constexpr Interpreter kPlacingInterpreter = Interpreter::kPlacing;
constexpr Interpreter kBuiltInInterpreter = Interpreter::kBuiltIn;

const char kPlacingScript[] = "#!/bin/sh\nexec mv -f planted.pck planes.pck\n";

// Where the test plants the listing in `directory`, and the environment of the run.
struct Placing {
  std::filesystem::path planted;
  std::vector<std::string> environment;
};
Placing placingIn(const std::filesystem::path& directory, Interpreter interpreter) {
  if (interpreter == Interpreter::kBuiltIn) return {directory / "planes.pck", {}};
  const std::filesystem::path script = directory / "place.sh";
  std::ofstream(script) << kPlacingScript;
  std::filesystem::permissions(script, std::filesystem::perms::all);
  return {directory / "planted.pck", {"COMSPEC=" + script.string()}};
}

// The snapshot as it stands once the interpreter has put the planted file in place, which is
// what it was asked to do: the run itself is to change nothing else.
TreeSnapshot placed(TreeSnapshot snapshot, Interpreter interpreter) {
  if (interpreter == Interpreter::kBuiltIn) return snapshot;
  TreeSnapshot moved;
  for (auto& [path, description] : snapshot) {
    std::string name = path;
    if (name == "planted.pck" || name.starts_with("planted.pck/")) {
      name.replace(0, std::string("planted.pck").size(), "planes.pck");
    }
    moved.emplace(std::move(name), std::move(description));
  }
  return moved;
}

// However large the listing, the program holds no more than a few lines of it at a time.
constexpr long kMemoryBoundKilobytes = 64 * 1024;
constexpr int kAnyIndex = -99;

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kHeaders =
    crlfLines({"", " Volume in drive C has no label", " Directory of  C:\\PLANES", ""});

struct Planted {
  const char* name;
  std::function<void(const fs::path& listing)> plant;  // puts the listing at that path
  Interpreter interpreter;                             // the interpreter the program uses
  std::vector<std::string> keys;                       // typed after the directory
  std::string report;                                  // "" when the run ends with ESC
  int lastIndex = kAnyIndex;
  std::set<std::string> changed;  // the entries the run is meant to change
};
void PrintTo(const Planted& c, std::ostream* out) { *out << c.name; }

void writeFile(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// `size` bytes of noise, the same on every run; Ctrl-Z among them only when `withCtrlZ`.
std::string noise(size_t size, bool withCtrlZ) {
  std::mt19937 generator(6);
  std::string text(size, '\0');
  for (char& byte : text) {
    do {
      byte = static_cast<char>(generator());
    } while (!withCtrlZ && byte == '\x1a');
  }
  return text;
}

std::vector<std::string> repeated(const std::string& key, int count) {
  return std::vector<std::string>(static_cast<size_t>(count), key);
}

std::vector<std::string> concatenated(std::vector<std::string> first,
                                      const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class HostileListing : public ::testing::TestWithParam<Planted> {
 protected:
  void SetUp() override { dir_.write("PLANES/F16.PLN", "f16"); }
  TemporaryDirectory dir_;
};

TEST_P(HostileListing, EndsAsItMustInBoundedMemoryChangingNothingElse) {
  const Planted& c = GetParam();
  const Placing placing = placingIn(dir_.path(), c.interpreter);
  c.plant(placing.planted);
  const TreeSnapshot before = placed(snapshotTree(dir_.path()), c.interpreter);

  const long startKilobytes = residentKilobytes();
  const ChildOutcome child = runInChild([&](std::string& said) {
    ScriptedTerminal terminal;
    terminal.queueText("PLANES\r");
    for (const std::string& key : c.keys) terminal.queueKey(key);
    const ProgramRun run = runProgram(terminal, placing.environment, /*redirectOutput=*/true);
    bool namesFit = true;
    for (const std::string& name : run.state.planeNames) namesFit = namesFit && name.size() <= 8;
    said = reportMessageIn(run.output) + "\n" + std::to_string(run.state.lastIndex) + "\n" +
           (namesFit ? "fit" : "overlong") + "\n";
  });
  ASSERT_EQ(child.exitCode, 0) << "the run died by signal " << child.signal;

  std::istringstream said(child.said);
  std::string report, lastIndex, names;
  std::getline(said, report);
  std::getline(said, lastIndex);
  std::getline(said, names);
  EXPECT_EQ(report, c.report);
  if (c.lastIndex != kAnyIndex) {
    EXPECT_EQ(lastIndex, std::to_string(c.lastIndex));
  }
  EXPECT_EQ(names, "fit") << "a name of more than eight characters";
  EXPECT_LT(child.peakKilobytes - startKilobytes, kMemoryBoundKilobytes)
      << "peak " << child.peakKilobytes << " kB, from " << startKilobytes << " kB";
  EXPECT_EQ(changedEntries(before, snapshotTree(dir_.path())), c.changed);
}

const std::vector<std::string> kMarkAndLeave = {"+", keys::kEsc};

INSTANTIATE_TEST_SUITE_P(
    Listings, HostileListing,
    ::testing::Values(
        // One line of a gigabyte: text, then a hole that reads as NULs, which the line
        // rules drop. The line passes the bound long before the end of the file.
        Planted{"OneGigabyteInOneLine",
                [](const fs::path& listing) {
                  writeFile(listing, std::string(1 << 20, 'x'));
                  fs::resize_file(listing, 1ull << 30);
                },
                kPlacingInterpreter,
                {},
                "Out of string space",
                kAnyIndex,
                {}},
        // Read to the end; only the first 101 entries are kept. The last kept one is
        // marked and renamed.
        Planted{"AMillionShortLines",
                [](const fs::path& listing) {
                  std::string text = kHeaders;
                  text.reserve(16'000'000);
                  for (int i = 0; i < 1'000'000; ++i) text += "F16      PLN\r\n";
                  writeFile(listing, text + "summary\r\n");
                },
                kPlacingInterpreter,
                concatenated(repeated(keys::down(), 150), kMarkAndLeave),
                "",
                100,
                {"PLANES/F16.PLN", "PLANES/F16.FLY"}},
        // A megabyte of noise: the data ends at its first Ctrl-Z, a few hundred bytes in,
        // before a fifth line; nothing is selectable.
        Planted{"RandomBytes",
                [](const fs::path& listing) { writeFile(listing, noise(1 << 20, true)); },
                kPlacingInterpreter,
                kMarkAndLeave,
                "",
                kAnyIndex,
                {}},
        // Without a Ctrl-Z all of it is read; the marked name of noise holds a control
        // character, which no file name may hold.
        Planted{"RandomBytesWithoutCtrlZ",
                [](const fs::path& listing) { writeFile(listing, noise(1 << 20, false)); },
                kPlacingInterpreter,
                kMarkAndLeave,
                "Bad file name",
                100,
                {}},
        // NULs are dropped: a single empty line, so nothing is selectable and the mark on
        // entry 0 is never applied.
        Planted{"NulBytesOnly",
                [](const fs::path& listing) { writeFile(listing, std::string(1'000'000, '\0')); },
                kPlacingInterpreter,
                kMarkAndLeave,
                "",
                -5,
                {}},
        // The data ends before it begins: the first read is past the end.
        Planted{"CtrlZFirst",
                [](const fs::path& listing) {
                  writeFile(listing, "\x1a" + kHeaders + crlfLines({"F16      PLN", "summary"}));
                },
                kPlacingInterpreter,
                {},
                "Input past end of file",
                kAnyIndex,
                {}},
        // A directory cannot be opened as the listing; the built-in interpreter cannot put
        // its listing in its place either, and leaves the directory as it was.
        Planted{"ADirectoryInItsPlace",
                [](const fs::path& listing) {
                  fs::create_directory(listing);
                  writeFile(listing / "inside.txt", "kept");
                },
                kPlacingInterpreter,
                {},
                "Path/File access error",
                kAnyIndex,
                {}},
        Planted{"ADirectoryInItsPlaceOfTheBuiltInListing",
                [](const fs::path& listing) {
                  fs::create_directory(listing);
                  writeFile(listing / "inside.txt", "kept");
                },
                kBuiltInInterpreter,
                {},
                "Path/File access error",
                kAnyIndex,
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Unreadable {
  const char* name;
  Interpreter interpreter;
  bool directoryWritable;
};
void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }

class UnreadableListing : public ::testing::TestWithParam<Unreadable> {};

// Permission bits do not stop root, so the run is made as an unprivileged user.
TEST_P(UnreadableListing, IsPathFileAccessError) {
  TemporaryDirectory dir;
  const Placing placing = placingIn(dir.path(), GetParam().interpreter);
  writeFile(placing.planted, kHeaders + crlfLines({"F16      PLN", "summary"}));
  fs::permissions(placing.planted, fs::perms::owner_write);
  fs::permissions(dir.path(), GetParam().directoryWritable
                                  ? fs::perms::all
                                  : fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  const TreeSnapshot before = placed(snapshotTree(dir.path()), GetParam().interpreter);
  const std::optional<int> result = runUnprivileged([&] {
    ScriptedTerminal terminal;
    terminal.queueText("PLANES\r");
    const ProgramRun run = runProgram(terminal, placing.environment, true);
    return reportMessageIn(run.output) == "Path/File access error" ? 0 : 1;
  });
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*result, 0) << "the run did not end in \"Path/File access error\"";
  EXPECT_EQ(changedEntries(before, snapshotTree(dir.path())), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Permissions, UnreadableListing,
                         ::testing::Values(
                             // The interpreter leaves the file as it stands, and it is then read.
                             Unreadable{"LeftByTheInterpreter", kPlacingInterpreter, true},
                             // The built-in interpreter cannot write its listing into a read-only
                             // directory, so the old, unreadable file is the one opened.
                             Unreadable{"InAReadOnlyDirectory", kBuiltInInterpreter, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

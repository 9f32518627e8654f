// What the summary after the run says of the list, as a person reads it once the terminal is
// back: the .pln files the built-in dir left out and why, the entries past the list's 101st,
// and why the list is empty. The PC screen itself shows the listing as it always has.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An interpreter for COMSPEC that writes a listing in the directory command's layout: 120
// files P000 to P119, or "File not found" when the typed directory does not exist.
const char kListingInterpreter[] =
    "#!/bin/sh\n"
    "dir=${2#dir }; dir=${dir%%\\\\*}\n"
    "{\n"
    "  printf '\\r\\n Volume in drive C has no label\\r\\n'\n"
    "  printf ' Directory of  C:\\\\%s\\r\\n\\r\\n' \"$dir\"\n"
    "  if [ -d \"$dir\" ]; then\n"
    "    i=0\n"
    "    while [ $i -lt 120 ]; do\n"
    "      printf 'P%03d     PLN        1   3-05-24   2:07p\\r\\n' $i; i=$((i + 1))\n"
    "    done\n"
    "    printf '      120 File(s)      1000 bytes free\\r\\n'\n"
    "  else\n"
    "    printf 'File not found\\r\\n'\n"
    "  fi\n"
    "} > planes.pck\n";

class ListSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    here_ = fs::canonical(dir_.path()).string();
  }

  // Starts the program in a window of 40 rows, so that the whole summary stays in sight, types
  // `answer` and waits for the list.
  void openList(const std::string& answer, std::vector<std::string> environment = {}) {
    PtyProgram program = quortaxeProgram(here_, "", std::move(environment));
    program.rows = 40;
    session_ = std::make_unique<PtySession>(program);
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
    session_->send(answer + "\r");
    ASSERT_TRUE(session_->waitFor(
        [&] { return session_->columnOf(kFirstListRow, "->") == kMarkColumn; }))
        << session_->screenText();
    session_->settle();
  }

  // The entry shown on the list's row `offset` (0 the first).
  std::string entryShown(int offset) const {
    return session_->textAt(kFirstListRow + offset, kNameColumn, 8);
  }

  void leave() {
    session_->sendKey(VTERM_KEY_ESCAPE);
    const std::optional<ExitStatus> status = session_->waitExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << session_->screenText();
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminalRestored(*session_));
  }

  // Each of `lines` shows on the screen, one after the other; rows are run together, so that a
  // line the terminal wrapped reads whole.
  void expectLines(const std::vector<std::string>& lines) {
    const std::optional<std::string> missing = session_->firstLineNotShown(lines);
    ASSERT_FALSE(missing) << "missing: " << *missing << "\n" << session_->screenText();
  }

  TemporaryDirectory dir_;
  std::string here_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(ListSummary, TheFilesTheBuiltInDirLeftOutAreNamedWithWhy) {
  for (const char* name : {"Cessna172.pln", "my plane.pln", "beaver .pln", ".hidden.pln",
                           "Fl\xc3\xbcgel.pln", "caf\xc3\xa9.pln", "CUB.PLN", "jet.pln"}) {
    dir_.write(std::string("PLANES/") + name, "plane");
  }
  fs::create_directory(dir_.path() / "PLANES/hangar.pln");
  openList("PLANES");
  EXPECT_EQ(entryShown(0), "CUB     ");
  EXPECT_EQ(entryShown(1), "JET     ");
  EXPECT_EQ(entryShown(2), "        ") << "the listing's summary line, as always";
  leave();
  expectLines({"quortaxe: 7 .pln files left out of the list in " + here_ + "/PLANES:",
               "  .hidden.pln: not a DOS 8.3 name: a leading dot, several dots",
               "  Cessna172.pln: not a DOS 8.3 name: too long (9 characters before the dot, 8 "
               "at most)",
               "  Fl\xc3\xbcgel.pln: a byte outside ASCII (a DOS name here holds only ASCII)",
               "  beaver .pln: not a DOS 8.3 name: a blank",
               "  caf\xc3\xa9.pln: a byte outside ASCII (a DOS name here holds only ASCII)",
               "  and 2 more", "quortaxe: nothing was marked; no file was renamed"});
}

TEST_F(ListSummary, TheDirectoryAndTheLinkThatAreNoPlainFilesAreSaidSo) {
  dir_.write("PLANES/CUB.PLN", "cub");
  fs::create_directory(dir_.path() / "PLANES/HANGAR.PLN");
  fs::create_symlink("NOWHERE.PLN", dir_.path() / "PLANES/GONE.PLN");
  openList("PLANES");
  EXPECT_EQ(entryShown(0), "CUB     ");
  leave();
  expectLines({"quortaxe: 2 .pln files left out of the list in " + here_ + "/PLANES:",
               "  GONE.PLN: not a plain file: a symbolic link that leads nowhere",
               "  HANGAR.PLN: not a plain file: a directory",
               "quortaxe: nothing was marked; no file was renamed"});
}

// 120 plane files: the list holds the first 101, and the summary counts the rest and names
// the first of them, from the built-in dir's listing and from a COMSPEC interpreter's alike.
class PastTheList : public ListSummary, public ::testing::WithParamInterface<const char*> {};

TEST_P(PastTheList, EntriesPastThe101stAreCountedAndTheFirstNamed) {
  for (int i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "PLANES/P%03d.PLN", i);
    dir_.write(name, "plane");
  }
  std::vector<std::string> environment;
  if (std::string(GetParam()) == "Comspec") {
    dir_.write("listing.sh", kListingInterpreter);
    fs::permissions(dir_.path() / "listing.sh", fs::perms::owner_all);
    environment = {"COMSPEC=" + here_ + "/listing.sh"};
  }
  openList("PLANES", environment);
  EXPECT_EQ(entryShown(0), "P000    ");
  for (int press = 0; press < 120; ++press) session_->sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(session_->waitFor([&] { return entryShown(kListRows - 1) == "P100    "; }))
      << session_->screenText();
  leave();
  expectLines({"quortaxe: 19 entries past the 101st were left out of the list, the first of "
               "them " + here_ + "/PLANES/P101.PLN",
               "quortaxe: nothing was marked; no file was renamed"});
}

INSTANTIATE_TEST_SUITE_P(Interpreters, PastTheList, ::testing::Values("BuiltIn", "Comspec"),
                         [](const auto& info) { return std::string(info.param); });

// Nothing could be listed: the PC screen shows the listing's "File not found" as it always
// has, and the summary says why.
struct EmptyCase {
  const char* name;
  bool comspec;
  std::string answer;
  std::vector<std::string> lines;  // "{dir}" stands for the current directory
};
void PrintTo(const EmptyCase& c, std::ostream* out) { *out << c.name; }

class EmptyList : public ListSummary, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyList, TheSummarySaysWhy) {
  dir_.write("EMPTY/readme.txt", "no planes");
  dir_.write("ODD/Cessna172.pln", "a plane with a long name");
  dir_.write("AFILE", "not a directory");
  std::vector<std::string> environment;
  if (GetParam().comspec) {
    dir_.write("listing.sh", kListingInterpreter);
    fs::permissions(dir_.path() / "listing.sh", fs::perms::owner_all);
    environment = {"COMSPEC=" + here_ + "/listing.sh"};
  }
  openList(GetParam().answer, environment);
  EXPECT_EQ(entryShown(0), "File not");
  leave();
  std::vector<std::string> lines;
  for (std::string line : GetParam().lines) {
    if (const size_t at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, here_);
    lines.push_back(line);
  }
  lines.push_back("quortaxe: nothing was marked; no file was renamed");
  expectLines(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, EmptyList,
    ::testing::Values(
        EmptyCase{"Missing", false, "NOPE",
                  {"quortaxe: nothing was listed: {dir}/NOPE does not exist"}},
        EmptyCase{"MissingOnTheWay", false, "NOPE\\PLANES",
                  {"quortaxe: nothing was listed: {dir}/NOPE does not exist"}},
        EmptyCase{"AFileInItsPlace", false, "AFILE",
                  {"quortaxe: nothing was listed: {dir}/AFILE is not a directory"}},
        EmptyCase{"NoPlaneFiles", false, "EMPTY",
                  {"quortaxe: nothing was listed: {dir}/EMPTY holds no .pln files"}},
        EmptyCase{"OnlyFilesTheListCannotShow", false, "ODD",
                  {"quortaxe: nothing was listed: {dir}/ODD holds no .pln files the list can "
                   "show",
                   "quortaxe: 1 .pln file left out of the list in {dir}/ODD:",
                   "  Cessna172.pln: not a DOS 8.3 name: too long (9 characters before the "
                   "dot, 8 at most)"}},
        EmptyCase{"MissingWithAnInterpreter", true, "NOPE",
                  {"quortaxe: nothing was listed: {dir}/NOPE does not exist"}}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

}  // namespace

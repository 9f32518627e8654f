// The files a listing leaves out: the few kept by name in byte order, the rest counted, and the
// words for why.
#include "services/system/left_out.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Drops the reasons, so a test can compare the kept names and their order with a plain list in one
// expectation.
std::vector<std::string> namesOf(const LeftOutFiles& files) {
  std::vector<std::string> names;
  for (const LeftOutFile& file : files.named()) names.push_back(file.name);
  return names;
}

// Noted in any order, the first five in byte order are kept, each with its own reason; every
// one is counted.
TEST(LeftOutFiles, KeepsTheFirstFewInByteOrderAndCountsTheRest) {
  std::vector<std::string> names;
  // Counting from 100 keeps all the numbers at three digits, so byte order agrees with number
  // order: plane100 to plane139.
  for (int i = 0; i < 40; ++i) names.push_back("plane" + std::to_string(100 + i) + ".pln");
  names.push_back("Z.pln");       // upper case comes before lower case in byte order
  names.push_back(".hidden.pln");  // and a dot before both
  // The letter t is no hex digit and so ends the escape before it; a letter from a to f there
  // would be read as part of the byte.
  names.push_back("\xc3\xa9t\xc3\xa9.pln");  // a byte from 128 up after all of them
  // A fixed seed gives the same order on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 shuffle(7);
  std::shuffle(names.begin(), names.end(), shuffle);
  LeftOutFiles files;
  int asked = 0;
  for (const std::string& name : names) {
    // The reason is passed as a callable, which lets the test count in asked how often one was
    // really made.
    files.note(name, [&] {
      ++asked;
      return "why " + name;
    });
  }
  EXPECT_EQ(files.count(), names.size());
  EXPECT_EQ(namesOf(files), (std::vector<std::string>{".hidden.pln", "Z.pln", "plane100.pln",
                                                      "plane101.pln", "plane102.pln"}));
  // Catches a reason that stays in its place when a smaller name arriving later moves the entries
  // along.
  for (const LeftOutFile& file : files.named()) EXPECT_EQ(file.reason, "why " + file.name);
  // Making a reason for each name noted would bring asked to 43, the number of names, and fail
  // here. The bound leans on the shuffle too: in descending order each name would be among the
  // first five when it came.
  EXPECT_LT(asked, static_cast<int>(names.size())) << "reasons made for names never kept";
}

TEST(LeftOutFiles, AddingCountsBothAndKeepsTheFirstOfBoth) {
  LeftOutFiles reading, writing;
  for (const char* name : {"b.pln", "d.pln", "f.pln", "h.pln"}) {
    reading.note(name, [] { return std::string("reading"); });
  }
  for (const char* name : {"a.pln", "c.pln", "e.pln"}) {
    writing.note(name, [] { return std::string("writing"); });
  }
  // Four names meet three, so the merge must go past the limit of five: f.pln and h.pln lose their
  // places but still count towards the seven.
  reading.add(writing);
  EXPECT_EQ(reading.count(), 7u);
  EXPECT_EQ(namesOf(reading),
            (std::vector<std::string>{"a.pln", "b.pln", "c.pln", "d.pln", "e.pln"}));
  // a.pln came from writing and b.pln from reading, so each reason must travel with its name
  // through the merge.
  EXPECT_EQ(reading.named()[0].reason, "writing");
  EXPECT_EQ(reading.named()[1].reason, "reading");
}

TEST(LeftOutFiles, NothingNotedIsNothingCounted) {
  const LeftOutFiles none;
  EXPECT_EQ(none.count(), 0u);
  EXPECT_TRUE(none.named().empty());
}

// The name becomes the test's suffix, so it must be unique and hold only letters and digits. The
// reason is the whole expected text, compared exactly.
struct ReasonCase {
  const char* name;
  std::string file;
  std::string reason;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failure would print the raw bytes of the struct.
void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }

class NotAShortNameReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(NotAShortNameReason, SaysWhatMakesTheNameNone) {
  EXPECT_EQ(notAShortNameReason(shortNameFaults(GetParam().file)), GetParam().reason);
}

// DOS faults share one prefix and are joined by commas; the non-ASCII fault stands without the
// prefix and follows a semicolon when both occur. Length counts characters, not bytes: the last
// case has 11 bytes before the dot, but its two-byte umlaut counts once, giving 10.
INSTANTIATE_TEST_SUITE_P(
    Names, NotAShortNameReason,
    ::testing::Values(
        ReasonCase{"NineLetters", "Cessna172.pln",
                   "not a DOS 8.3 name: too long (9 characters before the dot, 8 at most)"},
        ReasonCase{"FourAfterTheDot", "F16.PLNX",
                   "not a DOS 8.3 name: too long (4 characters after the dot, 3 at most)"},
        ReasonCase{"Blank", "my plane.pln", "not a DOS 8.3 name: a blank"},
        ReasonCase{"BlankBeforeTheDot", "beaver .pln", "not a DOS 8.3 name: a blank"},
        ReasonCase{"LeadingDotSeveralDots", ".hidden.pln",
                   "not a DOS 8.3 name: a leading dot, several dots"},
        ReasonCase{"NothingAfterTheDot", "F16.", "not a DOS 8.3 name: nothing after its dot"},
        ReasonCase{"Control", "a\tb.pln", "not a DOS 8.3 name: a control character"},
        ReasonCase{"Forbidden", "a+b.pln",
                   "not a DOS 8.3 name: a character a DOS name cannot hold ('+')"},
        ReasonCase{"Umlaut", "Fl\xc3\xbcgel.pln",
                   "a byte outside ASCII (a DOS name here holds only ASCII)"},
        ReasonCase{"Accent", "caf\xc3\xa9.pln",
                   "a byte outside ASCII (a DOS name here holds only ASCII)"},
        ReasonCase{"TooLongAndOutsideAscii", "Fl\xc3\xbcgelflug.pln",
                   "not a DOS 8.3 name: too long (10 characters before the dot, 8 at most); "
                   "a byte outside ASCII (a DOS name here holds only ASCII)"}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// An error of 0 means the entry could be examined and mode decides the reason; otherwise error
// holds an errno value and mode stays 0. The link flag tells whether the entry itself is a
// symbolic link.
struct StatCase {
  const char* name;
  int error;
  mode_t mode;
  bool link;
  std::string reason;
};
void PrintTo(const StatCase& c, std::ostream* out) { *out << c.name; }

class NotAPlainFileReason : public ::testing::TestWithParam<StatCase> {};

TEST_P(NotAPlainFileReason, SaysWhatStandsThere) {
  // Only the mode is filled in; the other fields stay zero, so the expected reasons cannot depend
  // on them.
  struct stat followed {};
  followed.st_mode = GetParam().mode;
  EXPECT_EQ(notAPlainFileReason(GetParam().error, followed, GetParam().link), GetParam().reason);
}

// The link flag settles what ENOENT means: with it the link dangles, without it the entry has
// vanished. For a directory it changes nothing. The EACCES text is built with strerror because its
// wording belongs to the platform.
INSTANTIATE_TEST_SUITE_P(
    Entries, NotAPlainFileReason,
    ::testing::Values(
        StatCase{"Directory", 0, S_IFDIR, false, "not a plain file: a directory"},
        StatCase{"LinkToADirectory", 0, S_IFDIR, true, "not a plain file: a directory"},
        StatCase{"NamedPipe", 0, S_IFIFO, false, "not a plain file: a named pipe"},
        StatCase{"Socket", 0, S_IFSOCK, false, "not a plain file: a socket"},
        StatCase{"CharacterDevice", 0, S_IFCHR, false, "not a plain file: a device"},
        StatCase{"BlockDevice", 0, S_IFBLK, false, "not a plain file: a device"},
        StatCase{"DanglingLink", ENOENT, 0, true,
                 "not a plain file: a symbolic link that leads nowhere"},
        StatCase{"LinkLoop", ELOOP, 0, true, "not a plain file: a symbolic link in a loop"},
        StatCase{"GoneMeanwhile", ENOENT, 0, false, "gone before it could be listed"},
        StatCase{"NotToBeLookedAt", EACCES, 0, true,
                 "cannot be looked at: " + std::string(std::strerror(EACCES))}),
    [](const ::testing::TestParamInfo<StatCase>& info) { return std::string(info.param.name); });

TEST(CaseTwinReason, NamesTheTwinTheDosNameStandsFor) {
  EXPECT_EQ(caseTwinReason("A.PLN"), "a case twin of A.PLN, the file its DOS name stands for");
}

}  // namespace

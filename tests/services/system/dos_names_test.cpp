// The pure DOS name rules: checks, full paths, comparing, 8.3 names and wildcards.
#include "services/system/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/dos_error_of.h"

namespace {

using enum ErrorNumber;
// As an expected value it converts to an empty std::optional<ErrorNumber>, so a table row reads as
// "no error" and compares directly with what dosNameError returns.
constexpr std::nullopt_t kUsable = std::nullopt;

using Components = std::vector<std::string>;

// Only the text goes in, with no directory or file set up, so a verdict here cannot depend on what
// exists on the disk.
TEST(DosNameError, ChecksTheDosFormBeforeAnythingElse) {
  struct Case {
    // Printed when a row fails. All rows of a table run inside one test, so without it a failure
    // would not tell which row broke.
    const char* name;
    std::string text;
    std::optional<ErrorNumber> expected;  // nothing: the name may be used
  };
  // The empty name is the one row with an error number of its own; the other refusals share
  // kBadFileName. Several rows mark a border: 129 characters pass and 130 do not, ".." passes as a
  // whole component but not inside "F16..PLN", and a colon passes only as the second character
  // after a letter, so "C:PLANES" is usable while "1:F16.PLN" and "PLANES:F16" are not.
  const Case cases[] = {
      {"Empty", "", kBadFileNameOrNumber},
      {"PlainName", "planes.pck", kUsable},
      {"PaddedListingName", "C:\\PLANES\\F16     .pln", kUsable},
      {"DriveRelative", "C:PLANES", kUsable},
      {"ForwardSlashes", "c:/planes/f16.pln", kUsable},
      {"BlankInsideDirectory", "my planes\\F16.PLN", kUsable},
      {"DotComponents", "..\\planes\\.\\F16.PLN", kUsable},
      {"DoubledDotInName", "F16..PLN", kBadFileName},
      {"ThreeDots", "...\\F16.PLN", kBadFileName},
      {"Longest", std::string(129, 'A'), kUsable},
      {"OneTooLong", std::string(130, 'A'), kBadFileName},
      {"Star", "*.PLN", kBadFileName},
      {"QuestionMark", "F1?.PLN", kBadFileName},
      {"ControlCharacter", "F16\x01.PLN", kBadFileName},
      {"Tab", "F16\t.PLN", kBadFileName},
      {"Delete", "F16\x7f.PLN", kBadFileName},
      {"HighByte", "F\x82" "16.PLN", kBadFileName},
      {"DoubleQuote", "\"F16\".PLN", kBadFileName},
      {"Plus", "F+16.PLN", kBadFileName},
      {"Comma", "F,16.PLN", kBadFileName},
      {"Semicolon", "F;16.PLN", kBadFileName},
      {"Less", "F<16.PLN", kBadFileName},
      {"Equals", "F=16.PLN", kBadFileName},
      {"Greater", "F>16.PLN", kBadFileName},
      {"OpenBracket", "F[16.PLN", kBadFileName},
      {"CloseBracket", "F]16.PLN", kBadFileName},
      {"Bar", "F|16.PLN", kBadFileName},
      {"ColonNotAfterDrive", "PLANES:F16", kBadFileName},
      {"SecondColon", "C:\\X:", kBadFileName},
      {"ColonAfterDigit", "1:F16.PLN", kBadFileName},
  };
  for (const Case& c : cases) EXPECT_EQ(dosNameError(c.text), c.expected) << c.name;
}

TEST(DosNameErrorCause, SaysWhyTheCheckRefusesTheName) {
  struct Case {
    const char* name;
    std::string text;
    std::string cause;  // empty: the name may be used
  };
  // The whole sentence is compared, so a change of wording has to be made here too. The refused
  // name is repeated inside it, and a control character in the name comes back unchanged.
  const Case cases[] = {
      {"Usable", "C:\\PLANES\\F16     .pln", ""},
      {"Empty", "", "the name is empty"},
      {"OneTooLong", std::string(130, 'A'),
       "the name " + std::string(130, 'A') +
           " is 130 characters long; a DOS name holds 129 at most"},
      {"Plus", "F+16.PLN", "the name F+16.PLN holds '+', which a DOS name cannot hold"},
      {"ColonNotAfterDrive", "PLANES:F16",
       "the name PLANES:F16 holds ':', which a DOS name cannot hold"},
      {"Star", "*.PLN", "the name *.PLN holds the wildcard '*'"},
      {"QuestionMark", "F1?.PLN", "the name F1?.PLN holds the wildcard '?'"},
      {"ControlCharacter", "F16\x01.PLN", "the name F16\x01.PLN holds a control character"},
      {"Delete", "F16\x7f.PLN", "the name F16\x7f.PLN holds a control character"},
      // Code page 437's 130 is "é", shown as the person typed it.
      {"HighByte", "CAF\x82.PLN",
       "the name CAF\xc3\xa9.PLN holds a character outside ASCII, which a DOS name here cannot "
       "hold"},
      {"DoubledDot", "F16..PLN", "the name F16..PLN holds \"..\" inside a name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosNameErrorCause(c.text), c.cause) << c.name;
    // Ties the two functions together: a cause is given exactly when an error number is. A new
    // refusal added to only one of them fails here once a row covers it.
    EXPECT_EQ(dosNameError(c.text).has_value(), !c.cause.empty()) << c.name;
  }
}

TEST(MakeFullPath, ResolvesDriveSeparatorsAndDots) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::pair<Components, Components>> expected;  // host prefix, DOS components
  };
  // Stands in for the current directory, so the results do not depend on where the test runs. Only
  // names that do not start at the root build on it, and "C:PLANES\\F16.PLN" is one of those
  // despite its drive letter.
  const Components home = {"home", "pilot"};
  // The two lists keep apart what came from the current directory and what was typed. A ".." takes
  // away a typed component first: "PLANES\\..\\F16.PLN" loses PLANES and leaves home whole. With
  // nothing typed to remove it shortens the prefix: "..\\..\\F16.PLN" drops pilot, then home, and
  // ends at the root. A third ".." has nothing left to remove, and the result is no path at all.
  const Case cases[] = {
      {"Relative", "F16.PLN", std::pair{home, Components{"F16.PLN"}}},
      {"FromRoot", "\\PLANES\\F16.PLN", std::pair{Components{}, Components{"PLANES", "F16.PLN"}}},
      {"DriveAndRoot", "C:\\PLANES\\F16.PLN",
       std::pair{Components{}, Components{"PLANES", "F16.PLN"}}},
      {"OtherDriveLetterSameDisk", "d:\\PLANES", std::pair{Components{}, Components{"PLANES"}}},
      {"DriveRelative", "C:PLANES\\F16.PLN", std::pair{home, Components{"PLANES", "F16.PLN"}}},
      {"ForwardSlashes", "C:/PLANES/F16.PLN",
       std::pair{Components{}, Components{"PLANES", "F16.PLN"}}},
      {"MixedAndDoubledSeparators", "\\\\PLANES//\\F16.PLN",
       std::pair{Components{}, Components{"PLANES", "F16.PLN"}}},
      {"DotStays", ".\\PLANES\\.\\F16.PLN", std::pair{home, Components{"PLANES", "F16.PLN"}}},
      {"DotDotInName", "PLANES\\..\\F16.PLN", std::pair{home, Components{"F16.PLN"}}},
      {"DotDotIntoCurrentDirectory", "..\\F16.PLN",
       std::pair{Components{"home"}, Components{"F16.PLN"}}},
      {"DotDotToRoot", "..\\..\\F16.PLN", std::pair{Components{}, Components{"F16.PLN"}}},
      {"AboveTheRoot", "..\\..\\..\\F16.PLN", std::nullopt},
      {"AboveTheRootFromRoot", "C:\\..\\F16.PLN", std::nullopt},
      {"JustTheDrive", "C:", std::pair{home, Components{}}},
      {"BlanksKept", "MY PLANES \\F16     .pln",
       std::pair{home, Components{"MY PLANES ", "F16     .pln"}}},
  };
  for (const Case& c : cases) {
    const std::optional<FullPath> path = makeFullPath(c.text, home);
    // An ASSERT, because the lines below dereference both optionals: once they agree on having a
    // value, checking `path` alone is enough.
    ASSERT_EQ(path.has_value(), c.expected.has_value()) << c.name;
    if (!path) continue;
    EXPECT_EQ(path->hostPrefix, c.expected->first) << c.name;
    EXPECT_EQ(path->dosComponents, c.expected->second) << c.name;
  }
}

TEST(SameDosName, IgnoresLetterCaseAndTrailingBlanksOfBaseAndExtension) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  };
  // Blanks are ignored only at the end of the base or of the extension, which is where a listing
  // pads. A blank in front or in the middle makes another name, and so does a missing dot:
  // "F16PLN" is not "F16.PLN".
  const Case cases[] = {
      {"Identical", "F16.PLN", "F16.PLN", true},
      {"OtherCase", "F16.PLN", "f16.pln", true},
      {"ListingPadding", "F16     .pln", "f16.pln", true},
      {"PaddedExtension", "F16.PL ", "F16.PL", true},
      {"NoExtensionAndLoneDot", "F16", "F16.", true},
      {"LeadingBlankCounts", " F16.PLN", "F16.PLN", false},
      {"BlankInsideCounts", "F 16.PLN", "F16.PLN", false},
      {"OtherExtension", "F16.PLN", "F16.FLY", false},
      {"Prefix", "F1.PLN", "F16.PLN", false},
      {"ExtensionIsNotBase", "F16PLN", "F16.PLN", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameDosName(c.a, c.b), c.same) << c.name;
}

TEST(StandsBefore, OfTwoCaseTwinsChoosesTheFirstInByteOrder) {
  struct Case {
    const char* name;
    std::string twin;
    std::string other;
    bool standsBefore;
  };
  // Upper-case letters have smaller byte values than lower-case ones ('A' is 65, 'a' is 97), and
  // the first differing byte decides. "Ab.pln" therefore precedes "aB.pln", although its second
  // letter is the larger. Length counts only when one name begins the other: "F16" precedes
  // "F16.", yet "F16." precedes "f16", because 'F' against 'f' has already decided.
  const Case cases[] = {
      {"UpperBeforeMixed", "A.PLN", "A.pln", true},
      {"MixedBeforeLower", "A.pln", "a.pln", true},
      {"LowerAfterUpper", "a.pln", "A.PLN", false},
      {"TheFirstLetterThatDiffersDecides", "Ab.pln", "aB.pln", true},
      {"LaterLettersDoNotOutweighIt", "aB.PLN", "Ab.pln", false},
      {"ANameBeforeItselfWithABareDot", "F16", "F16.", true},
      {"ABareDotAfterTheName", "F16.", "F16", false},
      {"AnUpperCaseBareDotBeforeALowerCaseName", "F16.", "f16", true},
      {"NotBeforeItself", "F16.PLN", "F16.PLN", false},
      {"BytesFrom128UpAlikeInBoth", "CAF\xc3\xa9.PLN", "caf\xc3\xa9.PLN", true},
  };
  for (const Case& c : cases) EXPECT_EQ(standsBefore(c.twin, c.other), c.standsBefore) << c.name;
}

// Every case variant of a name, with and without a bare dot when it has no extension.
std::vector<std::string> caseTwinsOf(const std::string& upper) {
  // Positions of the letters that can change case; digits, dots and punctuation stay the same in
  // each twin. Expects `upper` to hold no lower-case letters, since those would be left as they
  // are.
  std::vector<size_t> letters;
  for (size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] >= 'A' && upper[i] <= 'Z') letters.push_back(i);
  }
  std::vector<std::string> twins;
  // Each number below 2^letters is one choice of cases, bit k standing for the k-th letter.
  // "A.PLN" has four letters and gives 16 spellings; variant 0 is `upper` itself, so the result
  // contains the name it was made from.
  for (size_t variant = 0; variant < (size_t{1} << letters.size()); ++variant) {
    std::string spelling = upper;
    for (size_t bit = 0; bit < letters.size(); ++bit) {
      // The shift binds tighter than the `&`, so this tests the single bit of this letter.
      if (variant >> bit & 1) spelling[letters[bit]] = char(spelling[letters[bit]] - 'A' + 'a');
    }
    twins.push_back(spelling);
    // "F16" and "F16." are the same DOS name, so a name without a dot yields twice as many twins:
    // one letter gives F16, F16., f16 and f16.
    if (upper.find('.') == std::string::npos) twins.push_back(spelling + ".");
  }
  return twins;
}

// The resolver tries the upper-case spelling first and takes it when it is there, without
// looking further: that holds only while the rule puts it before every other twin. And the rule
// is an order among twins: of two different twins, exactly one stands before the other.
TEST(StandsBefore, PutsTheUpperCaseSpellingBeforeEveryOtherTwinAndOrdersThemAll) {
  // The names cover a bare dot, punctuation that sorts between and after the letters, and a full
  // 8.3 name. Every pair is compared, so the work grows fast with the letters: the eleven of
  // "ABCDEFGH.IJK" make 2048 twins and about four million pairs. A longer name here would slow the
  // test noticeably.
  for (const std::string upper : {"A.PLN", "F16", "PLANES.PCK", "X-1_{}", "ABCDEFGH.IJK"}) {
    const std::vector<std::string> twins = caseTwinsOf(upper);
    for (const std::string& twin : twins) {
      // Checks the generator itself: the order is only promised among twins, so a spelling that is
      // no twin would make the checks below meaningless.
      ASSERT_TRUE(sameDosName(twin, upper)) << twin << " is a twin of " << upper;
      // The list includes the upper-case name, which does not stand before itself.
      if (twin != upper) {
        EXPECT_TRUE(standsBefore(upper, twin)) << upper << " before " << twin;
      }
      for (const std::string& other : twins) {
        if (other == twin) {
          EXPECT_FALSE(standsBefore(twin, other)) << twin << " before itself";
        } else {
          // Fails both when each claims to stand before the other and when neither does. The
          // second is what a comparison that ignored letter case would give for two twins.
          EXPECT_NE(standsBefore(twin, other), standsBefore(other, twin)) << twin << ", " << other;
        }
      }
    }
  }
}

// Blanks go from the end of each part, not from the middle, so "MY F16" keeps its own. When the
// extension was nothing but blanks, its dot goes as well: "F16     .   " becomes "F16".
TEST(WithoutPadding, DropsTheBlanksDosPadsWith) {
  EXPECT_EQ(withoutPadding("F16     .pln"), "F16.pln");
  EXPECT_EQ(withoutPadding("F16     .   "), "F16");
  EXPECT_EQ(withoutPadding("planes.pck"), "planes.pck");
  EXPECT_EQ(withoutPadding("MY F16"), "MY F16");
}

TEST(IsShortName, AcceptsOnlyValidEightDotThreeNames) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // Stricter than sameDosName, which takes "F16." for "F16": here a bare dot makes the name
  // invalid, and so does a blank. The limits are tested on both sides, with eight characters
  // against nine in the base and three against four in the extension.
  const Case cases[] = {
      {"UpperCase", "F16.PLN", true},
      {"LowerCase", "f16.pln", true},
      {"EightAndThree", "ABCDEFGH.PLN", true},
      {"NoExtension", "README", true},
      {"Punctuation", "F~1_(A).P$N", true},
      {"NineCharacterBase", "ABCDEFGHI.PLN", false},
      {"FourCharacterExtension", "F16.PLNX", false},
      {"NoBase", ".PLN", false},
      {"LoneDot", "F16.", false},
      {"TwoDots", "A.B.PLN", false},
      {"Blank", "MY F16.PLN", false},
      {"Plus", "F+16.PLN", false},
      {"HighByte", "\x82T\x82.PLN", false},
      {"Empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isShortName(c.text), c.valid) << c.name;
}

// What a listing says about a file it leaves out: each fault by itself, and several at once.
struct FaultCase {
  const char* name;
  std::string text;
  ShortNameFaults expected;
};
// GoogleTest finds this overload by the type's namespace and prints the parameter by its label;
// without it the parameter would appear as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Builds an expected value from the two lengths, which each row must state, and `set`, which turns
// on the faults. Whatever `set` leaves alone keeps its default, so a row lists only what is wrong
// with its name. The lambdas passed in must capture nothing, or they would not convert to this
// function pointer.
ShortNameFaults faults(size_t base, size_t extension, void (*set)(ShortNameFaults&)) {
  ShortNameFaults f;
  f.baseCharacters = base;
  f.extensionCharacters = extension;
  set(f);
  return f;
}

// Parameterised so that each name runs and fails as a test of its own, under its label.
class ShortNameFaultsOf : public ::testing::TestWithParam<FaultCase> {};

// Compares field by field, so a failure names the fault that differs. A fault reported in excess
// fails just like a missing one.
TEST_P(ShortNameFaultsOf, NamesEveryFaultOfTheName) {
  const ShortNameFaults got = shortNameFaults(GetParam().text);
  const ShortNameFaults& want = GetParam().expected;
  EXPECT_EQ(got.baseCharacters, want.baseCharacters);
  EXPECT_EQ(got.extensionCharacters, want.extensionCharacters);
  EXPECT_EQ(got.empty, want.empty);
  EXPECT_EQ(got.leadingDot, want.leadingDot);
  EXPECT_EQ(got.severalDots, want.severalDots);
  EXPECT_EQ(got.baseTooLong, want.baseTooLong);
  EXPECT_EQ(got.extensionTooLong, want.extensionTooLong);
  EXPECT_EQ(got.nothingAfterDot, want.nothingAfterDot);
  EXPECT_EQ(got.blank, want.blank);
  EXPECT_EQ(got.control, want.control);
  EXPECT_EQ(got.forbidden, want.forbidden);
  EXPECT_EQ(got.outsideAscii, want.outsideAscii);
  // Checks the summary against the separate yes-or-no function, so that a name cannot be refused
  // without a reason or be given a reason while accepted.
  EXPECT_EQ(got.any(), !isShortName(GetParam().text));
}

// The base is counted up to the last dot, whatever it holds: ".hidden" is 7 characters and
// "a.very.long.name" is 16, dots included. Of several forbidden characters the first is kept, so
// "a+b[c.pln" reports '+'. The lambda at the end turns the label into the test's name, so labels
// must be unique and hold only letters and digits, or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, ShortNameFaultsOf,
    ::testing::Values(
        FaultCase{"Valid", "F16.PLN", faults(3, 3, [](ShortNameFaults&) {})},
        FaultCase{"NineLetters", "Cessna172.pln",
                  faults(9, 3, [](ShortNameFaults& f) { f.baseTooLong = true; })},
        FaultCase{"FourAfterTheDot", "F16.PLNX",
                  faults(3, 4, [](ShortNameFaults& f) { f.extensionTooLong = true; })},
        FaultCase{"BlankInside", "my plane.pln",
                  faults(8, 3, [](ShortNameFaults& f) { f.blank = true; })},
        FaultCase{"BlankBeforeTheDot", "beaver .pln",
                  faults(7, 3, [](ShortNameFaults& f) { f.blank = true; })},
        FaultCase{"LeadingDotAndTwoDots", ".hidden.pln",
                  faults(7, 3, [](ShortNameFaults& f) {
                    // The leading dot is itself one of the several, so a name such as
                    // ".hidden.pln" has both faults.
                    f.leadingDot = true;
                    f.severalDots = true;
                  })},
        FaultCase{"LeadingDotAlone", ".pln",
                  faults(0, 3, [](ShortNameFaults& f) { f.leadingDot = true; })},
        // Six characters, seven bytes: the lengths count the characters a person sees.
        FaultCase{"Umlaut", "Fl\xc3\xbcgel.pln",
                  faults(6, 3, [](ShortNameFaults& f) { f.outsideAscii = true; })},
        FaultCase{"EightCharactersNineBytes", "caf\xc3\xa9" "abcd.pln",
                  faults(8, 3, [](ShortNameFaults& f) { f.outsideAscii = true; })},
        FaultCase{"TooLongAndOutsideAscii", "Fl\xc3\xbcgelflug.pln",
                  faults(10, 3, [](ShortNameFaults& f) {
                    f.baseTooLong = true;
                    f.outsideAscii = true;
                  })},
        // With several dots no part is too long: there is no one base to measure.
        FaultCase{"SeveralDotsMeasureNothing", "a.very.long.name.pln",
                  faults(16, 3, [](ShortNameFaults& f) { f.severalDots = true; })},
        FaultCase{"LoneDotAtTheEnd", "F16.",
                  faults(3, 0, [](ShortNameFaults& f) { f.nothingAfterDot = true; })},
        FaultCase{"PlusThenBracket", "a+b[c.pln",
                  faults(5, 3, [](ShortNameFaults& f) { f.forbidden = '+'; })},
        FaultCase{"Tab", "a\tb.pln", faults(3, 3, [](ShortNameFaults& f) { f.control = true; })},
        FaultCase{"Delete", "a\x7f.pln",
                  faults(2, 3, [](ShortNameFaults& f) { f.control = true; })},
        FaultCase{"Empty", "", faults(0, 0, [](ShortNameFaults& f) { f.empty = true; })}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Over every name of up to three characters from a mixed alphabet, the faults say a name is
// at fault exactly when isShortName refuses it.
TEST(ShortNameFaults, AnyFaultExactlyWhenNotAShortName) {
  // Ten characters, so the loops below make 1 + 10 + 100 + 1000 = 1111 names. The byte C3 opens a
  // two-byte UTF-8 character, but no byte here can complete it, so malformed text is covered too.
  const std::string alphabet = std::string("aZ9.~ +\t") + "\xc3\x7f";
  // The empty name is tested as well, and it is what the names of length 1 grow from.
  std::vector<std::string> names = {""};
  for (int length = 1; length <= 3; ++length) {
    std::vector<std::string> longer;
    for (const std::string& name : names) {
      // Only the names of the previous round grow. Extending the shorter ones again would add
      // duplicates.
      if (name.size() != static_cast<size_t>(length - 1)) continue;
      // Collected apart, because appending to `names` inside this loop could move its storage and
      // invalidate the iteration.
      for (const char c : alphabet) longer.push_back(name + c);
    }
    names.insert(names.end(), longer.begin(), longer.end());
  }
  for (const std::string& name : names) {
    // Three short characters alone cannot exceed a length limit, so each name is also put next to
    // fixed text: after eight letters one more character makes the base too long, and "a." before
    // "ABCD" gives an extension of four.
    for (const std::string& whole : {name, name + ".pln", "ABCDEFGH" + name, name + "ABCD"}) {
      // PrintToString quotes the name and escapes its control characters, which would otherwise be
      // unreadable in the failure message.
      EXPECT_EQ(shortNameFaults(whole).any(), !isShortName(whole)) << testing::PrintToString(whole);
    }
  }
}

TEST(PatternReaches, NamesThePatternIsMeantForWhetherOrNotTheyAreShortNames) {
  struct Case {
    const char* name;
    std::string file;
    bool reached;
  };
  // Looser than matching a valid name: with "*.pln" the base may be too long, hold blanks or be
  // missing altogether, so that a listing can mention files it has to leave out. The extension
  // still has to be exactly pln in any letter case, after the last dot.
  const Case cases[] = {
      {"ShortName", "F16.PLN", true},
      {"NineLetters", "Cessna172.pln", true},
      {"Blank", "my plane.pln", true},
      {"LeadingDot", ".hidden.pln", true},
      {"OnlyTheExtension", ".pln", true},
      {"Umlaut", "Fl\xc3\xbcgel.pln", true},
      {"AnyLetterCase", "Cessna172.PlN", true},
      {"LongerExtension", "a.plnx", false},
      {"DotAfterTheExtension", "a.pln.", false},
      {"OtherExtension", "a.fly", false},
      {"NoDot", "pln", false},
  };
  for (const Case& c : cases) EXPECT_EQ(patternReaches("*.pln", c.file), c.reached) << c.name;
  // A file is not reached by its extension alone: "Cessna172" does not begin with F.
  EXPECT_FALSE(patternReaches("F*.pln", "Cessna172.pln")) << "the base is the pattern's too";
}

TEST(MatchesDosPattern, WildcardsWorkPerField) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string file;
    bool matches;
  };
  // The rows behave as if base and extension were each padded with blanks and compared separately.
  // In "F16?.PLN" the '?' meets the blank after the 6 and matches. In "F*.P" the star fills only
  // the base, so the extension P stands against PLN and fails. "*" alone asks for a blank
  // extension, whereas "*.*" takes any, even none. Text after a star within its field has no
  // effect, so "F*X.PLN" matches F16.PLN.
  const Case cases[] = {
      {"StarDotExtension", "*.pln", "F16.PLN", true},
      {"OtherExtension", "*.pln", "F16.FLY", false},
      {"NoExtension", "*.pln", "README", false},
      {"LowerCasePatternUpperName", "*.PLN", "cub.pln", true},
      {"QuestionMarks", "F?6.*", "F16.TXT", true},
      {"QuestionMarkAlsoMatchesPadding", "F16?.PLN", "F16.PLN", true},
      {"StarFillsOnlyItsField", "F*.P", "F16.PLN", false},
      {"AllFiles", "*.*", "X", true},
      {"StarAloneWantsNoExtension", "*", "X.PLN", false},
      {"ExactName", "f16.pln", "F16.PLN", true},
      {"ExactNameOtherFile", "f16.pln", "F17.PLN", false},
      {"TextAfterStarIgnored", "F*X.PLN", "F16.PLN", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesDosPattern(c.pattern, c.file), c.matches) << c.name;
}

}  // namespace

// The pure DOS name rules: checks, full paths, comparing, 8.3 names and wildcards.
#include "services/system/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/dos_error_of.h"

namespace {

using enum ErrorNumber;
constexpr std::nullopt_t kUsable = std::nullopt;

using Components = std::vector<std::string>;

TEST(DosNameError, ChecksTheDosFormBeforeAnythingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<ErrorNumber> expected;  // nothing: the name may be used
  };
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

TEST(MakeFullPath, ResolvesDriveSeparatorsAndDots) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::pair<Components, Components>> expected;  // host prefix, DOS components
  };
  const Components home = {"home", "pilot"};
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
  std::vector<size_t> letters;
  for (size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] >= 'A' && upper[i] <= 'Z') letters.push_back(i);
  }
  std::vector<std::string> twins;
  for (size_t variant = 0; variant < (size_t{1} << letters.size()); ++variant) {
    std::string spelling = upper;
    for (size_t bit = 0; bit < letters.size(); ++bit) {
      if (variant >> bit & 1) spelling[letters[bit]] = char(spelling[letters[bit]] - 'A' + 'a');
    }
    twins.push_back(spelling);
    if (upper.find('.') == std::string::npos) twins.push_back(spelling + ".");
  }
  return twins;
}

// The resolver tries the upper-case spelling first and takes it when it is there, without
// looking further: that holds only while the rule puts it before every other twin. And the rule
// is an order among twins: of two different twins, exactly one stands before the other.
TEST(StandsBefore, PutsTheUpperCaseSpellingBeforeEveryOtherTwinAndOrdersThemAll) {
  for (const std::string upper : {"A.PLN", "F16", "PLANES.PCK", "X-1_{}", "ABCDEFGH.IJK"}) {
    const std::vector<std::string> twins = caseTwinsOf(upper);
    for (const std::string& twin : twins) {
      ASSERT_TRUE(sameDosName(twin, upper)) << twin << " is a twin of " << upper;
      if (twin != upper) {
        EXPECT_TRUE(standsBefore(upper, twin)) << upper << " before " << twin;
      }
      for (const std::string& other : twins) {
        if (other == twin) {
          EXPECT_FALSE(standsBefore(twin, other)) << twin << " before itself";
        } else {
          EXPECT_NE(standsBefore(twin, other), standsBefore(other, twin)) << twin << ", " << other;
        }
      }
    }
  }
}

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

TEST(MatchesDosPattern, WildcardsWorkPerField) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string file;
    bool matches;
  };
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

// Case twins over random directories: every row the built-in dir lists names, through the
// resolver, exactly the entry the row shows, so that a mark renames that very file. Each round
// builds its directories from a seed of its own, which a failure prints; QUORTAXE_TWIN_SEED=N
// runs the round of seed N alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "services/console.h"
#include "services/system.h"
#include "services/system/dos_names.h"
#include "services/system/host_files.h"
#include "tests/support/dos_error_of.h"
#include "tests/support/program_run.h"
#include "tests/support/scripted_terminal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 24;
constexpr size_t kLongestFillers = 4000;

// What stands under one spelling.
enum class Kind { kFile, kLinkToFile, kDirectory, kDanglingLink, kPipe };

struct Entry {
  std::string spelling;  // on the host
  Kind kind;
  uint64_t size;  // a file's, or the file a link leads to; each file has a size of its own
};

// One directory's plane files, by the upper-case form of their DOS names.
using Twins = std::map<std::string, std::vector<Entry>>;

class RandomDirectories {
 public:
  explicit RandomDirectories(uint64_t seed) : random_(seed) {}

  size_t below(size_t bound) {
    return std::uniform_int_distribution<size_t>(0, bound - 1)(random_);
  }
  bool oneIn(size_t chances) { return below(chances) == 0; }

  // `upper` with each letter in lower case by one bit of `mask`.
  static std::string spelled(const std::string& upper, uint64_t mask) {
    std::string spelling = upper;
    size_t letter = 0;
    for (char& c : spelling) {
      if (c < 'A' || c > 'Z') continue;
      if (mask >> letter++ & 1) c = char(c - 'A' + 'a');
    }
    return spelling;
  }
  static size_t lettersIn(const std::string& text) {
    return size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  }

  // A few spellings of `upper`, at least one, each once.
  std::vector<std::string> someSpellingsOf(const std::string& upper, size_t most) {
    const size_t letters = lettersIn(upper);
    std::vector<std::string> spellings;
    const size_t wanted = 1 + below(most);
    for (size_t attempt = 0; attempt < 4 * wanted && spellings.size() < wanted; ++attempt) {
      // Upper case, lower case and mixed spellings alike often.
      const uint64_t all = letters >= 64 ? ~uint64_t{0} : (uint64_t{1} << letters) - 1;
      const size_t pick = below(4);
      const uint64_t mask = pick == 0 ? 0 : pick == 1 ? all : random_() & all;
      const std::string spelling = spelled(upper, mask);
      if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
        spellings.push_back(spelling);
      }
    }
    return spellings;
  }

  // A DOS base name of 1 to 8 characters that an 8.3 name may hold, mostly letters.
  std::string baseName() {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view kOthers = "0123456789_-!~";
    std::string base;
    for (size_t length = 1 + below(8); base.size() < length;) {
      base += oneIn(5) ? kOthers[below(kOthers.size())] : kLetters[below(kLetters.size())];
    }
    return base;
  }

  // Plane files, their twins and fillers in `directory`. Sizes count up from `nextSize`.
  Twins fill(const fs::path& directory, const fs::path& targets, uint64_t& nextSize) {
    fs::create_directories(directory);
    Twins twins;
    const size_t names = 1 + below(40);
    for (size_t n = 0; n < names; ++n) {
      const std::string upper = baseName() + ".PLN";
      if (twins.contains(upper)) continue;
      for (const std::string& spelling : someSpellingsOf(upper, 4)) {
        const size_t roll = below(20);
        const Kind kind = roll < 14   ? Kind::kFile
                          : roll < 16 ? Kind::kLinkToFile
                          : roll < 18 ? Kind::kDirectory
                          : roll < 19 ? Kind::kDanglingLink
                                      : Kind::kPipe;
        Entry entry{spelling, kind, 0};
        const fs::path path = directory / spelling;
        if (kind == Kind::kFile || kind == Kind::kLinkToFile) {
          entry.size = nextSize++;
          const fs::path file =
              kind == Kind::kFile ? path : targets / ("t" + std::to_string(entry.size));
          std::ofstream(file, std::ios::binary) << std::string(entry.size, 'p');
          if (kind == Kind::kLinkToFile) fs::create_symlink(file, path);
        } else if (kind == Kind::kDirectory) {
          fs::create_directory(path);
        } else if (kind == Kind::kDanglingLink) {
          fs::create_symlink(directory / "nowhere", path);
        } else {
          ::mkfifo(path.c_str(), 0600);
        }
        twins[upper].push_back(entry);
      }
    }
    // Fillers that are no twin of any plane file: another extension, a name too long for 8.3,
    // blanks that end a part. Up to thousands, so that names are found both ways: by looking
    // up each letter case, and by reading a directory small enough.
    const size_t fillers = oneIn(2) ? below(50) : below(kLongestFillers);
    for (size_t n = 0; n < fillers; ++n) {
      const std::string number = std::to_string(n);
      const std::string names[] = {"fill" + number + ".txt", "longfillername" + number + ".pln",
                                   "P" + number + " .pln", "p" + number + ".pln "};
      std::ofstream(directory / names[below(std::size(names))]);
    }
    return twins;
  }

 private:
  std::mt19937_64 random_;
};

// The twin a DOS name stands for, by the rule itself: the first in byte order.
const Entry& firstInByteOrder(const std::vector<Entry>& twins) {
  return *std::min_element(twins.begin(), twins.end(),
                           [](const Entry& a, const Entry& b) { return a.spelling < b.spelling; });
}

bool listable(const Entry& entry) {
  return entry.kind == Kind::kFile || entry.kind == Kind::kLinkToFile;
}

// A row of the listing: the base name as the selection takes it (eight characters, padded),
// and the size it shows.
struct Row {
  std::string base;
  uint64_t size;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "\"" << row.base << "\" of " << row.size << " bytes";
}

std::string padded(const std::string& base) { return (base + "        ").substr(0, 8); }

// What the system wing needs to run: a console on a scripted terminal and the system on it.
struct Rig {
  Rig() : console(terminal, streams), system(console, streams, {}) {}
  ScriptedTerminal terminal;
  HostStreams streams{true, true, [](std::string_view) {}};
  Console console;
  System system;
};

// One round: a current directory with case twins of the typed directory (a file among them at
// times), each holding random twins of plane files; the listing, the resolver's look-up of
// every row, and a rename of some of the rows.
void checkRound(uint64_t seed) {
  RandomDirectories random(seed);
  TemporaryDirectory dir;
  const fs::path targets = dir.path() / "link targets";
  fs::create_directory(targets);
  uint64_t nextSize = 1;

  // The typed directory, in one of its spellings; the twins of it on the host, directories
  // mostly. Which one the typed spelling reaches is the resolver's: the one spelled so when it
  // is a directory, otherwise the first twin in byte order.
  const std::string typed = RandomDirectories::spelled("PLANES", random.below(64));
  std::map<std::string, Twins> directories;
  std::optional<std::string> listed;
  std::vector<std::string> spellings = random.someSpellingsOf("PLANES", 3);
  if (random.oneIn(3)) spellings.push_back(typed);
  std::sort(spellings.begin(), spellings.end());
  spellings.erase(std::unique(spellings.begin(), spellings.end()), spellings.end());
  for (const std::string& spelling : spellings) {
    if (spelling != typed && random.oneIn(6)) {
      dir.write(spelling, "a file twin of the directory");
      continue;
    }
    directories[spelling] = random.fill(dir.path() / spelling, targets, nextSize);
  }
  if (directories.contains(typed)) {
    listed = typed;
  } else if (!directories.contains(spellings.front())) {
    listed = std::nullopt;  // the first twin is a file: no directory
  } else {
    listed = spellings.front();
  }

  std::vector<Row> expected;
  std::map<std::string, const Entry*> chosen;  // by padded base
  if (listed) {
    for (const auto& [upper, twins] : directories[*listed]) {
      const Entry& first = firstInByteOrder(twins);
      if (!listable(first)) continue;
      const std::string base = padded(upper.substr(0, upper.size() - 4));
      expected.push_back({base, first.size});
      chosen[base] = &first;
    }
  }

  Rig rig;
  rig.system.runCommand("dir " + typed + "\\*.pln > planes.pck");
  rig.system.openListing("planes.pck");
  std::vector<std::string> lines;
  do {
    std::string line;
    rig.system.readFileLine(1, line);
    lines.push_back(line);
  } while (rig.system.atEndOfFile(1) == 0);
  ASSERT_GE(lines.size(), 5u);
  std::vector<Row> rows;
  for (size_t i = 4; i + 1 < lines.size(); ++i) {
    rows.push_back({lines[i].substr(0, 8), std::stoull(lines[i].substr(12, 9))});
  }
  EXPECT_EQ(rows, expected) << "the listing lists each DOS name once, as the file it stands for";

  // Every row's name, as the selection builds it, is the very entry the row shows.
  for (const Row& row : rows) {
    const std::string dosName = typed + "\\" + row.base + ".pln";
    const HostName host = resolveDosName(dosName);
    ASSERT_TRUE(host.found) << dosName;
    ASSERT_TRUE(chosen.contains(row.base)) << dosName << " is listed but no plane file";
    EXPECT_EQ(host.path(), (dir.path() / *listed / chosen[row.base]->spelling).string()) << dosName;
    struct stat info {};
    ASSERT_EQ(::stat(host.path().c_str(), &info), 0) << dosName;
    EXPECT_EQ(uint64_t(info.st_size), row.size) << dosName << ": the size its row shows";
  }

  // A mark renames that file and leaves its twins as they were.
  for (const Row& row : rows) {
    if (!random.oneIn(3)) continue;
    const std::string from = typed + "\\" + row.base + ".pln";
    const Entry& entry = *chosen[row.base];
    const std::string renamed = renamedSpelling(entry.spelling, row.base + ".fly");
    const std::optional<DosError> error =
        dosErrorRaisedBy([&] { rig.system.renameFile(from, typed + "\\" + row.base + ".fly"); });
    ASSERT_FALSE(error) << from << ": " << errorMessage(numberOf(error->number));
    const fs::path folder = dir.path() / *listed;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / entry.spelling))) << from;
    struct stat info {};
    ASSERT_EQ(::stat((folder / renamed).c_str(), &info), 0) << from << " became " << renamed;
    EXPECT_EQ(uint64_t(info.st_size), row.size) << from << ": the file its row shows";
    const std::string upper = upperCased(entry.spelling);
    for (const Entry& twin : directories[*listed][upper]) {
      if (twin.spelling == entry.spelling) continue;
      EXPECT_TRUE(fs::exists(fs::symlink_status(folder / twin.spelling)))
          << from << ": its twin " << twin.spelling << " stays";
    }
  }
}

TEST(CaseTwinProperty, EveryListedRowResolvesToTheEntryItShows) {
  const char* given = std::getenv("QUORTAXE_TWIN_SEED");
  const uint64_t first = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  const int rounds = given ? 1 : kRounds;
  for (int round = 0; round < rounds; ++round) {
    const uint64_t seed = first + uint64_t(round);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUORTAXE_TWIN_SEED=" + std::to_string(seed) +
                 " runs this round alone)");
    checkRound(seed);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace

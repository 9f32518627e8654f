// The summary after the run: renames, the failure's cause, the interpreter's words.
#include "services/system/run_summary.h"

#include <cstring>

#include "services/process/printable_text.h"

namespace {

constexpr std::string_view kLead = "quortaxe: ";

std::string shown(std::string_view text) { return printableText(text); }

// "/home/u/A.TXT" gives "/home/u" and "/A.TXT" gives "/". A path without a slash gives an empty
// string, which fileList takes as having no common directory.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole path comes back.
std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// True for an empty list, so a heading without new names depends on the old paths alone.
bool allIn(const std::vector<std::string>& paths, const std::string& directory) {
  for (const std::string& path : paths) {
    if (directoryOf(path) != directory) return false;
  }
  return true;
}

// "HEADING in DIR:" and the files by name, or "HEADING:" and the whole paths; each with its new
// name when `tos` has them.
std::string fileList(const std::string& heading, const std::vector<std::string>& froms,
                     const std::vector<std::string>& tos) {
  // `froms` must not be empty, since its first path sets the directory the others are compared
  // with; runSummary checks this before each call.
  const std::string directory = directoryOf(froms.front());
  // One path elsewhere, old or new, is enough to have every path written whole, as a bare name
  // would then not tell where its file lies.
  const bool together = !directory.empty() && allIn(froms, directory) && allIn(tos, directory);
  std::string text = std::string(kLead) + heading;
  text += together ? " in " + shown(directory) + ":\n" : ":\n";
  for (size_t i = 0; i < froms.size(); ++i) {
    text += "  " + shown(together ? leafOf(froms[i]) : froms[i]);
    // `tos` is either empty or as long as `froms`, with the same index for the same file.
    if (!tos.empty()) text += " -> " + shown(together ? leafOf(tos[i]) : tos[i]);
    text += "\n";
  }
  return text;
}

// `text` as one word for the shell: in single quotes, each single quote written as '\''.
std::string quoted(std::string_view text) {
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string absolute(const std::string& path, const std::string& currentDirectory) {
  if (path.starts_with('/') || currentDirectory.empty()) return path;
  return currentDirectory.ends_with('/') ? currentDirectory + path : currentDirectory + "/" + path;
}

// The line that moves `to` back to `from` (absolute paths), unless the old name, in any case of
// its letters, is taken, or a directory stands under the new name now. The old name is looked
// for by find(1), not by the shell's patterns, which the user's shell options may change
// (noglob, nullglob, failglob); the words go out by printf, which, unlike some shells' echo,
// reads no escapes in them; and the line never fails, so that a shell under `set -e` runs the
// next one.
std::string undoLine(const std::string& from, const std::string& to) {
  // The two names share their directory, which is written once.
  return "( d=" + quoted(directoryOf(from)) + " f=" + quoted(leafOf(to)) + " p=" +
         quoted(leafOf(from)) +
         "; t=$(find -H \"$d\" -mindepth 1 -maxdepth 1 -iname \"$p\" -print); "
         "if [ -n \"$t\" ]; then printf 'not taken back: %s is there\\n' \"$t\" >&2; "
         "elif [ -d \"$d/$f\" ] && [ ! -L \"$d/$f\" ]; then "
         "printf 'not taken back: %s is a directory now\\n' \"$d/$f\" >&2; "
         "else mv -n -- \"$d/$f\" \"$d/$p\"; fi ) || :";
}

// "1 file", "2 files".
std::string counted(size_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

// "101st", "102nd", "111th".
std::string ordinal(int n) {
  const int lastTwo = n % 100;
  const int last = n % 10;
  const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                       : last == 1                    ? "st"
                       : last == 2                    ? "nd"
                       : last == 3                    ? "rd"
                                                      : "th";
  return std::to_string(n) + suffix;
}

// Why the list came up empty, as the directory the command named was found.
std::string whyNothingWasListed(const ListedDirectory& listed) {
  using State = ListedDirectory::State;
  const std::string lead = std::string(kLead) + "nothing was listed: ";
  const std::string where = shown(listed.path);
  switch (listed.state) {
    case State::kMissing:
      return lead + where + " does not exist\n";
    case State::kNotADirectory:
      return lead + where + " is not a directory\n";
    case State::kThere:
      if (!listed.builtIn) {
        return lead + "the command interpreter listed no file in " + where + "\n";
      }
      return lead + where +
             (listed.leftOut.count() == 0 ? " holds no .pln files\n"
                                          : " holds no .pln files the list can show\n");
    case State::kUnreachable:
      break;  // a directory that may not be read: no word on it here
  }
  return {};
}

// What the list does not show of the listed directory: the files the listing left out, by
// name with why, and the entries past the last the list holds.
std::string listingLines(const RunRecord& record) {
  const ListTaken& list = record.list;
  if (!list.read) return {};
  const std::string lead(kLead);
  std::string text;
  const std::optional<ListedDirectory>& listed = record.listed;
  if (list.entries == 0 && listed) text += whyNothingWasListed(*listed);
  if (listed && listed->leftOut.count() > 0) {
    const LeftOutFiles& leftOut = listed->leftOut;
    text += lead + counted(leftOut.count(), ".pln file") + " left out of the list in " +
            shown(listed->path) + ":\n";
    for (const LeftOutFile& file : leftOut.named()) {
      text += "  " + shown(file.name) + ": " + shown(file.reason) + "\n";
    }
    if (leftOut.count() > leftOut.named().size()) {
      text += "  and " + std::to_string(leftOut.count() - leftOut.named().size()) + " more\n";
    }
  }
  if (listed && listed->unstamped.count() > 0) {
    const LeftOutFiles& unstamped = listed->unstamped;
    text += lead + counted(unstamped.count(), ".pln file") +
            " listed without size and time (0 and 1-01-80) in " + shown(listed->path) + ":\n";
    for (const LeftOutFile& file : unstamped.named()) {
      text += "  " + shown(file.name) + ": " + shown(file.reason) + "\n";
    }
    if (unstamped.count() > unstamped.named().size()) {
      text += "  and " + std::to_string(unstamped.count() - unstamped.named().size()) + " more\n";
    }
  }
  if (list.past > 0) {
    const std::string past = "past the " + ordinal(list.capacity);
    text += lead +
            (list.past == 1 ? "1 entry " + past + " was left out of the list: "
                            : std::to_string(list.past) + " entries " + past +
                                  " were left out of the list, the first of them ") +
            shown(list.firstPast) + "\n";
  }
  return text;
}

}  // namespace

std::string runSummary(const RunRecord& record, const std::vector<std::string>& leftAsTheyWere) {
  using Ending = RunRecord::Ending;
  const std::string lead(kLead);
  std::string text;
  for (const std::string& line : record.interpreterLines) {
    text += lead + "the built-in interpreter said: " + shown(line) + "\n";
  }
  if (!record.temporaryLeft.empty()) {
    text += lead + "a temporary file of the listing's could not be removed and stays: " +
            shown(record.temporaryLeft) + " (" + std::strerror(record.temporaryLeftErrno) +
            "); it may be removed\n";
  }
  switch (record.ending) {
    case Ending::kEnd:
      break;
    case Ending::kReport:
      text += lead + "the run failed: " + record.failure + "\n";
      if (!record.cause.empty() || !record.hostPath.empty() || record.hostErrno != 0) {
        // The words name the place themselves; without them the path does.
        std::string cause = shown(record.cause.empty() ? record.hostPath : record.cause);
        if (record.hostErrno != 0) {
          cause += (cause.empty() ? "" : ": ") + std::string(std::strerror(record.hostErrno));
        }
        text += lead + "the cause: " + cause + "\n";
      }
      break;
    case Ending::kUserStop:
      text += lead + "stopped at the prompt\n";
      break;
    case Ending::kNone:
      if (record.terminalLost.empty()) {
        text += lead + "the terminal went away\n";
      } else {
        text += lead + "the run ended: the terminal was lost to it\n";
        text += lead + "the cause: " + shown(record.terminalLost) + "\n";
      }
      break;
  }
  text += listingLines(record);

  std::vector<std::string> froms, tos;
  for (const RunRecord::Rename& rename : record.renamed) {
    froms.push_back(rename.from);
    tos.push_back(rename.to);
  }
  const bool whole = record.ending == Ending::kEnd;
  if (!froms.empty()) {
    text += fileList(counted(froms.size(), "file") +
                         (whole ? " renamed" : " renamed before the failure"),
                     froms, tos);
  } else if (whole && leftAsTheyWere.empty()) {
    text += lead + "nothing was marked; no file was renamed\n";
  } else {
    text += lead + "no file was renamed\n";
  }
  if (!leftAsTheyWere.empty()) {
    const bool one = leftAsTheyWere.size() == 1;
    text += fileList(counted(leftAsTheyWere.size(), "marked file") +
                         (one ? " left as it was" : " left as they were"),
                     leftAsTheyWere, {});
  }
  return text;
}

std::string undoLines(const RunRecord& record, const std::string& currentDirectory) {
  if (record.renamed.empty()) return {};
  const std::string lead(kLead);
  std::string lines;
  std::string byHand;
  for (const RunRecord::Rename& rename : record.renamed) {
    const std::string from = absolute(rename.from, currentDirectory);
    const std::string to = absolute(rename.to, currentDirectory);
    // A name the terminal would not show as it is cannot be pasted back as it is; a path
    // without its directory (the current one gone) names no file for the shell.
    const bool showable = printableText(from) == from && printableText(to) == to;
    if (!showable || !from.starts_with('/') || !to.starts_with('/')) {
      byHand += lead + "take back by hand (" +
                (showable ? "the current directory is not known" :
                            "the name holds a character a terminal cannot show") +
                "): " + shown(to) + " -> " + shown(from) + "\n";
      continue;
    }
    lines += undoLine(from, to) + "\n";
  }
  if (lines.empty()) return byHand;
  const bool one = record.renamed.size() == 1 && byHand.empty();
  // A comment to the shell, so that the heading may be pasted with the lines.
  return byHand + "# " + lead + "to take " + (one ? "the rename" : "the renames") +
         " back, paste these lines into a shell:\n" + lines;
}


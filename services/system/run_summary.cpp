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

// "1 file", "2 files".
std::string counted(size_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

}  // namespace

std::string runSummary(const RunRecord& record, const std::vector<std::string>& leftAsTheyWere) {
  using Ending = RunRecord::Ending;
  const std::string lead(kLead);
  std::string text;
  for (const std::string& line : record.interpreterLines) {
    text += lead + "the built-in interpreter said: " + shown(line) + "\n";
  }
  switch (record.ending) {
    case Ending::kEnd:
      break;
    case Ending::kReport:
      text += lead + "the run failed: " + record.failure + "\n";
      // Either part may stand alone: a path with errno 0 is shown without a reason, and an errno
      // without a path is shown without the ": ".
      if (!record.hostPath.empty() || record.hostErrno != 0) {
        std::string cause = shown(record.hostPath);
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
      text += lead + "the terminal went away\n";
      break;
  }

  std::vector<std::string> froms, tos;
  for (const RunRecord::Rename& rename : record.renamed) {
    froms.push_back(rename.from);
    tos.push_back(rename.to);
  }
  // Only a run that ended through endProgram can say that nothing was marked, and then only when
  // no marked file was left over.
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

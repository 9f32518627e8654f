// The listing phase: the typed directory, the listing command, and the names read back from
// "planes.pck". The layout relied on is the directory command's: four header lines, one line
// per plane file with its blank-padded base name in the first eight characters, one summary.
#include "selection/airplane_selection.h"

#include "services/console.h"
#include "services/system.h"

namespace {

// 44 characters, ending in one blank; the line editor adds nothing to it.
const std::string kPathPrompt = "Enter path for airplane files (d:<path>) -> ";
const std::string kListingName = "planes.pck";
constexpr int16_t kListingFile = 1;
constexpr int16_t kHeaderLines = 4;
constexpr int kNameWidth = 8;

// Lines are counted up to the one that would fill the slot past the table and no further, so
// a listing of any length leaves lastIndex at most 100 (the last stored entry) and the count
// can never overflow. Lines past the 105th are read to the end of the file and kept nowhere.
constexpr int16_t kCountedLines = kHeaderLines + kPlaneSlots + 1;

}  // namespace

void AirplaneSelection::readPlaneList() {
  state_.planePath = console_.promptLine(kPathPrompt);
  // An empty answer has no last character and becomes "\", the root of the current drive.
  if (state_.planePath.empty() || state_.planePath.back() != '\\') state_.planePath += '\\';

  state_.listCommand = "dir " + state_.planePath + "*.pln > " + kListingName;
  system_.runCommand(state_.listCommand);
  system_.openListing(kListingName);

  // The first line is read before the end of the file is tested: an empty listing fails in
  // readFileLine ("Input past end of file") rather than giving an empty list.
  state_.lastIndex = 0;
  int64_t lines = 0;
  do {
    system_.readFileLine(kListingFile, state_.listLine);
    const int slot = state_.lastIndex - kHeaderLines;
    if (slot >= 0 && slot < kPlaneSlots) {
      state_.planeNames[slot] = state_.listLine.substr(0, kNameWidth);
    } else if (slot == kPlaneSlots) {
      // The first line past the table: a file line when any line follows it.
      state_.firstPastLine = state_.listLine;
    }
    if (state_.lastIndex < kCountedLines) state_.lastIndex += 1;
    lines += 1;
  } while (system_.atEndOfFile(kListingFile) == 0);

  // Four headers and one summary: what remains is the index of the last file line, and the
  // summary's first eight characters sit in the slot after it, outside the selectable range.
  state_.lastIndex -= kHeaderLines + 2;
  // Every line after the 106th is a file line the table had no slot for, but the last.
  state_.entriesPast = lines > kCountedLines ? lines - kCountedLines : 0;
  state_.listingRead = 1;
}

std::string AirplaneSelection::firstPastFile() const {
  if (state_.entriesPast == 0) return {};
  // Named as an entry's file is named for its rename: the line's first eight characters.
  return state_.planePath + state_.firstPastLine.substr(0, kNameWidth) + ".pln";
}

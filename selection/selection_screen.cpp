// The selection screen: the four title rows, drawn once, and the 19-row list window. Drawing
// reads the state record and changes none of it.
#include "selection/airplane_selection.h"

#include <string>

#include "selection/list_window.h"
#include "services/console.h"

namespace {

constexpr int16_t kYellow = 14;
constexpr int16_t kLightGreen = 10;
constexpr int16_t kLightRed = 12;
constexpr int16_t kLightGrey = 7;

// Code 18 is the up-and-down arrow of the PC's character set.
const std::string kTitleRow = std::string(25, ' ') + "Thandoravelisquarnex";
const std::string kCreditRow = std::string(30, ' ') + "Quorbelind";
const std::string kHelpRow =
    std::string(16, ' ') + "Use " + char(18) + " to scroll - '+/-' to mark/unmark";
const std::string kRuleRow = std::string(75, '-');

}  // namespace

void AirplaneSelection::drawTitle() const {
  // Each printLine leaves the cursor in column 1 of the next row: no moveCursor is needed.
  console_.setForeground(kYellow);
  console_.printLine(kTitleRow);
  console_.setForeground(kLightGreen);
  console_.printLine(kCreditRow);
  console_.setForeground(kLightRed);
  console_.printLine(kHelpRow);
  console_.setForeground(kLightRed);
  console_.printLine(kRuleRow);
}

void AirplaneSelection::drawList() const {
  // Always 19 rows, whatever lastIndex is: rows below the list show the summary's start and
  // then whatever the cleared screen left. The rest of a row is never cleared, so an empty
  // entry prints nothing. The colour set for the bottom row stays current on return, and the
  // key loop draws its "->" in it.
  for (int16_t j = state_.topIndex; j <= state_.topIndex + kListRows - 1; ++j) {
    console_.moveCursor(j - state_.topIndex + kFirstListRow, kNameColumn);
    console_.setForeground(state_.planeMarks[j] == 1 ? kLightGrey : kYellow);
    console_.printLine(state_.planeNames[j]);
  }
}

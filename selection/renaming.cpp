// The renaming phase: every marked entry's file changes from ".pln" to ".fly", in index order.
#include "selection/airplane_selection.h"

#include "services/system.h"

namespace {

// The entry's file by its DOS name with `extension`. The name keeps the blanks the listing
// padded it with ("F16     .pln"): DOS reads a base name with trailing blanks as the same
// name, and the system services do the same on this host.
std::string planeFile(const SelectionState& state, int16_t k, const char* extension) {
  return state.planePath + state.planeNames[k] + extension;
}

}  // namespace

void AirplaneSelection::applyMarks() {
  // Marks past lastIndex (entry 0 of an empty listing) are never applied.
  for (int16_t k = 0; k <= state_.lastIndex; ++k) {
    if (state_.planeMarks[k] == 1) {
      system_.renameFile(planeFile(state_, k, ".pln"), planeFile(state_, k, ".fly"));
    }
  }
}

std::vector<std::string> AirplaneSelection::markedPlaneFiles() const {
  std::vector<std::string> files;
  for (int16_t k = 0; k <= state_.lastIndex; ++k) {
    if (state_.planeMarks[k] == 1) files.push_back(planeFile(state_, k, ".pln"));
  }
  return files;
}

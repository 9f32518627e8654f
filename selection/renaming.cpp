// The renaming phase: every marked entry's file changes from ".pln" to ".fly", in index order.
#include "selection/airplane_selection.h"

#include "services/system.h"

void AirplaneSelection::applyMarks() {
  // The names keep the blanks the listing padded them with ("F16     .pln"): DOS reads a base
  // name with trailing blanks as the same name, and the system services do the same on this
  // host. Marks past lastIndex (entry 0 of an empty listing) are never applied.
  for (int16_t k = 0; k <= state_.lastIndex; ++k) {
    if (state_.planeMarks[k] == 1) {
      const std::string base = state_.planePath + state_.planeNames[k];
      system_.renameFile(base + ".pln", base + ".fly");
    }
  }
}

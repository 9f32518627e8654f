// The main sequence: the four phases, one after the other, from the first cleared screen to
// the end of the program. There is no way back from a later phase to an earlier one.
#include "selection/airplane_selection.h"

#include "services/console.h"
#include "services/system.h"

void AirplaneSelection::run() {
  console_.clearScreen();
  readPlaneList();

  console_.clearScreen();
  drawTitle();
  drawList();

  runKeyLoop();
  applyMarks();

  // "planes.pck" is neither rewritten nor deleted: it stays on disk for the user.
  system_.endProgram();
}

// The key loop: the "->" mark, the arrows that move and scroll it, "+" and "-" that mark and
// unmark, and ESC that ends the selection. Each pass rewrites the mark, key or no key.
#include "selection/airplane_selection.h"

#include "selection/list_window.h"
#include "services/console.h"

void AirplaneSelection::runKeyLoop() {
  SelectionState& s = state_;
  do {
    // No colour is set: the mark takes the colour drawList left (the bottom row's).
    console_.moveCursor(s.cursorIndex - s.topIndex + kFirstListRow, kMarkColumn);
    console_.printText("->");

    // pollKey waits for a key; it returns the empty text for a key the PC could not have
    // sent, and such a pass changes nothing.
    s.keyText = console_.pollKey();

    // The tests below are made one after another on the same key; at most one matches.
    if (s.keyText == "+") {
      if (s.markedCount + 1 > kMarkLimit) {
        console_.beep();
      } else {
        if (s.planeMarks[s.cursorIndex] == 0) s.markedCount += 1;
        s.planeMarks[s.cursorIndex] = 1;
        drawList();
      }
    }
    if (s.keyText == "-") {
      if (s.planeMarks[s.cursorIndex] == 1) s.markedCount -= 1;
      s.planeMarks[s.cursorIndex] = 0;
      drawList();
    }
    if (s.keyText == pc_key::characterKey(pc_key::kEsc)) s.quitRequested = 1;

    if (s.keyText.size() == 2) {
      console_.moveCursor(s.cursorIndex - s.topIndex + kFirstListRow, kMarkColumn);
      console_.printText("  ");
      s.keyCode = static_cast<unsigned char>(s.keyText.back());
      if (s.keyCode == pc_key::kUp) {
        s.cursorIndex -= 1;
        if (s.cursorIndex < 0) {
          s.cursorIndex += 1;
          console_.beep();
        }
      }
      if (s.keyCode == pc_key::kDown) {
        s.cursorIndex += 1;
        if (s.cursorIndex > s.lastIndex) {
          s.cursorIndex -= 1;
          console_.beep();
        }
      }
      // The window scrolls by one row, and only when the cursor would leave it.
      if (s.cursorIndex - s.topIndex + kFirstListRow > kLastListRow) {
        s.topIndex += 1;
        drawList();
      }
      if (s.cursorIndex - s.topIndex + kFirstListRow < kFirstListRow) {
        s.topIndex -= 1;
        drawList();
      }
    }
  } while (s.quitRequested == 0);
}

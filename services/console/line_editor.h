// The edited input line of the PC's line input: key texts in, the line and its echo on the
// screen model out. It reads no keyboard and knows no terminal; the console feeds it keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class ScreenModel;

class LineEditor {
 public:
  // The longest line: a key that would make it longer is refused with a beep.
  static constexpr size_t kMaxLength = 255;

  enum class Outcome {
    kEditing,   // the line goes on
    kFinished,  // Enter: text() is the line; the cursor is on column 1 of the row after it
    kStopped,   // Ctrl-C: "*Break*" stands right after the typed text
  };
  struct KeyResult {
    Outcome outcome = Outcome::kEditing;
    bool beep = false;  // the key was refused or has no use here: the caller sounds the bell
  };

  // A line that starts at the screen's cursor (the pending column 81 included) in overwrite
  // mode. The editor keeps `screen` for its whole life and writes only the line's own cells.
  explicit LineEditor(ScreenModel& screen);

  // Handles one key text: one character, or code 0 and a scan code. The echo wraps across rows
  // and scrolls the window at the bottom like printed text; cells the line no longer covers
  // become blanks in the current attribute. After Enter or Ctrl-C every key is ignored.
  KeyResult handleKey(std::string_view keyText);

  // The characters typed so far, exactly, without the Enter.
  const std::string& text() const { return text_; }
  // Where the next character goes, 0 to text().size().
  size_t position() const { return position_; }

 private:
  struct Place {
    size_t segment;
    int column;
  };

  // Stores one typed byte at the position (inserting or overwriting); false when the line is
  // full.
  bool type(char byte);
  void moveWordLeft();
  void moveWordRight();

  Place placeOf(size_t index) const;
  // Makes sure the line's rows reach `count` segments, starting new rows as a new line would.
  void ensureSegments(size_t count);
  // Writes the line's cells from the text and puts the screen's cursor at the position.
  void redraw();
  void putCursorAt(size_t index);
  void finishLine();
  void showBreak();

  ScreenModel& screen_;
  int startColumn_;
  // The screen row of each stretch of the line: the first from the start column, each later
  // one from column 1. Rows move up with the window when it scrolls.
  std::vector<int> rows_;
  std::string text_;
  size_t position_ = 0;
  // How many cells the echo covered when it was last drawn.
  size_t drawn_ = 0;
  bool insert_ = false;
  Outcome outcome_ = Outcome::kEditing;
};

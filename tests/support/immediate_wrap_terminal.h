// A second reader of a program's output: a terminal that wraps the moment a character fills
// its last column (terminfo's am without xenl, as TERM=ansi describes), where libvterm, like
// most terminals, waits for the next character. It reads the same bytes the harness's emulator
// reads, through libvterm as well, and keeps the screen a person at such a terminal would see:
// a character written in the last column moves the cursor to the start of the next row at
// once, and one written in the bottom-right cell scrolls the whole window up a row. Those
// bottom-right characters are kept apart, for a test to say that there were none.
#pragma once

#include <vterm.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class ImmediateWrapTerminal {
 public:
  // A character written in the bottom-right cell.
  struct CornerWrite {
    std::string text;  // UTF-8
    size_t byte;       // how many of the program's bytes came before it
  };

  ImmediateWrapTerminal(int rows, int columns);
  ~ImmediateWrapTerminal();
  ImmediateWrapTerminal(const ImmediateWrapTerminal&) = delete;
  ImmediateWrapTerminal& operator=(const ImmediateWrapTerminal&) = delete;

  // Reads more of the program's output, cut anywhere: the start of a UTF-8 character that
  // `bytes` cuts short waits for the rest.
  void take(std::string_view bytes);

  // The screen, rows counted from 1: a row's text, and all rows joined by new lines.
  std::string rowText(int row) const;
  std::string screenText() const;
  // Every character written in the bottom-right cell so far, in order.
  const std::vector<CornerWrite>& cornerWrites() const { return cornerWrites_; }
  // The characters written anywhere so far.
  size_t charactersWritten() const { return charactersWritten_; }

 private:
  static int onGlyph(VTermGlyphInfo* info, VTermPos position, void* self);
  void feed(std::string_view character);

  int rows_;
  int columns_;
  // The same bytes go to both: `tracker_` has no screen, only the state whose glyph callback
  // says where each character lands; `screen_` keeps the cells.
  VTerm* tracker_ = nullptr;
  VTerm* shown_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermStateCallbacks callbacks_{};
  std::string partial_;  // the first bytes of a UTF-8 character cut short
  size_t bytesRead_ = 0;
  bool lastColumnFilled_ = false;  // by the character just read
  std::vector<CornerWrite> cornerWrites_;
  size_t charactersWritten_ = 0;
};

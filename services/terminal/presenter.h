// What the terminal is to show, as bytes: the PC screen in the terminal's glyphs and styles
// (drawn by differences through the screen writer), the notice of a window too small, and the
// key line on a row to spare. It sends nothing itself, and keeps no copy of the screen model.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "services/console/screen_model.h"
#include "services/console/terminal.h"
#include "services/terminal/screen_writer.h"
#include "services/terminal/terminfo.h"
#include "services/terminal/window_layout.h"

class Presenter {
 public:
  // The PC attributes as `description`'s colours allow: its 16 colours, or 8 and bold for the
  // bright half, or bold alone without colours (or with `coloursRefused`); the PC's background
  // only where the terminal can set one (setab), else the terminal's own; the blink bit as
  // blinking. Without colours and bold, the dim half's characters are drawn in the terminal's
  // emphasis while the list takes keys (the marked names, and the mark in their colour), so
  // that marked and unmarked names differ; the rest is plain. `unicode`: the locale is UTF-8,
  // and the PC's glyphs that it shows in one column are sent as themselves; the rest as ASCII
  // stand-ins. `lineRate`: the line's bits per second (0: unknown), for weighing padding.
  Presenter(const TerminalDescription& description, bool unicode, bool coloursRefused,
            long lineRate = 0);

  // The window's size: what it shows is unknown from now on, and the next update draws it all.
  void setWindow(int rows, int columns);
  // The terminal has shown something else meanwhile: the next update draws it all.
  void forget();
  // False while the window is too small for the screen: it shows the notice then.
  bool showsScreen() const { return layout_.showsScreen; }

  // Appends the bytes that take the terminal from what it shows to `screen` (with the cursor
  // hidden when `cursorHidden`, whatever the model says), and the key line of `phase`. The
  // 80 x 25 screen stands at the top left of the window; the rest of a larger window stays
  // blank in the terminal's own colours; a window too small shows the notice instead. Nothing
  // is appended when the terminal shows it all already.
  void present(const ScreenModel& screen, InputPhase phase, bool cursorHidden, TerminalOutput& out);
  // The bytes that take the cursor to the start of the window's bottom row from anywhere: the
  // way out, where a terminal without a screen of the program's own keeps the screen's text
  // above the cursor.
  TerminalOutput toBottomRow() const {
    return windowRows_ > 0 ? writer_.placement(windowRows_ - 1, 0) : TerminalOutput();
  }
  // The bytes of the terminal's bell (its visible bell where it has no audible one).
  const TerminalOutput& bell() const { return bell_; }

 private:
  void showNotice(TerminalOutput& out);
  void drawKeyLine(InputPhase phase, TerminalOutput& out);

  std::array<char32_t, 256> glyphs_{};   // each PC character's glyph here
  std::array<TextStyle, 256> styles_{};  // each PC attribute's style here
  // Each attribute's style for a character in the list, where that differs (listDiffers_).
  std::array<TextStyle, 256> listStyles_{};
  bool listDiffers_ = false;
  bool unicode_;
  ScreenWriter writer_;
  Picture picture_;  // the screen model in the terminal's glyphs and styles
  TerminalOutput bell_;
  // The window: its size, and what of its own is on it now.
  int windowRows_ = 0, windowColumns_ = 0;
  WindowLayout layout_;
  bool noticeShown_ = false;                // the notice for the current size is on it
  std::optional<InputPhase> keyLineShown_;  // the phase whose key line is on it
};

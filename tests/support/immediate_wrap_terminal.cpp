// A terminal that wraps at once: libvterm twice over, the cursor moved on after a character
// that fills the last column.
#include "tests/support/immediate_wrap_terminal.h"

#include <cstdint>

#include "services/dos/code_page_437.h"

namespace {

// The length of the UTF-8 character that `lead` starts; 1 for ASCII, a control, or a byte that
// starts none (libvterm makes of it what it makes of it).
size_t characterLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// What the terminal answers goes nowhere: the harness's own emulator answers the program.
void dropAnswer(const char*, size_t, void*) {}

// The tracker keeps no cells: a scroll, a move or an erase of them is done with at once.
// (Without these libvterm would move the cells through callbacks that are not there.)
int noCellsToScroll(VTermRect, int, int, void*) { return 1; }
int noCellsToMove(VTermRect, VTermRect, void*) { return 1; }
int noCellsToErase(VTermRect, int, void*) { return 1; }

}  // namespace

ImmediateWrapTerminal::ImmediateWrapTerminal(int rows, int columns)
    : rows_(rows), columns_(columns) {
  tracker_ = vterm_new(rows, columns);
  vterm_set_utf8(tracker_, 1);
  vterm_output_set_callback(tracker_, &dropAnswer, nullptr);
  VTermState* state = vterm_obtain_state(tracker_);
  callbacks_.putglyph = &ImmediateWrapTerminal::onGlyph;
  callbacks_.scrollrect = &noCellsToScroll;
  callbacks_.moverect = &noCellsToMove;
  callbacks_.erase = &noCellsToErase;
  vterm_state_set_callbacks(state, &callbacks_, this);
  vterm_state_reset(state, 1);

  shown_ = vterm_new(rows, columns);
  vterm_set_utf8(shown_, 1);
  vterm_output_set_callback(shown_, &dropAnswer, nullptr);
  screen_ = vterm_obtain_screen(shown_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

ImmediateWrapTerminal::~ImmediateWrapTerminal() {
  vterm_free(tracker_);
  vterm_free(shown_);
}

int ImmediateWrapTerminal::onGlyph(VTermGlyphInfo* info, VTermPos position, void* self) {
  auto* terminal = static_cast<ImmediateWrapTerminal*>(self);
  ++terminal->charactersWritten_;
  if (position.col + info->width < terminal->columns_) return 1;
  terminal->lastColumnFilled_ = true;
  if (position.row == terminal->rows_ - 1) {
    CornerWrite write{{}, terminal->bytesRead_};
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0; ++i) {
      appendUtf8(write.text, info->chars[i]);
    }
    terminal->cornerWrites_.push_back(write);
  }
  return 1;
}

void ImmediateWrapTerminal::take(std::string_view bytes) {
  partial_.append(bytes);
  size_t at = 0;
  while (at < partial_.size()) {
    const size_t length = characterLength(static_cast<unsigned char>(partial_[at]));
    if (partial_.size() - at < length) break;  // the rest comes with the next bytes
    feed(std::string_view(partial_).substr(at, length));
    at += length;
  }
  partial_.erase(0, at);
}

// One character of the program's output (a whole UTF-8 character, or one byte of a control or
// an escape sequence) to both, and then, where it filled the last column, the wrap that such a
// terminal makes there and then: to the start of the next row, scrolling on the bottom row.
// libvterm would instead keep the cursor in the last column until the next character.
void ImmediateWrapTerminal::feed(std::string_view character) {
  lastColumnFilled_ = false;
  vterm_input_write(tracker_, character.data(), character.size());
  vterm_input_write(shown_, character.data(), character.size());
  bytesRead_ += character.size();
  if (lastColumnFilled_) {
    constexpr std::string_view kWrap = "\r\n";
    vterm_input_write(tracker_, kWrap.data(), kWrap.size());
    vterm_input_write(shown_, kWrap.data(), kWrap.size());
  }
}

std::string ImmediateWrapTerminal::rowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
    } else if (cell.chars[0] != static_cast<uint32_t>(-1)) {  // -1: the right half of a wide one
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        appendUtf8(text, cell.chars[i]);
      }
    }
  }
  return text;
}

std::string ImmediateWrapTerminal::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += rowText(row) + "\n";
  return text;
}

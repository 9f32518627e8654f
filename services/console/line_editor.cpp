// The line input's editing keys and its echo on the screen model.
#include "services/console/line_editor.h"

#include <algorithm>
#include <cstdint>

#include "services/console/pc_keys.h"
#include "services/console/screen_model.h"

namespace {

using namespace pc_key;

enum class Action {
  kIgnore,
  kBeep,
  kType,
  kEnter,
  kStop,
  kEraseLine,
  kBackspace,
  kTab,
  kDelete,
  kToggleInsert,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kDeleteToEnd,
};

struct ScanRange {
  uint8_t first;
  uint8_t last;
  Action action;
};

// Keys without a character, by scan code. Cursor keys that have no meaning on one line and
// the Alt keys answer with the bell; every scan code not listed (the function keys, with or
// without Alt, among them) is ignored.
constexpr ScanRange kScanActions[] = {
    {kAltEsc, kAltEsc, Action::kBeep},
    {kAltBackspace, kAltBackspace, Action::kBeep},
    {kAltQ, kAltEnter, Action::kBeep},          // Alt-Q to Alt-P, Alt-[, Alt-], Alt-Enter
    {kAltA, kAltBackquote, Action::kBeep},      // Alt-A to Alt-L, Alt-;, Alt-', Alt-`
    {kAltBackslash, kAltSlash, Action::kBeep},  // Alt-backslash, Alt-Z to Alt-M, Alt-, . /
    {kAltKeypadStar, kAltKeypadStar, Action::kBeep},
    {kHome, kHome, Action::kHome},
    {kUp, kPgUp, Action::kBeep},
    {kAltKeypadMinus, kAltKeypadMinus, Action::kBeep},
    {kLeft, kLeft, Action::kLeft},
    {kRight, kRight, Action::kRight},
    {kAltKeypadPlus, kAltKeypadPlus, Action::kBeep},
    {kEnd, kEnd, Action::kEnd},
    {kDown, kPgDn, Action::kBeep},
    {kIns, kIns, Action::kToggleInsert},
    {kDel, kDel, Action::kDelete},
    {kCtrlLeft, kCtrlLeft, Action::kWordLeft},
    {kCtrlRight, kCtrlRight, Action::kWordRight},
    {kCtrlEnd, kCtrlEnd, Action::kDeleteToEnd},
    {kCtrlPgDn, kCtrlHome, Action::kBeep},
    {kAlt1, kAltEquals, Action::kBeep},          // Alt-1 to Alt-0, Alt--, Alt-=
    {kAltHome, kAltKeypadSlash, Action::kBeep},  // Alt with the cursor keys, Ins and Del
    {kAltTab, kAltKeypadEnter, Action::kBeep},
};

struct CharacterAction {
  uint8_t code;
  Action action;
};

// Control characters with an editing meaning; every other character, control characters
// included, is typed into the line and shown as its glyph.
constexpr CharacterAction kCharacterActions[] = {
    {kCtrlC, Action::kStop},
    {kBackspace, Action::kBackspace},
    {kTab, Action::kTab},
    {kEnter, Action::kEnter},
    {kEsc, Action::kEraseLine},
};

Action actionOf(std::string_view keyText) {
  if (keyText.size() == 2 && keyText[0] == '\0') {
    const auto scan = static_cast<uint8_t>(keyText[1]);
    for (const auto& range : kScanActions) {
      if (scan >= range.first && scan <= range.last) return range.action;
    }
    return Action::kIgnore;
  }
  if (keyText.size() != 1 || keyText[0] == '\0') return Action::kIgnore;
  const auto code = static_cast<uint8_t>(keyText[0]);
  for (const auto& entry : kCharacterActions) {
    if (entry.code == code) return entry.action;
  }
  return Action::kType;
}

// Words for Ctrl-Left and Ctrl-Right are runs of letters and digits, the accented letters of
// the code page included.
bool isWordByte(char c) {
  const auto byte = static_cast<uint8_t>(c);
  if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
      (byte >= 'a' && byte <= 'z')) {
    return true;
  }
  return (byte >= 128 && byte <= 154) || (byte >= 160 && byte <= 165);
}

constexpr std::string_view kBreak = "*Break*";

}  // namespace

LineEditor::LineEditor(ScreenModel& screen)
    : screen_(screen), startColumn_(screen.cursorColumn()), rows_{screen.cursorRow()} {}

LineEditor::KeyResult LineEditor::handleKey(std::string_view keyText) {
  KeyResult result{outcome_, false};
  if (outcome_ != Outcome::kEditing) return result;
  switch (actionOf(keyText)) {
    case Action::kIgnore:
      return result;
    case Action::kBeep:
      result.beep = true;
      return result;
    case Action::kEnter:
      finishLine();
      outcome_ = result.outcome = Outcome::kFinished;
      return result;
    case Action::kStop:
      showBreak();
      outcome_ = result.outcome = Outcome::kStopped;
      return result;
    case Action::kType:
      result.beep = !type(keyText[0]);
      break;
    case Action::kTab:
      // Blanks up to the next multiple of 8 of the position in the line, each one typed as a
      // character would be; a full line stops the run with the bell.
      do {
        if (!type(' ')) {
          result.beep = true;
          break;
        }
      } while (position_ % 8 != 0);
      break;
    case Action::kEraseLine:
      text_.clear();
      position_ = 0;
      break;
    case Action::kBackspace:
      if (position_ > 0) text_.erase(--position_, 1);
      break;
    case Action::kDelete:
      if (position_ < text_.size()) text_.erase(position_, 1);
      break;
    case Action::kDeleteToEnd:
      text_.resize(position_);
      break;
    case Action::kToggleInsert:
      insert_ = !insert_;
      break;
    case Action::kLeft:
      if (position_ > 0) --position_;
      break;
    case Action::kRight:
      if (position_ < text_.size()) ++position_;
      break;
    case Action::kHome:
      position_ = 0;
      break;
    case Action::kEnd:
      position_ = text_.size();
      break;
    case Action::kWordLeft:
      moveWordLeft();
      break;
    case Action::kWordRight:
      moveWordRight();
      break;
  }
  redraw();
  return result;
}

bool LineEditor::type(char byte) {
  if (insert_ || position_ == text_.size()) {
    if (text_.size() >= kMaxLength) return false;
    text_.insert(position_, 1, byte);
  } else {
    text_[position_] = byte;
  }
  ++position_;
  return true;
}

void LineEditor::moveWordLeft() {
  while (position_ > 0 && !isWordByte(text_[position_ - 1])) --position_;
  while (position_ > 0 && isWordByte(text_[position_ - 1])) --position_;
}

void LineEditor::moveWordRight() {
  while (position_ < text_.size() && isWordByte(text_[position_])) ++position_;
  while (position_ < text_.size() && !isWordByte(text_[position_])) ++position_;
}

LineEditor::Place LineEditor::placeOf(size_t index) const {
  const size_t offset = static_cast<size_t>(startColumn_ - 1) + index;
  return Place{offset / kScreenColumns, static_cast<int>(offset % kScreenColumns) + 1};
}

void LineEditor::ensureSegments(size_t count) {
  while (rows_.size() < count) {
    // Exactly what a new line does from the line's last row: below row 24 the cursor moves
    // down, from row 24 or 25 the window scrolls and the rows of the line on it move up too.
    const int last = rows_.back();
    if (last >= kWindowRows) {
      for (int& row : rows_) {
        if (row <= kWindowRows) --row;
      }
    }
    screen_.placeCursor(last, 1);
    screen_.newLine();
    rows_.push_back(screen_.cursorRow());
  }
}

void LineEditor::redraw() {
  const size_t extent = std::max(drawn_, text_.size());
  if (extent > 0) ensureSegments(placeOf(extent - 1).segment + 1);
  for (size_t index = 0; index < extent; ++index) {
    const Place place = placeOf(index);
    const int row = rows_[place.segment];
    if (row < 1) continue;  // scrolled off the top of the window
    screen_.placeCursor(row, place.column);
    screen_.putGlyph(static_cast<uint8_t>(index < text_.size() ? text_[index] : ' '));
  }
  drawn_ = text_.size();
  putCursorAt(position_);
}

void LineEditor::putCursorAt(size_t index) {
  const Place place = placeOf(index);
  if (place.segment < rows_.size() && rows_[place.segment] >= 1) {
    screen_.placeCursor(rows_[place.segment], place.column);
  } else {
    // Right after a character in column 80: the wrap waits for the next character.
    screen_.placeCursor(rows_.back(), kScreenColumns + 1);
  }
}

void LineEditor::finishLine() {
  const int lastRow = text_.empty() ? rows_.front() : rows_[placeOf(text_.size() - 1).segment];
  screen_.placeCursor(std::max(lastRow, 1), 1);
  screen_.newLine();
}

void LineEditor::showBreak() {
  putCursorAt(text_.size());
  for (const char c : kBreak) screen_.putGlyph(static_cast<uint8_t>(c));
}

// The update's bytes, assembled from the terminal's own capability strings.
#include "services/terminal/screen_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "services/dos/code_page_437.h"

namespace {

// The glyph of a cell whose content the terminal's record does not know.
constexpr char32_t kUnknownGlyph = 0xFFFFFFFF;
constexpr ScreenCell kUnknownCell{kUnknownGlyph, TextStyle{}};

// The rows of `rows` (each `width` values) as the terminal moves its lines when `distance`
// lines are deleted at `deleteAt` and then as many inserted at `insertAt`: the lines below a
// deletion move up and blank ones come in at the bottom; those below an insertion move down,
// blank ones come in there and the last fall off.
template <typename Value>
void moveRows(std::vector<Value>& rows, int width, int deleteAt, int insertAt, int distance,
              const Value& blank) {
  const auto row = [&](int index) { return rows.begin() + static_cast<long>(index) * width; };
  const int count = static_cast<int>(rows.size()) / width;
  std::move(row(std::min(deleteAt + distance, count)), rows.end(), row(deleteAt));
  std::fill(row(count - distance), rows.end(), blank);
  std::move_backward(row(insertAt), row(count - distance), rows.end());
  std::fill(row(insertAt), row(insertAt + distance), blank);
}

// Rows equal for at least this many changed rows make moving lines worth it.
constexpr int kLeastRowsMoved = 3;
// The farthest the picture is looked at for having moved, in rows.
constexpr int kFarthestMove = 8;
// The shortest run of blanks erased at once rather than written.
constexpr int kLeastBlanksErased = 5;

}  // namespace

WriterCapabilities WriterCapabilities::of(const TerminalDescription& description) {
  WriterCapabilities c;
  const auto s = [&](const char* name) { return description.string(name); };
  c.cup = s("cup");
  c.hpa = s("hpa");
  c.vpa = s("vpa");
  c.cuf = s("cuf");
  c.cub = s("cub");
  c.cud = s("cud");
  c.cuu = s("cuu");
  c.cuf1 = s("cuf1");
  c.cub1 = s("cub1");
  c.cud1 = s("cud1");
  c.cuu1 = s("cuu1");
  c.cr = s("cr");
  c.clear = s("clear");
  c.csr = s("csr");
  c.rmir = s("rmir");
  c.ech = s("ech");
  c.el = s("el");
  c.dl = s("dl");
  c.dl1 = s("dl1");
  c.il = s("il");
  c.il1 = s("il1");
  c.sgr0 = s("sgr0");
  c.bold = s("bold");
  c.blink = s("blink");
  c.setaf = s("setaf");
  c.setab = s("setab");
  c.op = s("op");
  c.civis = s("civis");
  c.cnorm = s("cnorm");
  c.bce = description.flag("bce");
  c.am = description.flag("am");
  c.xenl = description.flag("xenl");
  return c;
}

ScreenWriter::ScreenWriter(WriterCapabilities capabilities, CapabilityFill fill, bool utf8)
    : capabilities_(std::move(capabilities)), fill_(std::move(fill)), utf8_(utf8) {
  const WriterCapabilities& c = capabilities_;
  const auto bytes = [&](const std::string& capability) { return fill_(capability, 0, 0); };
  fixed_ = Fixed{bytes(c.cr),    bytes(c.cuf1), bytes(c.cub1), bytes(c.cud1), bytes(c.cuu1),
                 bytes(c.clear), bytes(c.el),   bytes(c.dl1),  bytes(c.il1),  bytes(c.rmir),
                 bytes(c.sgr0),  bytes(c.bold), bytes(c.blink), bytes(c.op),  bytes(c.civis),
                 bytes(c.cnorm)};
}

void ScreenWriter::setWindow(int rows, int columns) {
  windowRows_ = rows;
  windowColumns_ = columns;
  shownValid_ = false;
  cursorRow_ = cursorColumn_ = -1;
}

void ScreenWriter::forget() {
  shownValid_ = false;
  style_.reset();
  cursorRow_ = cursorColumn_ = -1;
  cursorVisible_.reset();
}

// --- the picture -------------------------------------------------------------------------

void ScreenWriter::draw(const Picture& picture, std::optional<std::pair<int, int>> cursor,
                        std::string& out) {
  const int rows = std::min(picture.rows, windowRows_);
  const int columns = std::min(picture.columns, windowColumns_);
  if (rows <= 0 || columns <= 0) return;
  if (cursor && (cursor->first >= rows || cursor->second >= columns)) cursor.reset();
  const bool redraw = clearsNext(picture);
  // Hidden before anything moves; shown once it stands where it belongs (placeCursor).
  if (!cursor || redraw) placeCursor(std::nullopt, out);
  if (redraw) {
    clearFor(picture, out);
  } else {
    moveBlocks(picture, out);
  }
  for (int row = 0; row < rows; ++row) {
    writeRow(picture, row, cursor && cursor->first == row ? cursor->second : -1, out);
  }
}

void ScreenWriter::placeCursor(std::optional<std::pair<int, int>> cursor, std::string& out,
                               std::optional<std::pair<int, int>> rest) {
  const auto inWindow = [&](const std::optional<std::pair<int, int>>& place) {
    return place && place->first < windowRows_ && place->second < windowColumns_;
  };
  if (!inWindow(cursor)) {
    if (cursorVisible_ != false) out += fixed_.civis;
    cursorVisible_ = false;
    // A hidden cursor whose place is not known, or left on another row, rests where the next
    // change most likely is.
    if (inWindow(rest) && (cursorColumn_ < 0 || cursorRow_ != rest->first)) {
      moveTo(rest->first, rest->second, out);
    }
    return;
  }
  moveTo(cursor->first, cursor->second, out);
  if (cursorVisible_ != true) out += fixed_.cnorm;
  cursorVisible_ = true;
}

bool ScreenWriter::clearsNext(const Picture& picture) const {
  return !shownValid_ || shownRows_ != picture.rows || shownColumns_ != picture.columns;
}

void ScreenWriter::clearFor(const Picture& picture, std::string& out) {
  placeCursor(std::nullopt, out);
  shownRows_ = picture.rows;
  shownColumns_ = picture.columns;
  shown_.assign(static_cast<size_t>(shownRows_) * static_cast<size_t>(shownColumns_),
                kUnknownCell);
  loose_.assign(shown_.size(), 0);
  clearWindow(out);
}

void ScreenWriter::clearWindow(std::string& out) {
  setStyle(TextStyle{}, false, out);
  // What another program may have left set that changes where lines move and characters go:
  // a scroll region (the whole window again), and insert mode.
  if (!capabilities_.csr.empty() && windowRows_ > 0) {
    out += filled(capabilities_.csr, 0, windowRows_ - 1);
    cursorRow_ = cursorColumn_ = -1;
  }
  out += fixed_.rmir;
  const ScreenCell after = fixed_.clear.empty() ? kUnknownCell : ScreenCell{U' ', TextStyle{}};
  if (!fixed_.clear.empty()) {
    out += fixed_.clear;
    cursorRow_ = cursorColumn_ = 0;
  }
  std::fill(shown_.begin(), shown_.end(), after);
  std::fill(loose_.begin(), loose_.end(), 0);
  shownValid_ = true;
}

void ScreenWriter::writePlainText(int row, int column, std::string_view text, int width,
                                  bool clearRest, std::string& out) {
  if (row >= windowRows_ || column >= windowColumns_) return;
  // Writing the window's last cell would scroll a terminal that wraps at once: the text stops
  // short of it (its characters are one column each; a UTF-8 one is dropped whole).
  if (wrapsAtOnce() && row == windowRows_ - 1 &&
      column + width >= windowColumns_) {
    while (width > 0 && column + width >= windowColumns_) {
      size_t end = text.size();
      while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
      text = text.substr(0, end > 0 ? end - 1 : 0);
      --width;
    }
  }
  // Outside the picture only absolute motions: a terminal smaller than it says keeps the
  // picture in place then.
  const bool outside = row >= shownRows_;
  if (outside) cursorRow_ = cursorColumn_ = -1;
  moveTo(row, column, out);
  setStyle(TextStyle{}, false, out);
  out += text;
  cursorColumn_ = column + width;
  if (cursorColumn_ >= windowColumns_) cursorRow_ = cursorColumn_ = -1;
  if (clearRest && cursorColumn_ >= 0) out += fixed_.el;
  if (outside) cursorRow_ = cursorColumn_ = -1;
  // Written over the picture's area, the cells are no longer known.
  if (row < shownRows_ && column < shownColumns_) {
    std::fill(shown_.begin() + static_cast<long>(at(row, column)),
              shown_.begin() + static_cast<long>(at(row, shownColumns_ - 1)) + 1, kUnknownCell);
  }
}

// True when the terminal shows the picture's cell already: the same character in the same
// style, or, for a blank (`exact` false), a blank on the same background.
bool ScreenWriter::same(const Picture& picture, int row, int column, bool exact) const {
  const size_t i = at(row, column);
  const ScreenCell& now = shown_[i];
  if (now.glyph == kUnknownGlyph) return false;
  const ScreenCell& wanted = picture.at(row, column);
  if (now == wanted) return !exact || !loose_[i];
  return !exact && wanted.glyph == U' ' && now.glyph == U' ' &&
         now.style.background == wanted.style.background;
}

// True when the picture's row `row` is what the record holds on row `shownRow`, cell for cell.
static_assert(std::has_unique_object_representations_v<ScreenCell>);
bool ScreenWriter::rowAsPictured(const Picture& picture, int row, int shownRow) const {
  return std::memcmp(picture.cells.data() + at(row, 0), shown_.data() + at(shownRow, 0),
                     static_cast<size_t>(shownColumns_) * sizeof(ScreenCell)) == 0;
}

// True when the terminal's row shows the picture's row (blanks as in same()).
bool ScreenWriter::rowShown(const Picture& picture, int row) const {
  for (int column = 0; column < shownColumns_; ++column) {
    if (!same(picture, row, column, false)) return false;
  }
  return true;
}

// Where rows of the picture stand on the terminal a few rows higher or lower (the list has
// scrolled), the terminal moves those lines itself: the largest such block, if it spares
// redrawing at least kLeastRowsMoved rows.
void ScreenWriter::moveBlocks(const Picture& picture, std::string& out) {
  const bool canDelete = !capabilities_.dl.empty() || !capabilities_.dl1.empty();
  const bool canInsert = !capabilities_.il.empty() || !capabilities_.il1.empty();
  if (!canDelete || !canInsert || shownColumns_ > windowColumns_) return;
  const int rows = std::min(shownRows_, windowRows_);
  std::vector<char> unchanged(static_cast<size_t>(rows));
  int changedRows = 0;
  for (int row = 0; row < rows; ++row) {
    unchanged[row] = rowAsPictured(picture, row, row) || rowShown(picture, row);
    if (!unchanged[row]) ++changedRows;
  }
  if (changedRows < kLeastRowsMoved) return;  // the usual update: a row or two
  // A row of the picture matches a terminal's row that shows it already, cell for cell (a row
  // drawn before is kept as it was pictured).
  int bestGain = 0, bestSource = 0, bestDestination = 0, bestCount = 0;
  for (int shift = -kFarthestMove; shift <= kFarthestMove; ++shift) {
    if (shift == 0) continue;
    // Picture row r stands on the terminal's row r + shift.
    int start = -1, gain = 0;
    for (int row = 0; row <= rows; ++row) {
      const int from = row + shift;
      const bool matches =
          row < rows && from >= 0 && from < rows && rowAsPictured(picture, row, from);
      if (matches) {
        if (start < 0) {
          start = row;
          gain = 0;
        }
        if (!unchanged[row]) ++gain;
        continue;
      }
      if (start >= 0 && gain > bestGain) {
        bestGain = gain;
        bestDestination = start;
        bestSource = start + shift;
        bestCount = row - start;
      }
      start = -1;
    }
  }
  if (bestGain < kLeastRowsMoved) return;
  // The rows that come in: below the block when it moved up, above it when it moved down.
  const int incoming = bestSource > bestDestination ? bestDestination + bestCount
                                                    : bestSource;
  const int8_t background =
      picture.at(std::min(incoming, picture.rows - 1), 0).style.background;
  moveLines(bestSource, bestDestination, bestCount, background, out);
}

// Moves the terminal's lines source .. source + count - 1 to destination on: lines are deleted
// where the block leaves a gap and inserted where it left one, so that every line below the
// block (the window's, beyond the picture, too) comes back where it was.
void ScreenWriter::moveLines(int source, int destination, int count, int8_t incomingBackground,
                             std::string& out) {
  const int distance = source > destination ? source - destination : destination - source;
  const int deleteAt = source > destination ? destination : source + count;
  const int insertAt = source > destination ? destination + count : source;
  const std::string deleting = repeatedOrCounted(fixed_.dl1, capabilities_.dl, distance);
  const std::string inserting = repeatedOrCounted(fixed_.il1, capabilities_.il, distance);
  if (deleting.empty() || inserting.empty()) return;
  // The lines that come in are erased in the current background where the terminal erases so:
  // in the background they are to have, unless the window is wider than the picture, whose
  // rest keeps the terminal's own colours. Without bce in the terminal's own background all the
  // same: many terminals that run under such a description fill with the current one anyway.
  TextStyle background;
  background.background =
      capabilities_.bce && shownColumns_ == windowColumns_ ? incomingBackground : int8_t{-1};
  setStyle(background, true, out);
  moveTo(deleteAt, 0, out);
  out += deleting;
  cursorColumn_ = -1;  // the row kept; terminals differ on the column
  moveTo(insertAt, 0, out);
  out += inserting;
  cursorColumn_ = -1;
  // The record moved as the terminal moved its lines: the rows that moved still show what
  // they showed; those that came in are blank.
  moveRows(shown_, shownColumns_, deleteAt, insertAt, distance, ScreenCell{U' ', *style_});
  moveRows(loose_, shownColumns_, deleteAt, insertAt, distance, char{0});
}

// The record of a cell on which a blank was just written or erased in the current style, where
// the picture wants `wanted` (a blank): kept as wanted, loose when the terminal shows it in
// another foreground.
void ScreenWriter::blankShown(int row, int column, const ScreenCell& wanted) {
  const size_t i = at(row, column);
  const ScreenCell now{U' ', *style_};
  const bool sameBackground = now.style.background == wanted.style.background;
  shown_[i] = sameBackground ? wanted : now;
  loose_[i] = sameBackground && now != wanted ? 1 : 0;
}

// Writes the cells of `row` that the terminal does not show yet.
void ScreenWriter::writeRow(const Picture& picture, int row, int cursorColumn,
                            std::string& out) {
  // The usual row: shown as it is pictured now. (Under the cursor a blank may need another
  // foreground than it was drawn in.)
  if (cursorColumn < 0 && rowAsPictured(picture, row, row)) return;
  const int columns = std::min(picture.columns, windowColumns_);
  for (int column = 0; column < columns; ++column) {
    const ScreenCell& wanted = picture.at(row, column);
    if (same(picture, row, column, column == cursorColumn)) {
      // A blank on the same background: kept as pictured, so that the row compares whole
      // next time.
      const size_t i = at(row, column);
      if (shown_[i] != wanted) {
        shown_[i] = wanted;
        loose_[i] = 1;
      }
      continue;
    }
    // Writing the window's last cell would scroll a terminal that wraps at once: left as it is.
    if (wrapsAtOnce() && row == windowRows_ - 1 &&
        column == windowColumns_ - 1) {
      continue;
    }
    const bool blank = wanted.glyph == U' ' && column != cursorColumn;
    // A run of blanks on one background is erased at once where that is shorter.
    if (blank && !capabilities_.ech.empty() && (capabilities_.bce || wanted.style.background < 0)) {
      int end = column;
      while (end < columns && end != cursorColumn && picture.at(row, end).glyph == U' ' &&
             picture.at(row, end).style.background == wanted.style.background &&
             !same(picture, row, end, false)) {
        ++end;
      }
      if (end - column >= kLeastBlanksErased) {
        moveTo(row, column, out, cursorColumn);
        setStyle(wanted.style, true, out);
        out += filled(capabilities_.ech, end - column);
        for (int c = column; c < end; ++c) blankShown(row, c, picture.at(row, c));
        column = end - 1;
        continue;
      }
    }
    moveTo(row, column, out, cursorColumn);
    // The cells between the cursor and this one that it passes over could be written instead
    // of moving; moveTo has chosen.
    setStyle(wanted.style, blank, out);
    encode(wanted.glyph, out);
    if (wanted.glyph == U' ') {
      blankShown(row, column, wanted);
    } else {
      // As pictured, in the nearest the terminal has (without bold or blinking, where it lacks
      // them).
      shown_[at(row, column)] = wanted;
      loose_[at(row, column)] = 0;
    }
    cursorColumn_ = column + 1;
    if (cursorColumn_ >= windowColumns_) cursorRow_ = cursorColumn_ = -1;  // the wrap pending
  }
}

// --- cursor motion ------------------------------------------------------------------------

void ScreenWriter::moveTo(int row, int column, std::string& out, int exactColumn) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  // A few cells just right of the cursor that the terminal shows as wanted already, in the
  // current style: writing them again may be shorter than any motion. A blank is written over
  // in the current foreground, except at `exactColumn` (the blank under the shown cursor).
  if (row == cursorRow_ && cursorColumn_ >= 0 && column > cursorColumn_ &&
      column - cursorColumn_ <= 4 && style_ && row < shownRows_ && column <= shownColumns_) {
    std::string over;
    bool possible = true;
    for (int c = cursorColumn_; c < column && possible; ++c) {
      const ScreenCell& now = shown_[at(row, c)];
      possible = now.glyph != kUnknownGlyph &&
                 (now.style == *style_ || (c != exactColumn && now.glyph == U' ' &&
                                           now.style.background == style_->background));
      if (possible) encode(now.glyph, over);
    }
    const std::string moving = motion(row, column);
    if (possible && (moving.empty() || over.size() <= moving.size())) {
      out += over;
      for (int c = cursorColumn_; c < column; ++c) {
        const size_t i = at(row, c);
        if (shown_[i].glyph == U' ') loose_[i] = ScreenCell{U' ', *style_} != shown_[i] ? 1 : 0;
      }
      cursorColumn_ = column;
      return;
    }
  }
  out += motion(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

const std::string& ScreenWriter::filled(const std::string& counted, int first,
                                        int second) const {
  const FilledKey key{&counted, first, second};
  const auto found = filled_.find(key);
  if (found != filled_.end()) return found->second;
  return filled_.emplace(key, fill_(counted, first, second)).first->second;
}

std::string ScreenWriter::repeatedOrCounted(const std::string& single, const std::string& counted,
                                            int count) const {
  std::string best;
  bool found = false;
  if (!counted.empty()) {
    best = filled(counted, count);
    found = !best.empty();
  }
  if (!single.empty() && count <= 16) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += single;
    if (!found || repeated.size() < best.size()) {
      best = std::move(repeated);
      found = true;
    }
  }
  return best;
}

// The shortest motion from the cursor to `row`, `column` that the terminal has.
std::string ScreenWriter::motion(int row, int column) const {
  const WriterCapabilities& c = capabilities_;
  std::string best = filled(c.cup, row, column);
  if (cursorRow_ < 0) return best;
  const auto consider = [&](const std::string& vertical, const std::string& horizontal) {
    if (best.empty() || vertical.size() + horizontal.size() < best.size()) {
      best = vertical + horizontal;
    }
  };
  // Up or down, the column kept (none: already on the row).
  std::optional<std::string> vertical[2];
  const int down = row - cursorRow_;
  if (down == 0) {
    vertical[0] = std::string();
  } else {
    const std::string steps = down > 0 ? repeatedOrCounted(fixed_.cud1, c.cud, down)
                                       : repeatedOrCounted(fixed_.cuu1, c.cuu, -down);
    if (!steps.empty()) vertical[0] = steps;
    if (!c.vpa.empty()) vertical[1] = filled(c.vpa, row);
  }
  // Left or right on the row: from the cursor's column where it is known, from the first, or
  // straight to the column.
  std::optional<std::string> horizontal[3];
  const int right = column - cursorColumn_;
  if (cursorColumn_ >= 0 && right == 0) {
    horizontal[0] = std::string();
  } else if (cursorColumn_ >= 0) {
    const std::string steps = right > 0 ? repeatedOrCounted(fixed_.cuf1, c.cuf, right)
                                        : repeatedOrCounted(fixed_.cub1, c.cub, -right);
    if (!steps.empty()) horizontal[0] = steps;
  }
  if (!c.hpa.empty()) horizontal[1] = filled(c.hpa, column);
  if (!fixed_.cr.empty()) {
    if (column == 0) {
      horizontal[2] = fixed_.cr;
    } else {
      const std::string onward = repeatedOrCounted(fixed_.cuf1, c.cuf, column);
      if (!onward.empty()) horizontal[2] = fixed_.cr + onward;
    }
  }
  for (const auto& v : vertical) {
    if (!v) continue;
    for (const auto& h : horizontal) {
      if (h) consider(*v, *h);
    }
  }
  return best;
}

// --- style and characters -----------------------------------------------------------------

// Sends only what changes of the style; a blank keeps the current foreground, bold and blink.
void ScreenWriter::setStyle(const TextStyle& wanted, bool blank, std::string& out) {
  TextStyle target = wanted;
  if (fixed_.bold.empty()) target.bold = false;
  if (fixed_.blink.empty()) target.blink = false;
  if (!style_) {
    out += fixed_.sgr0;
    style_ = TextStyle{};
  }
  TextStyle current = *style_;
  if (blank) {
    target.foreground = current.foreground;
    target.bold = current.bold;
    target.blink = current.blink;
  }
  if (target == current) return;
  if ((current.bold && !target.bold) || (current.blink && !target.blink)) {
    out += fixed_.sgr0;
    current = TextStyle{};
    if (blank) {
      target.foreground = -1;
      target.bold = target.blink = false;
    }
  }
  const bool toOwnForeground = target.foreground < 0 && current.foreground >= 0;
  const bool toOwnBackground = target.background < 0 && current.background >= 0;
  if (toOwnForeground || toOwnBackground) {
    if (!fixed_.op.empty()) {
      out += fixed_.op;
      current.foreground = current.background = -1;
    } else {
      out += fixed_.sgr0;
      current = TextStyle{};
    }
  }
  if (target.bold && !current.bold) out += fixed_.bold;
  if (target.blink && !current.blink) out += fixed_.blink;
  if (target.foreground >= 0 && target.foreground != current.foreground) {
    out += filled(capabilities_.setaf, static_cast<int>(target.foreground));
  }
  if (target.background >= 0 && target.background != current.background) {
    out += filled(capabilities_.setab, static_cast<int>(target.background));
  }
  style_ = target;
}

void ScreenWriter::encode(char32_t glyph, std::string& out) const {
  if (glyph < 0x80) {
    out.push_back(static_cast<char>(glyph));
  } else if (!utf8_) {
    out.push_back('?');
  } else {
    appendUtf8(out, glyph);
  }
}

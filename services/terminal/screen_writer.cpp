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
  // Each string as the writer fills it in: with no number, one (a row, a column, a count, a
  // colour) or two (a row and a column; a region's first and last rows).
  const auto s0 = [&](const char* name) { return description.fillableString(name, 0); };
  const auto s1 = [&](const char* name) { return description.fillableString(name, 1); };
  const auto s2 = [&](const char* name) { return description.fillableString(name, 2); };
  c.cup = s2("cup");
  c.hpa = s1("hpa");
  c.vpa = s1("vpa");
  c.cuf = s1("cuf");
  c.cub = s1("cub");
  c.cud = s1("cud");
  c.cuu = s1("cuu");
  c.home = s0("home");
  c.cuf1 = s0("cuf1");
  c.cub1 = s0("cub1");
  c.cud1 = s0("cud1");
  c.cuu1 = s0("cuu1");
  c.cr = s0("cr");
  c.clear = s0("clear");
  c.ed = s0("ed");
  c.csr = s2("csr");
  c.rmir = s0("rmir");
  c.ech = s1("ech");
  c.el = s0("el");
  c.dl = s1("dl");
  c.dl1 = s0("dl1");
  c.il = s1("il");
  c.il1 = s0("il1");
  c.sgr0 = s0("sgr0");
  c.bold = s0("bold");
  c.blink = s0("blink");
  for (const char* name : {"rev", "smso", "smul"}) {
    c.emphasis = s0(name);
    if (!c.emphasis.empty()) break;
  }
  if (c.sgr0.empty()) {
    // Nothing ends every attribute: only an emphasis with an end of its own is used.
    c.bold = c.blink = c.emphasis = "";
    for (const auto& [start, end] : {std::pair{"smso", "rmso"}, std::pair{"smul", "rmul"}}) {
      if (s0(start).empty() || s0(end).empty()) continue;
      c.emphasis = s0(start);
      c.emphasisEnd = s0(end);
      break;
    }
  }
  c.setaf = s1("setaf");
  c.setab = s1("setab");
  c.op = s0("op");
  c.cnorm = s0("cnorm");
  if (c.cnorm.empty()) c.cnorm = s0("cvvis");
  // A cursor hidden for good would stay hidden after the program.
  if (!c.cnorm.empty()) c.civis = s0("civis");
  c.bce = description.flag("bce");
  c.am = description.flag("am");
  c.xenl = description.flag("xenl");
  c.msgr = description.flag("msgr");
  // Colours only where something ends them.
  if (c.sgr0.empty() && c.op.empty()) c.setaf = c.setab = "";
  return c;
}

ScreenWriter::ScreenWriter(WriterCapabilities capabilities, CapabilityFill fill, bool utf8,
                           long bytesPerSecond)
    : capabilities_(std::move(capabilities)),
      fill_(std::move(fill)),
      utf8_(utf8),
      bytesPerSecond_(bytesPerSecond > 0 ? bytesPerSecond : kFastLine) {
  const WriterCapabilities& c = capabilities_;
  const auto bytes = [&](const std::string& capability) { return fill_(capability, {}); };
  fixed_ = Fixed{bytes(c.home), bytes(c.cr),    bytes(c.cuf1), bytes(c.cub1), bytes(c.cud1),
                 bytes(c.cuu1), bytes(c.clear), bytes(c.ed),   bytes(c.el),   bytes(c.dl1),
                 bytes(c.il1),  bytes(c.rmir),  bytes(c.sgr0), bytes(c.bold), bytes(c.blink),
                 bytes(c.op),   bytes(c.civis), bytes(c.cnorm), TerminalOutput()};
  // Bold drawn as the emphasis, where the caller asks: it shows on blanks too.
  if (c.boldAsEmphasis && !c.emphasis.empty()) {
    fixed_.bold = bytes(c.emphasis);
    fixed_.boldEnd = bytes(c.emphasisEnd);
    boldOnBlanks_ = true;
  }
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
                        TerminalOutput& out) {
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

void ScreenWriter::placeCursor(std::optional<std::pair<int, int>> cursor, TerminalOutput& out,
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

void ScreenWriter::clearFor(const Picture& picture, TerminalOutput& out) {
  placeCursor(std::nullopt, out);
  shownRows_ = picture.rows;
  shownColumns_ = picture.columns;
  shown_.assign(static_cast<size_t>(shownRows_) * static_cast<size_t>(shownColumns_),
                kUnknownCell);
  loose_.assign(shown_.size(), 0);
  clearWindow(out);
}

void ScreenWriter::clearWindow(TerminalOutput& out) {
  setStyle(TextStyle{}, false, out);
  // What another program may have left set that changes where lines move and characters go:
  // a scroll region (the whole window again), and insert mode.
  if (!capabilities_.csr.empty() && windowRows_ > 0) {
    out += filled(capabilities_.csr, 0, windowRows_ - 1);
    cursorRow_ = cursorColumn_ = -1;
  }
  out += fixed_.rmir;
  std::fill(loose_.begin(), loose_.end(), 0);
  // A clear padded by a wait gives way to the top left and ed, where they are not dearer.
  const bool clearDear = fixed_.clear.waited() > TerminalOutput::Wait::zero() &&
                         !fixed_.ed.empty() && fixed_.ed.waited() < fixed_.clear.waited();
  if (!fixed_.clear.empty() && !clearDear) {
    out += fixed_.clear;
    cursorRow_ = cursorColumn_ = 0;
    std::fill(shown_.begin(), shown_.end(), ScreenCell{U' ', TextStyle{}});
  } else {
    clearWithoutClear(out);
  }
  shownValid_ = true;
}

void ScreenWriter::clearWithoutClear(TerminalOutput& out) {
  std::fill(shown_.begin(), shown_.end(), kUnknownCell);
  if (windowRows_ <= 0 || windowColumns_ <= 0) return;
  if (!fixed_.ed.empty()) {
    moveTo(0, 0, out);
    out += fixed_.ed;
  } else {
    for (int row = 0; row < windowRows_; ++row) {
      moveTo(row, 0, out);
      if (!fixed_.el.empty()) {
        out += fixed_.el;
        continue;
      }
      // Blanks across the row; on a terminal that wraps at once, short of the last cell.
      const bool last = wrapsAtOnce() && row == windowRows_ - 1;
      const int columns = last ? windowColumns_ - 1 : windowColumns_;
      out.text().append(static_cast<size_t>(columns), ' ');
      cursorColumn_ = columns;
      if (cursorColumn_ >= windowColumns_) wroteLastColumn();
    }
  }
  std::fill(shown_.begin(), shown_.end(), ScreenCell{U' ', TextStyle{}});
  const bool cornerLeft = fixed_.ed.empty() && fixed_.el.empty() && wrapsAtOnce();
  if (cornerLeft && shownRows_ >= windowRows_ && shownColumns_ >= windowColumns_) {
    shown_[at(windowRows_ - 1, windowColumns_ - 1)] = kUnknownCell;
  }
}

void ScreenWriter::writePlainText(int row, int column, std::string_view text, int width,
                                  bool clearRest, TerminalOutput& out) {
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
         blanksAlike(now.style, wanted.style);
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
void ScreenWriter::moveBlocks(const Picture& picture, TerminalOutput& out) {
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
  // Worth it only where moving costs less than writing the rows it spares.
  moveLines(bestSource, bestDestination, bestCount, background,
            static_cast<size_t>(bestGain) * static_cast<size_t>(shownColumns_), out);
}

// Moves the terminal's lines source .. source + count - 1 to destination on: lines are deleted
// where the block leaves a gap and inserted where it left one, so that every line below the
// block (the window's, beyond the picture, too) comes back where it was.
void ScreenWriter::moveLines(int source, int destination, int count, int8_t incomingBackground,
                             size_t budget, TerminalOutput& out) {
  const int distance = source > destination ? source - destination : destination - source;
  const int deleteAt = source > destination ? destination : source + count;
  const int insertAt = source > destination ? destination + count : source;
  const TerminalOutput deleting = repeatedOrCounted(fixed_.dl1, capabilities_.dl, distance);
  const TerminalOutput inserting = repeatedOrCounted(fixed_.il1, capabilities_.il, distance);
  if (deleting.empty() || inserting.empty()) return;
  if (deleting.cost(bytesPerSecond_) + inserting.cost(bytesPerSecond_) > budget) return;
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
  const bool alike = blanksAlike(now.style, wanted.style);
  shown_[i] = alike ? wanted : now;
  loose_[i] = alike && now != wanted ? 1 : 0;
}

// Writes the cells of `row` that the terminal does not show yet.
void ScreenWriter::writeRow(const Picture& picture, int row, int cursorColumn,
                            TerminalOutput& out) {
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
    // (Erased cells show no emphasis.)
    const bool emphasised = boldOnBlanks_ && wanted.style.bold;
    if (blank && !capabilities_.ech.empty() && !emphasised &&
        (capabilities_.bce || wanted.style.background < 0)) {
      int end = column;
      while (end < columns && end != cursorColumn && picture.at(row, end).glyph == U' ' &&
             blanksAlike(picture.at(row, end).style, wanted.style) &&
             !same(picture, row, end, false)) {
        ++end;
      }
      // (Unless a padding makes erasing dearer than writing them.)
      if (end - column >= kLeastBlanksErased &&
          filled(capabilities_.ech, end - column).cost(bytesPerSecond_) <=
              static_cast<size_t>(end - column)) {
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
    encode(wanted.glyph, out.text());
    if (wanted.glyph == U' ') {
      blankShown(row, column, wanted);
    } else {
      // As pictured, in the nearest the terminal has (without bold or blinking, where it lacks
      // them).
      shown_[at(row, column)] = wanted;
      loose_[at(row, column)] = 0;
    }
    cursorColumn_ = column + 1;
    if (cursorColumn_ >= windowColumns_) wroteLastColumn();
  }
}

// --- cursor motion ------------------------------------------------------------------------

// The cursor after a character written in the window's last column: on a terminal that wraps
// at once, at the start of the next row; on one that does not wrap, on that column; where the
// wrap waits for the next character (xenl), not known (terminals differ on where a motion then
// takes it).
void ScreenWriter::wroteLastColumn() {
  if (!capabilities_.am) {
    cursorColumn_ = windowColumns_ - 1;
  } else if (!capabilities_.xenl && cursorRow_ >= 0 && cursorRow_ + 1 < windowRows_) {
    ++cursorRow_;
    cursorColumn_ = 0;
  } else {
    cursorRow_ = cursorColumn_ = -1;
  }
}

void ScreenWriter::moveTo(int row, int column, TerminalOutput& out, int exactColumn) {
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
                 (now.style == *style_ ||
                  (c != exactColumn && now.glyph == U' ' && blanksAlike(now.style, *style_)));
      if (possible) encode(now.glyph, over);
    }
    const TerminalOutput moving = motion(row, column);
    if (possible && (moving.empty() || over.size() <= moving.cost(bytesPerSecond_))) {
      out += over;
      for (int c = cursorColumn_; c < column; ++c) {
        const size_t i = at(row, c);
        if (shown_[i].glyph == U' ') loose_[i] = ScreenCell{U' ', *style_} != shown_[i] ? 1 : 0;
      }
      cursorColumn_ = column;
      return;
    }
  }
  // Where moving in bold, blinking or the emphasis is not safe (no msgr), they end first; the
  // colours stay.
  if (!capabilities_.msgr && style_ && (style_->bold || style_->blink)) {
    TextStyle colours = *style_;
    colours.bold = colours.blink = false;
    if (!fixed_.sgr0.empty()) {
      out += fixed_.sgr0;
      style_ = TextStyle{};
      setStyle(colours, false, out);
    } else {
      out += fixed_.boldEnd;
      style_ = colours;
    }
  }
  out += motion(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

const TerminalOutput& ScreenWriter::filled(const std::string& capability, int first) const {
  return filledWith(capability, 1, first, 0);
}

const TerminalOutput& ScreenWriter::filled(const std::string& capability, int first,
                                           int second) const {
  return filledWith(capability, 2, first, second);
}

const TerminalOutput& ScreenWriter::filledWith(const std::string& capability, int count,
                                               int first, int second) const {
  const FilledKey key{&capability, first, second};
  const auto found = filled_.find(key);
  if (found != filled_.end()) return found->second;
  const int parameters[] = {first, second};
  return filled_
      .emplace(key, fill_(capability, std::span<const int>(parameters, static_cast<size_t>(count))))
      .first->second;
}

void ScreenWriter::keepCheaper(TerminalOutput& best, TerminalOutput candidate) const {
  if (candidate.empty()) return;
  if (best.empty() || candidate.cost(bytesPerSecond_) < best.cost(bytesPerSecond_)) {
    best = std::move(candidate);
  }
}

TerminalOutput ScreenWriter::repeatedOrCounted(const TerminalOutput& single,
                                               const std::string& counted, int count) const {
  TerminalOutput best;
  if (!counted.empty()) best = filled(counted, count);
  // Repeated up to 16 times where a counted form exists; as often as it takes otherwise.
  if (!single.empty() && (count <= 16 || best.empty())) {
    TerminalOutput repeated;
    for (int i = 0; i < count; ++i) repeated += single;
    keepCheaper(best, std::move(repeated));
  }
  return best;
}

// The cheapest motion from the cursor to `row`, `column` that the terminal has: the fewest
// bytes, a padded string's waits counted as the bytes the line could carry meanwhile.
TerminalOutput ScreenWriter::motion(int row, int column) const {
  if (cursorRow_ < 0) return placement(row, column);
  // Straight to the place, or from the cursor.
  const WriterCapabilities& c = capabilities_;
  TerminalOutput best;
  if (!c.cup.empty()) best = filled(c.cup, row, column);
  if (row == 0 && column == 0) keepCheaper(best, fixed_.home);
  if (!c.vpa.empty() && !c.hpa.empty()) {
    keepCheaper(best, filled(c.vpa, row) + filled(c.hpa, column));
  }
  keepCheaper(best, motionFrom(cursorRow_, cursorColumn_, row, column));
  return best;
}

TerminalOutput ScreenWriter::placement(int row, int column) const {
  const WriterCapabilities& c = capabilities_;
  // Straight to the place; or from the top left after home, or from the row (its column not
  // known) after vpa.
  TerminalOutput best;
  if (!c.cup.empty()) best = filled(c.cup, row, column);
  if (!c.vpa.empty() && !c.hpa.empty()) {
    keepCheaper(best, filled(c.vpa, row) + filled(c.hpa, column));
  }
  if (!fixed_.home.empty()) {
    const TerminalOutput onward = motionFrom(0, 0, row, column);
    if (row == 0 && column == 0) {
      keepCheaper(best, fixed_.home);
    } else if (!onward.empty()) {
      keepCheaper(best, fixed_.home + onward);
    }
  }
  if (!c.vpa.empty()) {
    const TerminalOutput along = motionFrom(row, -1, row, column);
    if (!along.empty()) keepCheaper(best, filled(c.vpa, row) + along);
  }
  return best;
}

// The cheapest motion from `fromRow`, `fromColumn` (-1: not known) to `row`, `column` by moving
// up or down and along the row; empty where the terminal has none (or none is needed).
TerminalOutput ScreenWriter::motionFrom(int fromRow, int fromColumn, int row, int column) const {
  const WriterCapabilities& c = capabilities_;
  // Up or down, the column kept (none: already on the row).
  std::optional<TerminalOutput> vertical[2];
  const int down = row - fromRow;
  if (down == 0) {
    vertical[0] = TerminalOutput();
  } else {
    TerminalOutput steps = down > 0 ? repeatedOrCounted(fixed_.cud1, c.cud, down)
                                    : repeatedOrCounted(fixed_.cuu1, c.cuu, -down);
    if (!steps.empty()) vertical[0] = std::move(steps);
    if (!c.vpa.empty()) vertical[1] = filled(c.vpa, row);
  }
  // Left or right on the row: from the cursor's column where it is known, from the first, or
  // straight to the column.
  std::optional<TerminalOutput> horizontal[3];
  const int right = column - fromColumn;
  if (fromColumn >= 0 && right == 0) {
    horizontal[0] = TerminalOutput();
  } else if (fromColumn >= 0) {
    TerminalOutput steps = right > 0 ? repeatedOrCounted(fixed_.cuf1, c.cuf, right)
                                     : repeatedOrCounted(fixed_.cub1, c.cub, -right);
    if (!steps.empty()) horizontal[0] = std::move(steps);
  }
  if (!c.hpa.empty()) horizontal[1] = filled(c.hpa, column);
  if (!fixed_.cr.empty()) {
    if (column == 0) {
      horizontal[2] = fixed_.cr;
    } else {
      const TerminalOutput onward = repeatedOrCounted(fixed_.cuf1, c.cuf, column);
      if (!onward.empty()) horizontal[2] = fixed_.cr + onward;
    }
  }
  const std::optional<TerminalOutput>* chosen[2] = {nullptr, nullptr};
  size_t chosenCost = SIZE_MAX;
  for (const auto& v : vertical) {
    if (!v) continue;
    for (const auto& h : horizontal) {
      if (!h) continue;
      const size_t cost = v->cost(bytesPerSecond_) + h->cost(bytesPerSecond_);
      if (cost < chosenCost) {
        chosenCost = cost;
        chosen[0] = &v;
        chosen[1] = &h;
      }
    }
  }
  if (chosen[0] == nullptr) return {};
  return **chosen[0] + **chosen[1];
}

// --- style and characters -----------------------------------------------------------------

// Sends only what changes of the style; a blank keeps the current foreground, bold and blink
// (bold only where it does not show on a blank).
void ScreenWriter::setStyle(const TextStyle& wanted, bool blank, TerminalOutput& out) {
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
    if (!boldOnBlanks_) target.bold = current.bold;
    target.blink = current.blink;
  }
  if (target == current) return;
  // Bold and blinking end only with all attributes; where nothing ends them all, bold is the
  // emphasis alone, which has an end of its own.
  if (current.bold && !target.bold && fixed_.sgr0.empty()) {
    out += fixed_.boldEnd;
    current.bold = false;
  }
  if ((current.bold && !target.bold) || (current.blink && !target.blink)) {
    out += fixed_.sgr0;
    current = TextStyle{};
    if (blank) {
      target.foreground = -1;
      if (!boldOnBlanks_) target.bold = false;
      target.blink = false;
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

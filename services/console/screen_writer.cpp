// The update's bytes, assembled from the terminal's own capability strings.
#include "services/console/screen_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "services/console/terminfo.h"

namespace {

// `single` sent `count` times, or `counted` with the count, whichever is shorter; empty when
// the terminal has neither.
std::string repeatedOrCounted(const std::string& single, const std::string& counted, int count) {
  std::string best;
  bool found = false;
  if (!counted.empty()) {
    best = terminfoBytes(counted, count);
    found = !best.empty();
  }
  if (!single.empty() && count <= 16) {
    const std::string one = terminfoBytes(single);
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += one;
    if (!found || repeated.size() < best.size()) {
      best = std::move(repeated);
      found = true;
    }
  }
  return best;
}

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

// A digest of row `row` of `cells` (`width` to a row).
uint64_t digestOf(const std::vector<ScreenCell>& cells, int width, int row) {
  uint64_t hash = 1469598103934665603ULL;
  const auto from = cells.begin() + static_cast<long>(row) * width;
  for (auto cell = from; cell != from + width; ++cell) {
    const uint64_t value = static_cast<uint64_t>(cell->glyph) << 32 |
                           static_cast<uint64_t>(static_cast<uint8_t>(cell->style.foreground)) << 24 |
                           static_cast<uint64_t>(static_cast<uint8_t>(cell->style.background)) << 16 |
                           (cell->style.bold ? 2U : 0U) | (cell->style.blink ? 1U : 0U);
    hash = (hash ^ value) * 1099511628211ULL;
  }
  return hash;
}

// True when row `row` of `a` and row `other` of `b` (`width` cells each) hold the same cells.
static_assert(std::has_unique_object_representations_v<ScreenCell>);
bool sameCells(const std::vector<ScreenCell>& a, int row, const std::vector<ScreenCell>& b,
               int other, int width) {
  return std::memcmp(a.data() + static_cast<size_t>(row) * static_cast<size_t>(width),
                     b.data() + static_cast<size_t>(other) * static_cast<size_t>(width),
                     static_cast<size_t>(width) * sizeof(ScreenCell)) == 0;
}

// Rows equal for at least this many changed rows make moving lines worth it.
constexpr int kLeastRowsMoved = 3;
// The farthest the picture is looked at for having moved, in rows.
constexpr int kFarthestMove = 8;
// The shortest run of blanks erased at once rather than written.
constexpr int kLeastBlanksErased = 5;

}  // namespace

WriterCapabilities WriterCapabilities::ofLoadedTerminal() {
  WriterCapabilities c;
  c.cup = terminfoString("cup");
  c.hpa = terminfoString("hpa");
  c.vpa = terminfoString("vpa");
  c.cuf = terminfoString("cuf");
  c.cub = terminfoString("cub");
  c.cud = terminfoString("cud");
  c.cuu = terminfoString("cuu");
  c.cuf1 = terminfoString("cuf1");
  c.cub1 = terminfoString("cub1");
  c.cud1 = terminfoString("cud1");
  c.cuu1 = terminfoString("cuu1");
  c.cr = terminfoString("cr");
  c.clear = terminfoString("clear");
  c.csr = terminfoString("csr");
  c.rmir = terminfoString("rmir");
  c.ech = terminfoString("ech");
  c.el = terminfoString("el");
  c.dl = terminfoString("dl");
  c.dl1 = terminfoString("dl1");
  c.il = terminfoString("il");
  c.il1 = terminfoString("il1");
  c.sgr0 = terminfoString("sgr0");
  c.bold = terminfoString("bold");
  c.blink = terminfoString("blink");
  c.setaf = terminfoString("setaf");
  c.setab = terminfoString("setab");
  c.op = terminfoString("op");
  c.civis = terminfoString("civis");
  c.cnorm = terminfoString("cnorm");
  c.bce = terminfoFlag("bce");
  c.am = terminfoFlag("am");
  c.xenl = terminfoFlag("xenl");
  return c;
}

ScreenWriter::ScreenWriter(WriterCapabilities capabilities, bool utf8)
    : capabilities_(std::move(capabilities)), utf8_(utf8) {}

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
    if (cursorVisible_ != false && !capabilities_.civis.empty()) out += terminfoBytes(capabilities_.civis);
    cursorVisible_ = false;
    // A hidden cursor whose place is not known, or left on another row, rests where the next
    // change most likely is.
    if (inWindow(rest) && (cursorColumn_ < 0 || cursorRow_ != rest->first)) {
      moveTo(rest->first, rest->second, out);
    }
    return;
  }
  moveTo(cursor->first, cursor->second, out);
  if (cursorVisible_ != true && !capabilities_.cnorm.empty()) out += terminfoBytes(capabilities_.cnorm);
  cursorVisible_ = true;
}

bool ScreenWriter::clearsNext(const Picture& picture) const {
  return !shownValid_ || shownRows_ != picture.rows || shownColumns_ != picture.columns;
}

void ScreenWriter::clearFor(const Picture& picture, std::string& out) {
  placeCursor(std::nullopt, out);
  shownRows_ = picture.rows;
  shownColumns_ = picture.columns;
  shown_.assign(static_cast<size_t>(shownRows_) * static_cast<size_t>(shownColumns_), Shown{});
  drawn_.assign(shown_.size(), ScreenCell{});
  drawnDigest_.assign(static_cast<size_t>(shownRows_), 0);
  rowDone_.assign(static_cast<size_t>(shownRows_), 0);
  clearWindow(out);
}

void ScreenWriter::clearWindow(std::string& out) {
  setStyle(TextStyle{}, false, out);
  // What another program may have left set that changes where lines move and characters go:
  // a scroll region (the whole window again), and insert mode.
  if (!capabilities_.csr.empty() && windowRows_ > 0) {
    out += terminfoBytes(capabilities_.csr, 0, windowRows_ - 1);
    cursorRow_ = cursorColumn_ = -1;
  }
  out += terminfoBytes(capabilities_.rmir);
  if (!capabilities_.clear.empty()) {
    out += terminfoBytes(capabilities_.clear);
    cursorRow_ = cursorColumn_ = 0;
    for (Shown& cell : shown_) cell = Shown{ScreenCell{U' ', TextStyle{}}, true};
  } else {
    for (Shown& cell : shown_) cell.known = false;
  }
  std::fill(rowDone_.begin(), rowDone_.end(), 0);
  shownValid_ = true;
}

void ScreenWriter::writePlainText(int row, int column, std::string_view text, int width,
                                  bool clearRest, std::string& out) {
  if (row >= windowRows_ || column >= windowColumns_) return;
  // Outside the picture only absolute motions: a terminal smaller than it says keeps the
  // picture in place then.
  const bool outside = row >= shownRows_;
  if (outside) cursorRow_ = cursorColumn_ = -1;
  moveTo(row, column, out);
  setStyle(TextStyle{}, false, out);
  out += text;
  cursorColumn_ = column + width;
  if (cursorColumn_ >= windowColumns_) cursorRow_ = cursorColumn_ = -1;
  if (clearRest && cursorColumn_ >= 0) {
    out += terminfoBytes(capabilities_.el);
  }
  if (outside) cursorRow_ = cursorColumn_ = -1;
  // Written over the picture's area, the cells are no longer known.
  if (row < shownRows_) {
    rowDone_[row] = 0;
    for (int c = column; c < shownColumns_; ++c) shown(row, c).known = false;
  }
}

// True when the terminal shows the picture's cell already: the same character in the same
// style, or, for a blank (`exact` false), a blank on the same background.
bool ScreenWriter::same(const Picture& picture, int row, int column, bool exact) const {
  const Shown& now = shown(row, column);
  if (!now.known) return false;
  const ScreenCell& wanted = picture.at(row, column);
  if (now.cell == wanted) return true;
  return !exact && wanted.glyph == U' ' && now.cell.glyph == U' ' &&
         now.cell.style.background == wanted.style.background;
}

// True when the picture's row is the one drawn last, and the terminal still shows it so.
bool ScreenWriter::rowDrawn(const Picture& picture, int row) const {
  return rowDone_[row] && sameCells(picture.cells, row, drawn_, row, shownColumns_);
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
    unchanged[row] = rowDrawn(picture, row) || rowShown(picture, row);
    if (!unchanged[row]) ++changedRows;
  }
  if (changedRows < kLeastRowsMoved) return;  // the usual update: a row or two
  // A row of the picture matches a terminal's row that still shows a row drawn before which is
  // equal to it: by digest first, cell by cell where the digests agree.
  std::vector<uint64_t> wanted(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    wanted[row] = rowDrawn(picture, row) ? drawnDigest_[row]
                                         : digestOf(picture.cells, picture.columns, row);
  }
  const auto matchesDrawn = [&](int row, int from) {
    if (!rowDone_[from] || wanted[row] != drawnDigest_[from]) return false;
    return sameCells(picture.cells, row, drawn_, from, shownColumns_);
  };
  int bestGain = 0, bestSource = 0, bestDestination = 0, bestCount = 0;
  for (int shift = -kFarthestMove; shift <= kFarthestMove; ++shift) {
    if (shift == 0) continue;
    // Picture row r stands on the terminal's row r + shift.
    int start = -1, gain = 0;
    for (int row = 0; row <= rows; ++row) {
      const int from = row + shift;
      const bool matches = row < rows && from >= 0 && from < rows && matchesDrawn(row, from);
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
  const std::string deleting = repeatedOrCounted(capabilities_.dl1, capabilities_.dl, distance);
  const std::string inserting = repeatedOrCounted(capabilities_.il1, capabilities_.il, distance);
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
  // What is known of the terminal's rows, moved as it moved them: the rows that moved still
  // show what was drawn on them; those that came in are blank.
  const Shown blank{ScreenCell{U' ', *style_}, true};
  moveRows(shown_, shownColumns_, deleteAt, insertAt, distance, blank);
  moveRows(drawn_, shownColumns_, deleteAt, insertAt, distance, blank.cell);
  moveRows(rowDone_, 1, deleteAt, insertAt, distance, char{0});
  moveRows(drawnDigest_, 1, deleteAt, insertAt, distance, uint64_t{0});
}

// Writes the cells of `row` that the terminal does not show yet.
void ScreenWriter::writeRow(const Picture& picture, int row, int cursorColumn,
                            std::string& out) {
  // The usual row: drawn before as it is now. (Under the cursor a blank may need another
  // foreground than it was drawn in.)
  if (cursorColumn < 0 && rowDrawn(picture, row)) return;
  const int columns = std::min(picture.columns, windowColumns_);
  bool done = columns == shownColumns_;
  for (int column = 0; column < columns; ++column) {
    if (same(picture, row, column, column == cursorColumn)) continue;
    // Writing the window's last cell would scroll a terminal that wraps at once: left as it is.
    if (capabilities_.am && !capabilities_.xenl && row == windowRows_ - 1 &&
        column == windowColumns_ - 1) {
      done = false;
      continue;
    }
    const ScreenCell& wanted = picture.at(row, column);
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
        out += terminfoBytes(capabilities_.ech, end - column);
        for (int c = column; c < end; ++c) shown(row, c) = Shown{ScreenCell{U' ', *style_}, true};
        column = end - 1;
        continue;
      }
    }
    moveTo(row, column, out, cursorColumn);
    // The cells between the cursor and this one that it passes over could be written instead
    // of moving; moveTo has chosen.
    setStyle(wanted.style, blank, out);
    encode(wanted.glyph, out);
    shown(row, column) = Shown{ScreenCell{wanted.glyph, *style_}, true};
    cursorColumn_ = column + 1;
    if (cursorColumn_ >= windowColumns_) cursorRow_ = cursorColumn_ = -1;  // the wrap pending
  }
  const auto from = picture.cells.begin() + static_cast<long>(row) * picture.columns;
  std::copy(from, from + shownColumns_, drawn_.begin() + static_cast<long>(row) * shownColumns_);
  rowDone_[row] = done ? 1 : 0;
  drawnDigest_[row] = digestOf(drawn_, shownColumns_, row);
}
// --- cursor motion ------------------------------------------------------------------------

void ScreenWriter::moveTo(int row, int column, std::string& out, int exactColumn) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  // A few cells just right of the cursor that the terminal shows as wanted already, in the
  // current style: writing them again may be shorter than any motion. A blank is written over
  // in the current foreground, except at `exactColumn` (the blank under the shown cursor).
  if (row == cursorRow_ && cursorColumn_ >= 0 && column > cursorColumn_ &&
      column - cursorColumn_ <= 4 && style_ &&
      row < shownRows_ && column <= shownColumns_) {
    std::string over;
    bool possible = true;
    for (int c = cursorColumn_; c < column && possible; ++c) {
      const Shown& now = shown(row, c);
      possible = now.known && (now.cell.style == *style_ ||
                               (c != exactColumn && now.cell.glyph == U' ' &&
                                now.cell.style.background == style_->background));
      if (possible) encode(now.cell.glyph, over);
    }
    const std::string moving = motion(row, column);
    if (possible && (moving.empty() || over.size() <= moving.size())) {
      out += over;
      for (int c = cursorColumn_; c < column; ++c) shown(row, c).cell.style = *style_;
      cursorColumn_ = column;
      return;
    }
  }
  out += motion(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

const std::string& ScreenWriter::Memo::get(long long parameter,
                                           const std::function<std::string()>& make) {
  const auto found = values.find(parameter);
  if (found != values.end()) return found->second;
  return values.emplace(parameter, make()).first->second;
}

// The shortest motion from the cursor to `row`, `column` that the terminal has. The motions'
// bytes are made once for each distance and place.
std::string ScreenWriter::motion(int row, int column) const {
  const WriterCapabilities& c = capabilities_;
  std::string best =
      absolute_.get(row * 65536LL + column, [&] { return terminfoBytes(c.cup, row, column); });
  if (cursorRow_ < 0) return best;
  auto consider = [&](const std::string& vertical, const std::string& horizontal) {
    if (best.empty() || vertical.size() + horizontal.size() < best.size()) {
      best = vertical + horizontal;
    }
  };
  // Up or down, the column kept.
  static const std::string kNone;
  const std::string* vertical[2] = {nullptr, nullptr};
  const int down = row - cursorRow_;
  if (down == 0) {
    vertical[0] = &kNone;
  } else {
    if (down > 0) {
      vertical[0] = &down_.get(down, [&] { return repeatedOrCounted(c.cud1, c.cud, down); });
    } else {
      vertical[0] = &up_.get(-down, [&] { return repeatedOrCounted(c.cuu1, c.cuu, -down); });
    }
    if (!c.vpa.empty()) vertical[1] = &toRow_.get(row, [&] { return terminfoBytes(c.vpa, row); });
  }
  // Left or right on the row: from the cursor's column where it is known, from the first, or
  // straight to the column.
  const std::string* horizontal[3] = {nullptr, nullptr, nullptr};
  const int right = column - cursorColumn_;
  if (cursorColumn_ >= 0 && right == 0) {
    horizontal[0] = &kNone;
  } else if (cursorColumn_ >= 0) {
    if (right > 0) {
      horizontal[0] = &right_.get(right, [&] { return repeatedOrCounted(c.cuf1, c.cuf, right); });
    } else {
      horizontal[0] = &left_.get(-right, [&] { return repeatedOrCounted(c.cub1, c.cub, -right); });
    }
  }
  if (!c.hpa.empty()) horizontal[1] = &toColumn_.get(column, [&] { return terminfoBytes(c.hpa, column); });
  if (!c.cr.empty()) {
    horizontal[2] = &fromFirst_.get(column, [&] {
      if (column == 0) return terminfoBytes(c.cr);
      const std::string onward = repeatedOrCounted(c.cuf1, c.cuf, column);
      return onward.empty() ? std::string() : terminfoBytes(c.cr) + onward;
    });
  }
  for (const std::string* v : vertical) {
    if (v == nullptr || (v->empty() && v != &kNone)) continue;
    for (const std::string* h : horizontal) {
      if (h == nullptr || (h->empty() && h != &kNone)) continue;
      consider(*v, *h);
    }
  }
  return best;
}

// --- style and characters -----------------------------------------------------------------

// Sends only what changes of the style; a blank keeps the current foreground, bold and blink.
void ScreenWriter::setStyle(const TextStyle& wanted, bool blank, std::string& out) {
  TextStyle target = wanted;
  if (capabilities_.bold.empty()) target.bold = false;
  if (capabilities_.blink.empty()) target.blink = false;
  if (!style_) {
    out += terminfoBytes(capabilities_.sgr0);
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
    out += terminfoBytes(capabilities_.sgr0);
    current = TextStyle{};
    if (blank) {
      target.foreground = -1;
      target.bold = target.blink = false;
    }
  }
  const bool toOwnForeground = target.foreground < 0 && current.foreground >= 0;
  const bool toOwnBackground = target.background < 0 && current.background >= 0;
  if (toOwnForeground || toOwnBackground) {
    if (!capabilities_.op.empty()) {
      out += terminfoBytes(capabilities_.op);
      current.foreground = current.background = -1;
    } else {
      out += terminfoBytes(capabilities_.sgr0);
      current = TextStyle{};
    }
  }
  if (target.bold && !current.bold) out += terminfoBytes(capabilities_.bold);
  if (target.blink && !current.blink) out += terminfoBytes(capabilities_.blink);
  if (target.foreground >= 0 && target.foreground != current.foreground) {
    out += terminfoBytes(capabilities_.setaf, static_cast<int>(target.foreground));
  }
  if (target.background >= 0 && target.background != current.background) {
    out += terminfoBytes(capabilities_.setab, static_cast<int>(target.background));
  }
  style_ = target;
}

void ScreenWriter::encode(char32_t glyph, std::string& out) const {
  if (glyph < 0x80) {
    out.push_back(static_cast<char>(glyph));
  } else if (!utf8_) {
    out.push_back('?');
  } else if (glyph < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (glyph >> 6)));
    out.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
  } else if (glyph < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (glyph >> 12)));
    out.push_back(static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (glyph >> 18)));
    out.push_back(static_cast<char>(0x80 | ((glyph >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
  }
}

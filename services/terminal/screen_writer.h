// The bytes that take a terminal from what it shows to a new picture: only the cells that
// changed, the cheapest cursor motion to each of them (a padded one counted with its wait), only
// the parts of the colour that change (and no way back to the terminal's own colours after an
// update), and whole lines moved where the picture moved (the list scrolling). Pure: the
// terminal's capabilities and a way to fill them in are given; pictures in, bytes (and the
// waits among them) out. It writes nothing itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/terminal/terminal_output.h"
#include "services/terminal/terminfo.h"

// How a cell is drawn: colours in the terminal's numbering (-1: the terminal's own), bold and
// blinking. Bold is the terminal's bold, or where it has none its emphasis (WriterCapabilities),
// which shows on a blank too.
struct TextStyle {
  int8_t foreground = -1;
  int8_t background = -1;
  bool bold = false;
  bool blink = false;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One cell: a character one column wide, in its style.
struct ScreenCell {
  char32_t glyph = U' ';
  TextStyle style;
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// A picture of `rows` x `columns` cells, row after row, set at the window's top left.
struct Picture {
  int rows = 0;
  int columns = 0;
  std::vector<ScreenCell> cells;

  Picture() = default;
  Picture(int pictureRows, int pictureColumns)
      : rows(pictureRows),
        columns(pictureColumns),
        cells(static_cast<size_t>(pictureRows) * static_cast<size_t>(pictureColumns)) {}
  ScreenCell& at(int row, int column) { return cells[index(row, column)]; }
  const ScreenCell& at(int row, int column) const { return cells[index(row, column)]; }

 private:
  size_t index(int row, int column) const {
    return static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column);
  }
};

// The terminal's capabilities that the writer uses, by their terminfo names, as the
// description gives them (parameters not yet filled in); empty where the terminal lacks one.
// `emphasis` is the first of rev, smso and smul that the terminal has. Without sgr0, which ends
// them, neither bold nor blinking, and the emphasis only as smso or smul with its end
// (`emphasisEnd`). `cnorm` is its cnorm, or
// else its cvvis (a cursor shown, if very visible); `civis` only where it can show the cursor
// again.
struct WriterCapabilities {
  std::string cup, hpa, vpa, cuf, cub, cud, cuu, home, cuf1, cub1, cud1, cuu1, cr;
  std::string clear, ed, el, ech, dl, dl1, il, il1, csr, rmir;
  std::string sgr0, bold, blink, emphasis, emphasisEnd, setaf, setab, op;
  std::string civis, cnorm;
  bool bce = false;   // erasing fills with the current background
  bool am = false;    // writing the last column wraps
  bool xenl = false;  // ... only with the next character (the bottom right cell is safe)
  bool msgr = false;  // the cursor may move in bold, blinking or the emphasis
  // Bold drawn as the emphasis (set by the caller, for a terminal of one colour without bold).
  bool boldAsEmphasis = false;

  // The capabilities that `description` holds, each only where its string can be filled in
  // with the numbers the writer gives it (TerminalDescription::fillable): one that asks for
  // anything else counts as missing.
  static WriterCapabilities of(const TerminalDescription& description);
  // True when the cursor can be placed without knowing where it stands: by cup; by vpa and then
  // hpa, or cr and moving right; or by home and then moving down and right.
  bool placesCursor() const {
    const bool down = !cud.empty() || !cud1.empty();
    const bool right = !hpa.empty() || !cuf.empty() || !cuf1.empty();
    const bool toColumn = !hpa.empty() || (!cr.empty() && (!cuf.empty() || !cuf1.empty()));
    return !cup.empty() || (!vpa.empty() && toColumn) || (!home.empty() && down && right);
  }
};

// Fills in a capability's parameters and works out its padding: the bytes to send and the
// waits among them. Empty for an empty capability.
using CapabilityFill =
    std::function<TerminalOutput(const std::string& capability, std::span<const int> parameters)>;

class ScreenWriter {
 public:
  // `fill` makes the capabilities' bytes. `utf8`: characters are sent in UTF-8; otherwise
  // only ASCII is sent ('?' for the rest). `bytesPerSecond`: what the line carries, for
  // weighing a capability's waits against bytes (a padded motion is chosen only where nothing
  // cheaper serves).
  ScreenWriter(WriterCapabilities capabilities, CapabilityFill fill, bool utf8,
               long bytesPerSecond = kFastLine);
  // The rate taken where the line's is not known: a pty's 38,400 baud.
  static constexpr long kFastLine = 3840;

  // The window's size. What it shows is unknown from now on: the next update clears it.
  void setWindow(int rows, int columns);
  // The terminal has shown something else meanwhile (another program, a stop): the next update
  // clears it and draws the picture whole, and colour, cursor and its visibility are unknown.
  void forget();

  // True when the next draw of `picture` clears the window and draws the picture whole.
  bool clearsNext(const Picture& picture) const;
  // Appends the bytes that hide the cursor and clear the window, for the picture to be drawn
  // whole on it next.
  void clearFor(const Picture& picture, TerminalOutput& out);
  // Appends to `out` the bytes that make the window show `picture` (at most the window's size;
  // the rest of the window is left as it is). `cursor` (row, column from 0): where the cursor
  // will be shown, if it will; it is hidden first unless it is to be shown and the picture is
  // not drawn whole. A blank shows nothing of its foreground, so it is drawn in whatever
  // foreground the terminal has then, except under the shown cursor, which some terminals paint
  // in that colour. Nothing is appended when the terminal already shows it all.
  void draw(const Picture& picture, std::optional<std::pair<int, int>> cursor, TerminalOutput& out);
  // Appends the bytes that hide the cursor, or move it to `cursor` and show it. A hidden cursor
  // whose place is not known (after the window's last column, or a move of lines), or which
  // stands on another row than `rest`, is moved to `rest`: the next change most likely lies
  // there, and its motion is then a short one.
  void placeCursor(std::optional<std::pair<int, int>> cursor, TerminalOutput& out,
                   std::optional<std::pair<int, int>> rest = std::nullopt);
  // Appends the bytes that clear the window in the terminal's own colours, the scroll region
  // set to the whole window and insert mode off first (another program may have left either).
  void clearWindow(TerminalOutput& out);
  const WriterCapabilities& capabilities() const { return capabilities_; }
  // The cheapest bytes that take the cursor to `row`, `column` (from 0) from wherever it is,
  // its place not known: cup, vpa and hpa, or home or vpa and moves from there. Empty where
  // the terminal has none. Sends nothing and changes nothing the writer knows.
  TerminalOutput placement(int row, int column) const;
  // True when the terminal wraps the moment a character fills the last column (am without
  // xenl): the window's bottom-right cell is never written then.
  bool wrapsAtOnce() const { return capabilities_.am && !capabilities_.xenl; }
  // Appends the bytes that write `text` (already in the locale's encoding), in the terminal's
  // own colours, from `row`, `column` (from 0) on, and then, with `clearRest`, clear that row
  // to its end; on a terminal that wraps at once, short of the bottom-right cell. The row lies
  // outside the picture, or the picture is redrawn next.
  void writePlainText(int row, int column, std::string_view text, int width, bool clearRest,
                      TerminalOutput& out);

 private:
  bool same(const Picture& picture, int row, int column, bool exact) const;
  // True when blanks in the two styles look alike: the same background (and emphasis, where
  // bold is drawn so).
  bool blanksAlike(const TextStyle& a, const TextStyle& b) const {
    return a.background == b.background && (!boldOnBlanks_ || a.bold == b.bold);
  }
  bool rowShown(const Picture& picture, int row) const;
  bool rowAsPictured(const Picture& picture, int row, int shownRow) const;
  void moveBlocks(const Picture& picture, TerminalOutput& out);
  // (Only where that costs at most `budget`, in bytes' time.)
  void moveLines(int source, int destination, int count, int8_t incomingBackground,
                 size_t budget, TerminalOutput& out);
  void writeRow(const Picture& picture, int row, int cursorColumn, TerminalOutput& out);
  void blankShown(int row, int column, const ScreenCell& wanted);
  void moveTo(int row, int column, TerminalOutput& out, int exactColumn = -1);
  void wroteLastColumn();
  TerminalOutput motion(int row, int column) const;
  TerminalOutput motionFrom(int fromRow, int fromColumn, int row, int column) const;
  // The cheaper of two ways: `candidate` replaces `best` where that is empty or dearer.
  void keepCheaper(TerminalOutput& best, TerminalOutput candidate) const;
  // The capability `capability` filled in with `first` (and `second`, for one that takes two);
  // made once for each set of parameters.
  const TerminalOutput& filled(const std::string& capability, int first) const;
  const TerminalOutput& filled(const std::string& capability, int first, int second) const;
  const TerminalOutput& filledWith(const std::string& capability, int count, int first,
                                   int second) const;
  // `single` (its bytes) sent `count` times, or `counted` with the count, whichever is
  // cheaper; empty when the terminal has neither.
  TerminalOutput repeatedOrCounted(const TerminalOutput& single, const std::string& counted,
                                   int count) const;
  // Clears the window where the terminal has no clear: from its top left to its end, or row by
  // row, or blank by blank.
  void clearWithoutClear(TerminalOutput& out);
  void setStyle(const TextStyle& wanted, bool blank, TerminalOutput& out);
  void encode(char32_t glyph, std::string& out) const;
  size_t at(int row, int column) const {
    return static_cast<size_t>(row) * static_cast<size_t>(shownColumns_) +
           static_cast<size_t>(column);
  }

  WriterCapabilities capabilities_;
  CapabilityFill fill_;
  // The bytes of the capabilities without parameters, filled in once.
  struct Fixed {
    TerminalOutput home, cr, cuf1, cub1, cud1, cuu1, clear, ed, el, dl1, il1, rmir;
    TerminalOutput sgr0, bold, blink, op, civis, cnorm;
    TerminalOutput boldEnd;  // where bold is an emphasis with an end of its own
  } fixed_;
  bool boldOnBlanks_ = false;  // bold is drawn as the emphasis, which shows on blanks
  // The bytes of the parameterised ones, by capability and parameters: a motion is looked at
  // for every cell an update changes, and filling one in costs more than the rest of it.
  struct FilledKey {
    const std::string* capability;
    int first, second;
    friend bool operator==(const FilledKey&, const FilledKey&) = default;
  };
  struct FilledKeyHash {
    size_t operator()(const FilledKey& key) const {
      return std::hash<const void*>()(key.capability) ^
             (static_cast<size_t>(key.first) * 0x9E3779B1u + static_cast<size_t>(key.second));
    }
  };
  mutable std::unordered_map<FilledKey, TerminalOutput, FilledKeyHash> filled_;
  bool utf8_;
  long bytesPerSecond_;
  int windowRows_ = 0, windowColumns_ = 0;
  // What the terminal shows of the picture's area, the one record of it: a cell whose glyph is
  // kUnknownGlyph is not known. A blank that the terminal shows in another foreground (or
  // bold, or blinking) than the picture wants is kept as the picture has it and marked loose:
  // the same on screen, except under the shown cursor. Cleared before the next update when
  // shownValid_ is false.
  bool shownValid_ = false;
  int shownRows_ = 0, shownColumns_ = 0;
  std::vector<ScreenCell> shown_;
  std::vector<char> loose_;
  std::optional<TextStyle> style_;  // the terminal's current style; unknown when empty
  // The cursor's place; -1: unknown (both after the window's last column; the column alone
  // after a move of lines).
  int cursorRow_ = -1, cursorColumn_ = -1;
  std::optional<bool> cursorVisible_;
};

// The bytes that take a terminal from what it shows to a new picture: only the cells that
// changed, the shortest cursor motion to each of them, only the parts of the colour that change
// (and no way back to the terminal's own colours after an update), and whole lines moved where
// the picture moved (the list scrolling). Pure: the terminal's capabilities in, bytes out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// How a cell is drawn: colours in the terminal's numbering (-1: the terminal's own), bold and
// blinking.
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
struct WriterCapabilities {
  std::string cup, hpa, vpa, cuf, cub, cud, cuu, cuf1, cub1, cud1, cuu1, cr;
  std::string clear, el, ech, dl, dl1, il, il1, csr, rmir;
  std::string sgr0, bold, blink, setaf, setab, op;
  std::string civis, cnorm;
  bool bce = false;   // erasing fills with the current background
  bool am = false;    // writing the last column wraps
  bool xenl = false;  // ... only with the next character (the bottom right cell is safe)

  // The capabilities of the terminal whose description is loaded (setupterm).
  static WriterCapabilities ofLoadedTerminal();
};

class ScreenWriter {
 public:
  // `utf8`: characters are sent in UTF-8; otherwise only ASCII is sent ('?' for the rest).
  ScreenWriter(WriterCapabilities capabilities, bool utf8);

  // The window's size. What it shows is unknown from now on: the next update clears it.
  void setWindow(int rows, int columns);
  // The terminal has shown something else meanwhile (another program, a stop): the next update
  // clears it and draws the picture whole, and colour, cursor and its visibility are unknown.
  void forget();

  // True when the next draw of `picture` clears the window and draws the picture whole.
  bool clearsNext(const Picture& picture) const;
  // Appends the bytes that hide the cursor and clear the window, for the picture to be drawn
  // whole on it next.
  void clearFor(const Picture& picture, std::string& out);
  // Appends to `out` the bytes that make the window show `picture` (at most the window's size;
  // the rest of the window is left as it is). `cursor` (row, column from 0): where the cursor
  // will be shown, if it will; it is hidden first unless it is to be shown and the picture is
  // not drawn whole. A blank shows nothing of its foreground, so it is drawn in whatever
  // foreground the terminal has then, except under the shown cursor, which some terminals paint
  // in that colour. Nothing is appended when the terminal already shows it all.
  void draw(const Picture& picture, std::optional<std::pair<int, int>> cursor, std::string& out);
  // Appends the bytes that hide the cursor, or move it to `cursor` and show it. A hidden cursor
  // whose place is not known (after the window's last column, or a move of lines), or which
  // stands on another row than `rest`, is moved to `rest`: the next change most likely lies
  // there, and its motion is then a short one.
  void placeCursor(std::optional<std::pair<int, int>> cursor, std::string& out,
                   std::optional<std::pair<int, int>> rest = std::nullopt);
  // Appends the bytes that clear the window in the terminal's own colours, the scroll region
  // set to the whole window and insert mode off first (another program may have left either).
  void clearWindow(std::string& out);
  // Appends the bytes that write `text` (already in the locale's encoding), in the terminal's
  // own colours, from `row`, `column` (from 0) on, and then, with `clearRest`, clear that row
  // to its end. The row lies outside the picture, or the picture is redrawn next.
  void writePlainText(int row, int column, std::string_view text, int width, bool clearRest,
                      std::string& out);

 private:
  struct Shown {
    ScreenCell cell;
    bool known = false;
  };

  bool same(const Picture& picture, int row, int column, bool exact) const;
  bool rowShown(const Picture& picture, int row) const;
  bool rowDrawn(const Picture& picture, int row) const;
  void moveBlocks(const Picture& picture, std::string& out);
  void moveLines(int source, int destination, int count, int8_t incomingBackground,
                 std::string& out);
  void writeRow(const Picture& picture, int row, int cursorColumn, std::string& out);
  void moveTo(int row, int column, std::string& out, int exactColumn = -1);
  std::string motion(int row, int column) const;
  void setStyle(const TextStyle& wanted, bool blank, std::string& out);
  void encode(char32_t glyph, std::string& out) const;
  Shown& shown(int row, int column) {
    return shown_[static_cast<size_t>(row) * static_cast<size_t>(shownColumns_) +
                  static_cast<size_t>(column)];
  }
  const Shown& shown(int row, int column) const {
    return shown_[static_cast<size_t>(row) * static_cast<size_t>(shownColumns_) +
                  static_cast<size_t>(column)];
  }

  // The bytes of one kind of motion, made once for each parameter.
  struct Memo {
    std::unordered_map<long long, std::string> values;
    const std::string& get(long long parameter, const std::function<std::string()>& make);
  };

  WriterCapabilities capabilities_;
  mutable Memo absolute_, down_, up_, right_, left_, toRow_, toColumn_, fromFirst_;
  bool utf8_;
  int windowRows_ = 0, windowColumns_ = 0;
  // What the terminal shows of the picture's area; cleared before the next update when false.
  bool shownValid_ = false;
  int shownRows_ = 0, shownColumns_ = 0;
  std::vector<Shown> shown_;
  // The picture drawn last, and for each of its rows whether the terminal still shows it so
  // (then a row equal to it needs nothing).
  std::vector<ScreenCell> drawn_;
  std::vector<char> rowDone_;
  std::vector<uint64_t> drawnDigest_;  // a digest of each row drawn
  std::optional<TextStyle> style_;  // the terminal's current style; unknown when empty
  // The cursor's place; -1: unknown (both after the window's last column; the column alone
  // after a move of lines).
  int cursorRow_ = -1, cursorColumn_ = -1;
  std::optional<bool> cursorVisible_;
};

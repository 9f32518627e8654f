// The screen writer's bytes, fed to a terminal emulator (libvterm) loaded with real terminal
// descriptions: the emulator must show each picture, and the bytes must stay few where the
// picture barely changed.
#include "services/terminal/screen_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "services/terminal/terminfo.h"
#include "tests/support/made_description.h"

namespace {

using Place = std::pair<int, int>;

// How a terminal type shows the PC's colours, as the terminal layer chooses for it.
enum class Colours { kSixteen, kEight, kNone };

// How bold shows: as bold, or (where the terminal layer asks, on a type without colours and
// bold) as the terminal's emphasis.
enum class BoldShown { kBold, kReverse, kUnderline };

// An installed type, or one made from it with capabilities taken away or set.
struct TerminalType {
  const char* name;
  Colours colours;
  std::vector<std::string> removed = {};
  std::vector<std::string> set = {};
  const char* label = nullptr;  // the made type's name
  BoldShown boldShown = BoldShown::kBold;
  bool blinks = true;  // the type can blink (and end it)
  std::string title() const { return label != nullptr ? label : name; }
};

void PrintTo(const TerminalType& type, std::ostream* out) { *out << type.title(); }

// xterm-256color without colours and bold: what marks a cell out is reverse video.
const TerminalType kReverseOnly{"xterm-256color",
                                Colours::kNone,
                                {"colors", "setaf", "setab", "setf", "setb", "op", "bold", "sgr"},
                                {},
                                "reverse-only",
                                BoldShown::kReverse};
// ... and without sgr0 either: only an emphasis that ends by itself, underline (smul, rmul).
const TerminalType kUnderlineOnly{"xterm-256color",
                                  Colours::kNone,
                                  {"colors", "setaf", "setab", "setf", "setb", "op", "bold",
                                   "sgr", "sgr0", "rev", "smso", "blink"},
                                  {},
                                  "underline-only",
                                  BoldShown::kUnderline,
                                  false};

// A terminal description held for the test (none is made the process's own); the writer's
// capabilities are filled in against it.
class LoadedDescription {
 public:
  explicit LoadedDescription(const char* type) : description_(TerminalDescription::load(type)) {}
  explicit LoadedDescription(const TerminalType& type) {
    if (type.label == nullptr) {
      description_ = TerminalDescription::load(type.name);
      return;
    }
    made_ = std::make_unique<MadeDescription>(
        DescriptionChanges{type.name, type.label, type.removed, type.set});
    description_ = made_->load();
    boldAsEmphasis_ = type.boldShown != BoldShown::kBold;
  }
  bool loaded() const { return description_.has_value(); }
  // Bold drawn as the emphasis where the type has neither colours nor bold, as the terminal
  // layer asks for it.
  WriterCapabilities capabilities() const {
    WriterCapabilities capabilities = WriterCapabilities::of(*description_);
    capabilities.boldAsEmphasis = boldAsEmphasis_;
    return capabilities;
  }
  CapabilityFill fill() const {
    return [description = *description_](const std::string& capability,
                                          std::span<const int> parameters) {
      return description.fill(capability, parameters);
    };
  }

 private:
  std::unique_ptr<MadeDescription> made_;
  std::optional<TerminalDescription> description_;
  bool boldAsEmphasis_ = false;
};

// What the emulator shows of one cell.
struct ShownCell {
  char32_t glyph = U' ';
  int foreground = -1;  // -1: the terminal's own colour
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

class Emulator {
 public:
  Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    callbacks_.settermprop = &Emulator::onTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vterm_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const std::string& bytes) {
    if (bytes.empty()) return;
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  ShownCell cell(int row, int column) const {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
    ShownCell shown;
    shown.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    auto indexOf = [](const VTermColor& colour, bool isDefault) {
      if (isDefault) return -1;
      return VTERM_COLOR_IS_INDEXED(&colour) ? static_cast<int>(colour.indexed.idx) : -2;
    };
    shown.foreground = indexOf(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
    shown.background = indexOf(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
    shown.bold = raw.attrs.bold != 0;
    shown.blink = raw.attrs.blink != 0;
    shown.reverse = raw.attrs.reverse != 0;
    shown.underline = raw.attrs.underline != 0;
    return shown;
  }
  Place cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return {position.row, position.col};
  }
  bool cursorVisible() const { return cursorVisible_; }

 private:
  static int onTermProp(VTermProp property, VTermValue* value, void* self) {
    if (property == VTERM_PROP_CURSORVISIBLE) {
      static_cast<Emulator*>(self)->cursorVisible_ = value->boolean != 0;
    }
    return 1;
  }

  int rows_, columns_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true;
};

std::string glyphText(char32_t glyph) {
  if (glyph >= 0x20 && glyph < 0x7F) return std::string(1, static_cast<char>(glyph));
  std::ostringstream text;
  text << "U+" << std::hex << static_cast<uint32_t>(glyph);
  return text.str();
}

std::string describe(const ScreenCell& cell) {
  std::ostringstream text;
  text << "'" << glyphText(cell.glyph) << "' fg " << int{cell.style.foreground} << " bg "
       << int{cell.style.background} << (cell.style.bold ? " bold" : "")
       << (cell.style.blink ? " blink" : "");
  return text.str();
}

std::string describe(const ShownCell& cell) {
  std::ostringstream text;
  text << "'" << glyphText(cell.glyph) << "' fg " << cell.foreground << " bg " << cell.background
       << (cell.bold ? " bold" : "") << (cell.blink ? " blink" : "")
       << (cell.reverse ? " reverse" : "") << (cell.underline ? " underline" : "");
  return text.str();
}

// A row as text, one character a cell ('~' for what is not ASCII).
std::string rowText(const Picture& picture, int row, int columns) {
  std::string text;
  for (int c = 0; c < columns; ++c) {
    const char32_t g = picture.at(row, c).glyph;
    text += g < 0x7F ? static_cast<char>(g) : '~';
  }
  return text;
}
std::string rowText(const Emulator& emulator, int row, int columns) {
  std::string text;
  for (int c = 0; c < columns; ++c) {
    const char32_t g = emulator.cell(row, c).glyph;
    text += g < 0x7F ? static_cast<char>(g) : '~';
  }
  return text;
}

// A line the writer wrote outside the picture (the key line): its row and text.
struct PlainLine {
  int row = -1;
  std::string text;
};

// The differences between what the emulator shows and `picture` (with `cursor` shown over it,
// and `plain` outside it); empty when it shows it right. A blank's foreground, bold and blinking
// show nothing, except under the shown cursor; where bold is drawn as an emphasis (`bold`), it
// shows on every cell.
std::string differences(const Emulator& emulator, const Picture& picture,
                        std::optional<Place> cursor, const PlainLine& plain = {},
                        BoldShown bold = BoldShown::kBold) {
  const int rows = std::min(picture.rows, emulator.rows());
  const int columns = std::min(picture.columns, emulator.columns());
  std::ostringstream report;
  int found = 0, firstRow = -1;
  auto note = [&](int row, int column, const std::string& wanted, const ShownCell& shown) {
    if (firstRow < 0) firstRow = row;
    if (++found <= 12) {
      report << "  row " << row << " column " << column << ": wanted " << wanted << ", shows "
             << describe(shown) << "\n";
    }
  };
  for (int row = 0; row < emulator.rows(); ++row) {
    for (int column = 0; column < emulator.columns(); ++column) {
      const ShownCell shown = emulator.cell(row, column);
      if (row >= rows || column >= columns) {
        // Outside the picture: the terminal's own blank, or the plain line's text.
        const bool onPlain = row == plain.row && column < static_cast<int>(plain.text.size());
        const char32_t wanted = onPlain ? static_cast<char32_t>(plain.text[column]) : U' ';
        if (shown.glyph != wanted || shown.background != -1 || shown.reverse ||
            shown.underline ||
            (onPlain && wanted != U' ' && (shown.foreground != -1 || shown.bold))) {
          note(row, column, "'" + glyphText(wanted) + "' in the terminal's own colours", shown);
        }
        continue;
      }
      const ScreenCell& wanted = picture.at(row, column);
      const bool exact = wanted.glyph != U' ' || (cursor && *cursor == Place(row, column));
      bool right = shown.glyph == wanted.glyph && shown.background == wanted.style.background;
      right = right && shown.reverse == (bold == BoldShown::kReverse && wanted.style.bold) &&
              shown.underline == (bold == BoldShown::kUnderline && wanted.style.bold);
      if (exact) {
        right = right && shown.foreground == wanted.style.foreground &&
                (bold != BoldShown::kBold || shown.bold == wanted.style.bold) &&
                shown.blink == wanted.style.blink;
      }
      if (!right) note(row, column, describe(wanted), shown);
    }
  }
  if (found == 0) return {};
  report << "  " << found << " cells differ; row " << firstRow << " wanted |"
         << (firstRow < rows ? rowText(picture, firstRow, columns) : plain.text) << "|\n"
         << "  " << std::string(std::to_string(firstRow).size() + 5, ' ') << "shows  |"
         << rowText(emulator, firstRow, firstRow < rows ? columns : emulator.columns()) << "|\n";
  return report.str();
}

// The cursor as it must be after placeCursor(cursor, rest): shown at `cursor`, or hidden (where
// the terminal can hide it) on `rest`'s row.
std::string cursorDifference(const Emulator& emulator, const WriterCapabilities& capabilities,
                             std::optional<Place> cursor, std::optional<Place> rest) {
  std::ostringstream report;
  const Place at = emulator.cursor();
  if (cursor) {
    if (!emulator.cursorVisible()) report << "  the cursor is hidden, wanted shown\n";
    if (at != *cursor) {
      report << "  the cursor is at " << at.first << "," << at.second << ", wanted "
             << cursor->first << "," << cursor->second << "\n";
    }
  } else {
    if (!capabilities.civis.empty() && emulator.cursorVisible()) {
      report << "  the cursor is shown, wanted hidden\n";
    }
    if (rest && at.first != rest->first) {
      report << "  the hidden cursor rests on row " << at.first << ", wanted row " << rest->first
             << "\n";
    }
  }
  return report.str();
}

// --- pictures ----------------------------------------------------------------------------

constexpr char32_t kGlyphs[] = {U'A', U'b', U'7', U'.', U'\\', U'-', U'|', U'\u2500', U'\u2502',
                                U'\u2591', U'\u2588', U'\u00e9', U'\u00b7', U'x', U'Z', U'~'};

class PictureMaker {
 public:
  PictureMaker(Colours colours, uint32_t seed, bool blinks = true)
      : colours_(colours), blinks_(blinks), random_(seed) {}

  int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }

  // A style of the PC's attributes as the terminal shows them, now and then the terminal's own
  // colours.
  TextStyle style() {
    TextStyle s;
    s.blink = blinks_ && chance(8);
    switch (colours_) {
      case Colours::kSixteen:
        s.foreground = static_cast<int8_t>(below(16));
        s.background = static_cast<int8_t>(below(8));
        break;
      case Colours::kEight:
        s.foreground = static_cast<int8_t>(below(8));
        s.background = static_cast<int8_t>(below(8));
        s.bold = chance(40);
        break;
      case Colours::kNone:
        s.bold = chance(40);
        break;
    }
    if (colours_ != Colours::kNone && chance(10)) s.foreground = -1;
    if (colours_ != Colours::kNone && chance(10)) s.background = -1;
    return s;
  }
  char32_t glyph() { return chance(15) ? U' ' : kGlyphs[below(std::size(kGlyphs))]; }

  // A list entry: a name and a size on the band's background, now and then the highlighted bar.
  void entryRow(Picture& picture, int row, const TextStyle& band) {
    const TextStyle s = chance(15) ? style() : band;
    for (int c = 0; c < picture.columns; ++c) picture.at(row, c) = ScreenCell{U' ', s};
    const int start = below(8);
    const int length = 1 + below(40);
    for (int c = start; c < std::min(picture.columns, start + length); ++c) {
      picture.at(row, c).glyph = glyph();
    }
  }

  // One realistic change to the picture; `log` says which.
  void edit(Picture& picture, std::string& log) {
    const int rows = picture.rows, columns = picture.columns;
    std::ostringstream what;
    switch (below(8)) {
      case 0: {  // a few cells
        const int count = 1 + below(5);
        what << count << " cells";
        for (int i = 0; i < count; ++i) {
          picture.at(below(rows), below(columns)) = ScreenCell{glyph(), style()};
        }
        break;
      }
      case 1: {  // a cell's colour
        const int row = below(rows), column = below(columns);
        what << "the style of " << row << "," << column;
        picture.at(row, column).style = style();
        break;
      }
      case 2:
      case 3: {  // a run of text in one style
        const int row = below(rows), column = below(columns), length = 1 + below(40);
        what << "a run of " << length << " at " << row << "," << column;
        const TextStyle s = style();
        for (int c = column; c < std::min(columns, column + length); ++c) {
          picture.at(row, c) = ScreenCell{glyph(), s};
        }
        break;
      }
      case 4:
      case 5: {  // the list scrolling: rows of a band shifted, new entries coming in
        const int top = below(rows - 4);
        const int bottom = top + 4 + below(rows - top - 3);  // one past the band
        const int shift = (1 + below(3)) * (chance(50) ? 1 : -1);
        what << "rows " << top << ".." << bottom - 1 << " moved by " << shift;
        const TextStyle band = picture.at(top, columns - 1).style;
        const Picture before = picture;
        for (int row = top; row < bottom; ++row) {
          const int from = row + shift;
          if (from >= top && from < bottom) {
            for (int c = 0; c < columns; ++c) picture.at(row, c) = before.at(from, c);
          } else {
            entryRow(picture, row, band);
          }
        }
        break;
      }
      case 6: {  // blanks in other foregrounds, on the backgrounds they had
        const int row = below(rows), column = below(columns), length = 1 + below(30);
        what << "blanks in other foregrounds at " << row << "," << column;
        for (int c = column; c < std::min(columns, column + length); ++c) {
          TextStyle s = style();
          s.background = picture.at(row, c).style.background;
          picture.at(row, c) = ScreenCell{U' ', s};
        }
        break;
      }
      case 7: {
        if (chance(15)) {  // the whole picture blanked
          const TextStyle s = style();
          what << "blanked";
          for (ScreenCell& cell : picture.cells) cell = ScreenCell{U' ', s};
        } else {
          const int row = below(rows);
          what << "row " << row << " a new entry";
          entryRow(picture, row, picture.at(row, 0).style);
        }
        break;
      }
    }
    log += what.str() + "; ";
  }

 private:
  Colours colours_;
  bool blinks_;
  std::mt19937 random_;
};

// A picture of rows of text, each its own, on one background.
Picture textPicture(int rows, int columns, const TextStyle& style, char first = 'a') {
  Picture picture(rows, columns);
  for (int row = 0; row < rows; ++row) {
    for (int c = 0; c < columns; ++c) {
      const bool text = c > 1 && c < 60;
      picture.at(row, c) = ScreenCell{
          text ? static_cast<char32_t>('a' + (first - 'a' + row * 7 + c) % 26) : U' ', style};
    }
  }
  return picture;
}

TextStyle colouredStyle() { return TextStyle{7, 4}; }

// --- the property: the emulator shows every picture ----------------------------------------

struct PropertyCase {
  TerminalType type;
  int windowRows, windowColumns;
  int pictureRows, pictureColumns;
};

void PrintTo(const PropertyCase& c, std::ostream* out) {
  *out << c.type.title() << " " << c.pictureColumns << "x" << c.pictureRows << " in "
       << c.windowColumns << "x" << c.windowRows;
}

class ScreenWriterShows : public testing::TestWithParam<PropertyCase> {};

TEST_P(ScreenWriterShows, EveryPictureOfARandomSequence) {
  const PropertyCase& c = GetParam();
  LoadedDescription description(c.type);
  ASSERT_TRUE(description.loaded()) << "no description of " << c.type.title();
  const WriterCapabilities capabilities = description.capabilities();
  // The same sequence each run; QUORTAXE_WRITER_SEED replays another.
  uint32_t seed = 0x5eed0000u + static_cast<uint32_t>(c.windowRows * 1000 + c.windowColumns);
  for (const char p : c.type.title()) seed = seed * 31u + static_cast<uint8_t>(p);
  if (const char* chosen = std::getenv("QUORTAXE_WRITER_SEED")) {
    seed = static_cast<uint32_t>(std::strtoul(chosen, nullptr, 0));
  }
  PictureMaker maker(c.type.colours, seed, c.type.blinks);
  ScreenWriter writer(capabilities, description.fill(), true);
  writer.setWindow(c.windowRows, c.windowColumns);
  Emulator emulator(c.windowRows, c.windowColumns);

  Picture picture(c.pictureRows, c.pictureColumns);
  // The PC's screen at the start: grey on black, or plain without colours.
  const TextStyle start = c.type.colours == Colours::kNone ? TextStyle{} : TextStyle{7, 0};
  for (ScreenCell& cell : picture.cells) cell.style = start;
  const int rows = std::min(c.pictureRows, c.windowRows);
  const int columns = std::min(c.pictureColumns, c.windowColumns);
  PlainLine keyLine;
  for (int step = 0; step < 300; ++step) {
    std::string log;
    const int edits = step == 0 ? 0 : 1 + maker.below(3);
    for (int i = 0; i < edits; ++i) maker.edit(picture, log);
    const Place place(maker.below(rows), maker.below(columns));
    std::optional<Place> cursor;
    if (maker.chance(60)) cursor = place;

    // As the terminal layer updates: the key line outside the picture first, now and then.
    TerminalOutput out;
    if (writer.clearsNext(picture)) {
      writer.clearFor(picture, out);
      keyLine.row = -1;
    }
    if (c.windowRows > c.pictureRows && (keyLine.row < 0 || maker.chance(5))) {
      keyLine.row = c.pictureRows;
      keyLine.text = "F1 help  F3 quit  step " + std::to_string(step);
      writer.writePlainText(keyLine.row, 0, keyLine.text, static_cast<int>(keyLine.text.size()),
                            true, out);
    }
    writer.draw(picture, cursor, out);
    writer.placeCursor(cursor, out, place);
    emulator.feed(out.bytes());

    const std::string wrong =
        differences(emulator, picture, cursor, keyLine, c.type.boldShown) +
                              cursorDifference(emulator, capabilities, cursor, place);
    if (!wrong.empty()) {
      FAIL() << "seed " << seed << " (QUORTAXE_WRITER_SEED), step " << step << ", after: " << log
             << (cursor ? "cursor shown" : "cursor hidden") << " at " << place.first << ","
             << place.second << "\n"
             << wrong;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TerminalTypesAndWindows, ScreenWriterShows,
    testing::ValuesIn([] {
      const TerminalType types[] = {
          {"xterm-256color", Colours::kSixteen},
          {"xterm", Colours::kEight},
          {"screen", Colours::kEight},
          {"linux", Colours::kEight},
          {"vt220", Colours::kNone},
          {"vt100", Colours::kNone},
          kReverseOnly,
          kUnderlineOnly,
          // Moving in bold or reverse video is not safe there: the writer ends them first.
          {"vt100", Colours::kNone, {"msgr"}, {}, "no-moves-in-bold"},
          {"xterm-256color", Colours::kNone,
           {"colors", "setaf", "setab", "setf", "setb", "op", "bold", "sgr", "msgr"}, {},
           "no-moves-in-reverse", BoldShown::kReverse},
          // The cursor placed by row and column apart.
          {"xterm-256color", Colours::kSixteen, {"cup"}, {}, "rows-and-columns"},
          // A window cleared from its top left to its end, row by row, or blank by blank.
          {"xterm-256color", Colours::kSixteen, {"clear"}, {}, "cleared-to-the-end"},
          {"vt100", Colours::kNone, {"clear", "ed"}, {}, "cleared-by-rows"},
          {"xterm-256color", Colours::kSixteen, {"clear", "ed", "el"}, {}, "cleared-by-blanks"},
          // Every absolute motion padded by waiting: the writer still shows every picture.
          {"xterm-256color", Colours::kSixteen, {"xon"},
           {"npc", "cup=\\E[%i%p1%d;%p2%dH$<20>", "hpa=\\E[%i%p1%dG$<20>",
            "vpa=\\E[%i%p1%dd$<20>"},
           "padded-motions"}};
      // The PC's 80x25 in a window of its size, of 24 rows (the picture cut, as the terminal
      // layer cuts it, or larger than the window), with the key line right below it, and in a
      // larger one.
      const int sizes[][4] = {{25, 80, 25, 80}, {24, 80, 24, 80}, {24, 80, 25, 80},
                              {26, 80, 25, 80}, {30, 100, 25, 80}};
      std::vector<PropertyCase> cases;
      for (const TerminalType& type : types) {
        for (const auto& s : sizes) cases.push_back({type, s[0], s[1], s[2], s[3]});
      }
      return cases;
    }()),
    [](const testing::TestParamInfo<PropertyCase>& info) {
      std::string name = info.param.type.title();
      std::replace(name.begin(), name.end(), '-', '_');
      return name + "_" + std::to_string(info.param.pictureRows) + "in" +
             std::to_string(info.param.windowColumns) + "x" +
             std::to_string(info.param.windowRows);
    });

// --- focused cases -------------------------------------------------------------------------

// A writer and an emulator on one loaded description, the window 25x80 unless said.
class ScreenWriterOn : public testing::Test {
 protected:
  void load(const char* type, int rows = 25, int columns = 80) {
    description_.emplace(type);
    ASSERT_TRUE(description_->loaded()) << "no description of " << type;
    capabilities_ = description_->capabilities();
    writer_.emplace(capabilities_, description_->fill(), true);
    writer_->setWindow(rows, columns);
    emulator_.emplace(rows, columns);
  }
  // One update as the terminal layer sends it; returns its bytes.
  std::string update(const Picture& picture, std::optional<Place> cursor,
                     std::optional<Place> rest = std::nullopt) {
    TerminalOutput out;
    writer_->draw(picture, cursor, out);
    writer_->placeCursor(cursor, out, rest ? rest : cursor);
    emulator_->feed(out.bytes());
    return out.bytes();
  }
  void expectShows(const Picture& picture, std::optional<Place> cursor) {
    EXPECT_EQ(differences(*emulator_, picture, cursor), "");
    EXPECT_EQ(cursorDifference(*emulator_, capabilities_, cursor, std::nullopt), "");
  }

  std::optional<LoadedDescription> description_;
  WriterCapabilities capabilities_;
  std::optional<ScreenWriter> writer_;
  std::optional<Emulator> emulator_;
};

// Typing at the prompt: each echoed character right after the one before, in its style, costs
// that character alone; an update that changes nothing costs nothing.
TEST_F(ScreenWriterOn, AnEchoCostsItsCharacterAndNoChangeCostsNothing) {
  for (const char* type : {"xterm-256color", "xterm", "screen", "linux", "vt220", "vt100"}) {
    for (const bool cursorShown : {true, false}) {
      SCOPED_TRACE(std::string(type) + (cursorShown ? ", cursor shown" : ", cursor hidden"));
      load(type);
      const TextStyle prompt =
          std::string(type).rfind("vt", 0) == 0 ? TextStyle{} : TextStyle{7, 0};
      Picture picture(25, 80);
      for (ScreenCell& cell : picture.cells) cell.style = prompt;
      const std::u32string typed = U"C:\\>dir";
      for (int c = 0; c < 5; ++c) picture.at(3, c).glyph = typed[c];
      auto at = [&](int column) {
        return cursorShown ? std::optional<Place>(Place(3, column)) : std::nullopt;
      };
      update(picture, at(5), Place(3, 5));
      picture.at(3, 5).glyph = typed[5];
      update(picture, at(6), Place(3, 6));
      picture.at(3, 6).glyph = typed[6];
      EXPECT_EQ(update(picture, at(7), Place(3, 7)), "r");
      EXPECT_EQ(update(picture, at(7), Place(3, 7)), "");
      expectShows(picture, at(7));
    }
  }
}

// The list scrolled by one row: the terminal moves the band's lines, and the update costs a
// small part of drawing the band again. In a wider window the lines moved keep the rest of the
// window in the terminal's own colours, erasing in the current background or not.
TEST_F(ScreenWriterOn, AListScrolledByARowMovesItsLines) {
  for (const char* type : {"xterm-256color", "linux", "screen", "vt220"}) {
    for (const int columns : {80, 100}) {
      SCOPED_TRACE(std::string(type) + " in " + std::to_string(columns) + " columns");
      load(type, 25, columns);
      const TextStyle style = std::string(type) == "vt220" ? TextStyle{} : colouredStyle();
      Picture picture = textPicture(25, 80, style);
      update(picture, std::nullopt, Place(24, 0));
      Picture scrolled = picture;
      for (int row = 3; row < 21; ++row) {
        for (int c = 0; c < 80; ++c) scrolled.at(row, c) = picture.at(row + 1, c);
      }
      for (int c = 0; c < 80; ++c) scrolled.at(21, c) = ScreenCell{c < 30 ? U'#' : U' ', style};
      const std::string bytes = update(scrolled, std::nullopt, Place(24, 0));
      expectShows(scrolled, std::nullopt);
      // Drawing the 19 rows again sends their 1100 characters and more; moving them, a few
      // motions and the incoming row (50 to 125 bytes on these types).
      EXPECT_LT(bytes.size(), 300u);
      EXPECT_EQ(update(scrolled, std::nullopt, Place(24, 0)), "") << "nothing changed since";
    }
  }
}

// The blank under the shown cursor is drawn exactly (some terminals paint the cursor in its
// foreground): also where the writer passes over it rather than moving the cursor, on to the
// next cell to write or to a run of blanks to erase.
TEST_F(ScreenWriterOn, TheBlankUnderTheCursorKeepsItsStyle) {
  for (const char* type : {"xterm-256color", "vt220"}) {
    SCOPED_TRACE(type);
    TextStyle marked;
    marked.bold = marked.blink = true;
    if (std::string(type) != "vt220") marked.foreground = 2;
    {
      SCOPED_TRACE("passed over to the next cell");
      load(type);
      Picture picture(25, 80);
      picture.at(0, 0) = ScreenCell{U'a', marked};
      picture.at(0, 2) = ScreenCell{U'c', marked};
      update(picture, Place(0, 1));
      expectShows(picture, Place(0, 1));
    }
    {
      SCOPED_TRACE("passed over to erase the blanks after it");
      load(type);
      Picture picture(25, 80);
      for (int c = 0; c < 13; ++c) {
        picture.at(0, c) = c < 5 ? ScreenCell{U'a', marked} : ScreenCell{c == 5 ? U' ' : U'b', {}};
      }
      update(picture, Place(0, 5));
      picture.at(0, 4).glyph = U'e';
      for (int c = 6; c < 13; ++c) picture.at(0, c).glyph = U' ';
      update(picture, Place(0, 5));
      expectShows(picture, Place(0, 5));
    }
  }
}

// After forget() the picture is drawn whole, whatever the terminal shows meanwhile: text, other
// colours left on, the cursor elsewhere and shown or hidden.
TEST_F(ScreenWriterOn, AfterForgetThePictureIsDrawnWholeOverAnythingElse) {
  for (const char* type : {"xterm-256color", "xterm", "screen", "vt100"}) {
    for (const bool cursorShown : {true, false}) {
      SCOPED_TRACE(std::string(type) + (cursorShown ? ", cursor shown" : ", cursor hidden"));
      load(type);
      const std::optional<Place> cursor =
          cursorShown ? std::optional<Place>(Place(10, 20)) : std::nullopt;
      const Picture picture = textPicture(25, 80, std::string(type) == "vt100" ? TextStyle{}
                                                                              : colouredStyle());
      update(picture, cursor, Place(10, 20));
      // Another program's output: a shell's lines in bold on red, the cursor left visible or
      // (where the terminal can hide it) hidden the other way round.
      emulator_->feed(std::string("\x1b[2;5Hshell output\r\n\x1b[1;41mscribbled over") +
                      "\r\n more of it \x1b[0;1;41m\x1b[30;1H");
      if (!capabilities_.civis.empty()) emulator_->feed(cursorShown ? "\x1b[?25l" : "\x1b[?25h");
      writer_->forget();
      EXPECT_TRUE(writer_->clearsNext(picture));
      update(picture, cursor, Place(10, 20));
      expectShows(picture, cursor);
    }
  }
}

// Another program may leave a scroll region set and insert mode on: the picture drawn whole
// afterwards still moves its lines and writes its characters where they belong.
TEST_F(ScreenWriterOn, AScrollRegionAndInsertModeLeftBehindChangeNothing) {
  for (const char* type : {"xterm-256color", "linux", "vt220"}) {
    SCOPED_TRACE(type);
    load(type);
    const TextStyle style = std::string(type) == "vt220" ? TextStyle{} : colouredStyle();
    Picture picture = textPicture(25, 80, style);
    update(picture, std::nullopt, Place(24, 0));
    emulator_->feed("\x1b[5;10r\x1b[4h");
    writer_->forget();
    update(picture, std::nullopt, Place(24, 0));
    expectShows(picture, std::nullopt);
    for (const int shift : {1, -1}) {
      Picture scrolled = picture;
      for (int row = 4; row < 22; ++row) {
        for (int c = 0; c < 80; ++c) scrolled.at(row, c) = picture.at(row + shift, c);
      }
      update(scrolled, std::nullopt, Place(24, 0));
      expectShows(scrolled, std::nullopt);
      picture = scrolled;
    }
  }
}

// A new window size: the next update clears it and draws the picture whole, the rest of the
// window blank in the terminal's own colours.
TEST_F(ScreenWriterOn, ANewWindowIsClearedAndDrawnWhole) {
  load("xterm-256color");
  const Picture picture = textPicture(25, 80, colouredStyle());
  update(picture, Place(2, 2));
  struct Size {
    int rows, columns;
  };
  for (const Size size : {Size{30, 100}, Size{24, 80}, Size{25, 90}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    emulator_->resize(size.rows, size.columns);
    writer_->setWindow(size.rows, size.columns);
    const Picture fitted =
        textPicture(std::min(25, size.rows), 80, colouredStyle(), static_cast<char>('a' + size.rows));
    EXPECT_TRUE(writer_->clearsNext(fitted));
    update(fitted, Place(2, 2));
    expectShows(fitted, Place(2, 2));
  }
}

// The window too small: the notice on a window cleared in the terminal's own colours, then,
// once forgotten, the picture again.
TEST_F(ScreenWriterOn, ANoticeOnAClearedWindowThenThePictureAgain) {
  load("linux");
  const Picture picture = textPicture(25, 80, colouredStyle());
  update(picture, Place(4, 4));
  TerminalOutput out;
  writer_->placeCursor(std::nullopt, out);
  writer_->clearWindow(out);
  writer_->writePlainText(11, 20, "The window is too small", 23, false, out);
  writer_->forget();
  emulator_->feed(out.bytes());
  EXPECT_EQ(differences(*emulator_, Picture(), std::nullopt,
                        PlainLine{11, std::string(20, ' ') + "The window is too small"}),
            "");
  if (!capabilities_.civis.empty()) {
    EXPECT_FALSE(emulator_->cursorVisible());
  }
  update(picture, Place(4, 4));
  expectShows(picture, Place(4, 4));
}

// Plain text written over the picture's area: its cells are written again by the next update,
// whether the cursor stands on that row or not, and the key line beneath the picture is cleared
// to its end.
TEST_F(ScreenWriterOn, PlainTextOverThePictureIsWrittenOverNext) {
  for (const Place& cursor : {Place(7, 12), Place(3, 3)}) {
    SCOPED_TRACE("cursor on row " + std::to_string(cursor.first));
    load("xterm-256color", 26, 80);
    const Picture picture = textPicture(25, 80, colouredStyle());
    TerminalOutput out;
    writer_->clearFor(picture, out);
    writer_->writePlainText(25, 0, "a long key line that will be shortened", 38, true, out);
    emulator_->feed(out.bytes());
    update(picture, std::nullopt, Place(0, 0));
    out.clear();
    writer_->writePlainText(7, 10, "over it", 7, false, out);
    writer_->writePlainText(25, 0, "short", 5, true, out);
    emulator_->feed(out.bytes());
    update(picture, cursor);
    EXPECT_EQ(differences(*emulator_, picture, cursor, PlainLine{25, "short"}), "");
  }
}

// Strings padded by a wait (a second each, on a terminal without a pad character) are sent
// only where nothing cheaper does their work: a mark moving and the list scrolling never make
// the line wait, whether the padding is on cup or on erasing and moving lines.
class ScreenWriterPadded : public testing::TestWithParam<TerminalType> {};

TEST_P(ScreenWriterPadded, SendsAPaddedStringOnlyWhereNothingElseServes) {
  const TerminalType& padded = GetParam();
  LoadedDescription description(padded);
  ASSERT_TRUE(description.loaded());
  ScreenWriter writer(description.capabilities(), description.fill(), true);
  writer.setWindow(25, 80);
  Emulator emulator(25, 80);
  Picture picture = textPicture(25, 80, colouredStyle());
  const auto send = [&](const Picture& shown, std::optional<Place> cursor) {
    TerminalOutput out;
    if (writer.clearsNext(shown)) writer.clearFor(shown, out);
    writer.draw(shown, cursor, out);
    writer.placeCursor(cursor, out, cursor ? cursor : std::optional<Place>(Place(24, 0)));
    emulator.feed(out.bytes());
    return out;
  };
  EXPECT_EQ(send(picture, Place(3, 5)).waited(), TerminalOutput::Wait::zero())
      << "the first picture, drawn whole";
  TerminalOutput::Wait waited{0};
  for (int key = 0; key < 30; ++key) {
    // A mark moving down a row, then every third key the list scrolling up by one.
    const int row = 4 + key % 19;
    picture.at(row, 30) = ScreenCell{U'-', colouredStyle()};
    picture.at(row, 31) = ScreenCell{U'>', colouredStyle()};
    picture.at(row - 1, 30).glyph = picture.at(row - 1, 31).glyph = U' ';
    if (key % 3 == 2) {
      Picture scrolled = picture;
      for (int r = 4; r < 22; ++r) {
        for (int c = 0; c < 80; ++c) scrolled.at(r, c) = picture.at(r + 1, c);
      }
      picture = scrolled;
    }
    waited += send(picture, key % 2 == 0 ? std::optional<Place>(Place(row, 33)) : std::nullopt)
                  .waited();
    ASSERT_EQ(differences(emulator, picture, key % 2 == 0 ? std::optional<Place>(Place(row, 33))
                                                          : std::nullopt),
              "")
        << "key " << key;
  }
  EXPECT_EQ(waited, TerminalOutput::Wait::zero());
  // Where the cursor's place is unknown and cup the one way there, the line waits for it.
  if (description.capabilities().vpa.empty() && description.capabilities().home.empty()) {
    writer.forget();
    writer.setWindow(25, 80);
    TerminalOutput out;
    writer.placeCursor(Place(12, 40), out);
    EXPECT_EQ(out.waited(), std::chrono::seconds(1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, ScreenWriterPadded,
    testing::Values(
        // Without vpa, hpa and home, cup is the only motion that needs no known place.
        TerminalType{"xterm-256color", Colours::kSixteen, {"xon", "vpa", "hpa", "home"},
                     {"npc", "cup=\\E[%i%p1%d;%p2%dH$<1000>"}, "slow-cup"},
        TerminalType{"xterm-256color",
                     Colours::kSixteen,
                     {"xon"},
                     {"npc", "ech=\\E[%p1%dX$<1000>", "dl=\\E[%p1%dM$<1000>",
                      "il=\\E[%p1%dL$<1000>", "dl1=\\E[M$<1000>", "il1=\\E[L$<1000>"},
                     "slow-erase-and-lines"}),
    [](const auto& info) {
      std::string name = info.param.title();
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace

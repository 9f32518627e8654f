// The PC screen in the terminal's glyphs and styles, the notice and the key line, as bytes.
#include "services/terminal/presenter.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "services/dos/code_page_437.h"

namespace {

// PC colours 0 to 7 in the terminal's numbering (black, red, green, yellow, blue, magenta,
// cyan, white): the PC counts blue as 1 and red as 4, the terminal the other way round. The
// bright half (8 to 15) is the same colour with the intensity bit.
constexpr int8_t kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Colours { kNone, kEight, kSixteen };

// The PC attribute's style on a terminal with `colours` (backgrounds only `withBackground`).
TextStyle styleOf(uint8_t attribute, Colours colours, bool withBackground) {
  TextStyle style;
  const int foreground = attribute & 0x0F;
  const bool bright = (foreground & 0x08) != 0;
  const auto background = withBackground ? kTerminalColour[(attribute >> 4) & 0x07] : int8_t{-1};
  style.blink = (attribute & 0x80) != 0;
  switch (colours) {
    case Colours::kSixteen:
      style.foreground = static_cast<int8_t>(kTerminalColour[foreground & 7] + (bright ? 8 : 0));
      style.background = background;
      break;
    case Colours::kEight:
      style.foreground = kTerminalColour[foreground & 7];
      style.background = background;
      style.bold = bright;
      break;
    case Colours::kNone:
      style.bold = bright;
      break;
  }
  return style;
}

// How the terminal shows the PC's attributes: its colours, its backgrounds, and whether the
// emphasis stands in for bold (neither colours nor bold to tell the halves apart).
struct Palette {
  Colours colours = Colours::kNone;
  bool withBackground = false;
  bool emphasised = false;
};

Palette paletteOf(const TerminalDescription& description, const WriterCapabilities& capabilities,
                  bool coloursRefused) {
  Palette palette;
  const int colourCount = description.number("colors");
  if (!coloursRefused && !capabilities.setaf.empty()) {
    palette.colours = colourCount >= 16 ? Colours::kSixteen
                      : colourCount >= 8 ? Colours::kEight
                                         : Colours::kNone;
  }
  palette.withBackground = !capabilities.setab.empty();
  palette.emphasised = palette.colours == Colours::kNone && capabilities.bold.empty() &&
                       !capabilities.emphasis.empty();
  return palette;
}

// The writer's capabilities on `description`, bold as the emphasis where the palette says.
WriterCapabilities writerCapabilitiesOf(const TerminalDescription& description,
                                        bool coloursRefused) {
  WriterCapabilities capabilities = WriterCapabilities::of(description);
  capabilities.boldAsEmphasis = paletteOf(description, capabilities, coloursRefused).emphasised;
  return capabilities;
}

CapabilityFill fillOf(const TerminalDescription& description) {
  return [description](const std::string& capability, std::span<const int> parameters) {
    return description.fill(capability, parameters);
  };
}

}  // namespace

Presenter::Presenter(const TerminalDescription& description, bool unicode, bool coloursRefused,
                     long lineRate)
    : unicode_(unicode),
      writer_(writerCapabilitiesOf(description, coloursRefused), fillOf(description), unicode,
              lineRate / 10) {
  const Palette palette = paletteOf(description, writer_.capabilities(), coloursRefused);
  // Where neither colours nor bold tell the halves apart, emphasis does, in the list.
  const bool emphasised = writer_.capabilities().boldAsEmphasis;
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    const char32_t glyph = glyphOf(b);
    // A glyph the locale cannot show in one column would shift the rest of the row.
    const bool showable = unicode && ::wcwidth(static_cast<wchar_t>(glyph)) == 1;
    glyphs_[byte] =
        showable ? glyph : static_cast<char32_t>(static_cast<unsigned char>(asciiStandIn(b)));
    styles_[byte] = styleOf(b, palette.colours, palette.withBackground);
    listStyles_[byte] = styles_[byte];
    if (emphasised) {
      // Bold is drawn as the emphasis there: on the dim half in the list alone.
      styles_[byte].bold = false;
      listStyles_[byte].bold = (b & 0x08) == 0;
    }
  }
  listDiffers_ = emphasised;
  bell_ = description.bytes("bel");
  if (bell_.empty()) bell_ = description.bytes("flash");
}

void Presenter::setWindow(int rows, int columns) {
  windowRows_ = rows;
  windowColumns_ = columns;
  layout_ = windowLayout(rows, columns);
  writer_.setWindow(rows, columns);
  noticeShown_ = false;
  keyLineShown_.reset();
}

void Presenter::forget() {
  writer_.forget();
  noticeShown_ = false;
  keyLineShown_.reset();
}

void Presenter::present(const ScreenModel& screen, InputPhase phase, bool cursorHidden,
                        TerminalOutput& out) {
  if (!layout_.showsScreen) {
    showNotice(out);
    return;
  }
  const int rows = std::min(kScreenRows, windowRows_);
  const int columns = std::min(kScreenColumns, windowColumns_);
  if (picture_.rows != rows || picture_.columns != columns) picture_ = Picture(rows, columns);
  // Only the characters in the list take its styles: a blank there shows none.
  const bool inList = listDiffers_ && phase == InputPhase::kKeyPolling;
  for (int row = 0; row < rows; ++row) {
    const auto& cells = screen.cells(row + 1);
    ScreenCell* pictured = &picture_.at(row, 0);
    for (int column = 0; column < columns; ++column) {
      const char32_t glyph = glyphs_[cells[column].character];
      pictured[column] = ScreenCell{glyph, styles_[cells[column].attribute]};
    }
    if (!inList) continue;
    for (int column = 0; column < columns; ++column) {
      if (pictured[column].glyph != U' ') {
        pictured[column].style = listStyles_[cells[column].attribute];
      }
    }
  }
  // The hardware cursor's cell while the cursor shows; column 81 (the wrap still pending) shows
  // at column 80.
  const std::pair<int, int> place(std::clamp(screen.cursorRow(), 1, rows) - 1,
                                  std::clamp(screen.cursorColumn(), 1, columns) - 1);
  std::optional<std::pair<int, int>> cursor;
  if (screen.cursorVisible() && !cursorHidden) cursor = place;
  // The key line in the terminal's own colours comes before the picture, so that the update
  // ends in the picture's colours (the next echo at the prompt then needs none).
  if (writer_.clearsNext(picture_)) {
    keyLineShown_.reset();
    writer_.clearFor(picture_, out);
  }
  drawKeyLine(phase, out);
  writer_.draw(picture_, cursor, out);
  writer_.placeCursor(cursor, out, place);
}

// The notice, on a window cleared in the terminal's own colours.
void Presenter::showNotice(TerminalOutput& out) {
  if (noticeShown_) return;  // drawn for this size already: nothing to send
  writer_.placeCursor(std::nullopt, out);
  writer_.clearWindow(out);
  for (const NoticeLine& line :
       tooSmallNotice(windowRows_, windowColumns_, !writer_.wrapsAtOnce())) {
    if (line.row > windowRows_ || line.column > windowColumns_) continue;
    const size_t room = static_cast<size_t>(windowColumns_ - line.column + 1);
    const std::string text = line.text.substr(0, room);
    writer_.writePlainText(line.row - 1, line.column - 1, text, static_cast<int>(text.size()),
                           false, out);
  }
  writer_.forget();  // the picture is drawn whole once the window is large enough again
  noticeShown_ = true;
}

void Presenter::drawKeyLine(InputPhase phase, TerminalOutput& out) {
  if (layout_.keyLineRow == 0 || layout_.keyLineRow > windowRows_) return;
  if (keyLineShown_ == phase) return;
  std::u32string text = keyLine(phase, unicode_);
  text.resize(std::min(text.size(), static_cast<size_t>(windowColumns_)));
  std::string encoded;
  for (const char32_t character : text) appendUtf8(encoded, character);
  writer_.writePlainText(layout_.keyLineRow - 1, 0, encoded, static_cast<int>(text.size()),
                         true, out);
  keyLineShown_ = phase;
}

// The window around the PC screen: the size rule, the notice's words, the key line's texts.
#include "services/terminal/window_layout.h"

#include <algorithm>
#include <string_view>

namespace {

std::string sizeText(int columns, int rows) {
  return std::to_string(columns) + " x " + std::to_string(rows);
}

// Words of a paragraph: the blanks between them are where a line may break.
using Words = std::vector<std::string>;

Words wordsOf(std::string_view text) {
  Words words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// `words` in lines of at most `width` characters, one blank between two words.
std::vector<std::string> wrapped(Words words, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string& word : words) {
    if (word.size() > width) word.resize(width);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  for (std::string& each : lines) each.erase(each.find_last_not_of(' ') + 1);
  return lines;
}

}  // namespace

WindowLayout windowLayout(int rows, int columns) {
  WindowLayout layout;
  layout.showsScreen = rows >= kNeededRows && columns >= kNeededColumns;
  if (layout.showsScreen && rows >= kKeyLineRow) layout.keyLineRow = kKeyLineRow;
  return layout;
}

std::vector<NoticeLine> tooSmallNotice(int rows, int columns, bool lastColumnUsable) {
  if (rows < 1 || columns < 1) return {};
  // The notice's lines stay out of a last column that cannot be written.
  const int usable = lastColumnUsable ? columns : std::max(columns - 1, 1);
  const size_t width = static_cast<size_t>(usable);
  const auto linesOf = [&](const Words& words) { return wrapped(words, width); };
  // A size is one word: "80 x 24" never breaks. Wider than the window it drops its blanks
  // ("80x24") before it is cut.
  const auto sizeWord = [&](int sizeColumns, int sizeRows) {
    std::string text = sizeText(sizeColumns, sizeRows);
    if (text.size() > width) text = std::to_string(sizeColumns) + "x" + std::to_string(sizeRows);
    return text;
  };

  // Each line with its rank: where rows are few, the lowest rank gives way first, a whole
  // rank at once. The sizes say the most, and the size now the most of all: the advice goes,
  // then the title, then the label of the size needed and that of the size now (where a label
  // has a line of its own), then the size needed; the size now stays in every window.
  enum Rank { kAdvice, kTitle, kNeededLabel, kNowLabel, kNeededSize, kNowSize };
  struct Ranked {
    std::string text;
    Rank rank;
  };
  std::vector<Ranked> ranked;
  const auto add = [&](const std::vector<std::string>& lines, Rank rank) {
    for (const std::string& line : lines) ranked.push_back({line, rank});
  };
  // A label and its size: one line where both fit, else the label's line above the size's.
  const auto addSize = [&](std::string_view label, std::string size, Rank labelRank,
                           Rank sizeRank) {
    const std::vector<std::string> lines = linesOf({std::string(label), std::move(size)});
    if (lines.size() == 1) {
      add(lines, sizeRank);
    } else {
      add({lines.front()}, labelRank);
      add({lines.back()}, sizeRank);
    }
  };
  add(linesOf(wordsOf("The window is too small.")), kTitle);
  addSize("Needed:", sizeWord(kNeededColumns, kNeededRows), kNeededLabel, kNeededSize);
  addSize("Now:   ", sizeWord(columns, rows), kNowLabel, kNowSize);
  add(linesOf(wordsOf("Make it larger to go on; keys typed until then are ignored.")), kAdvice);

  const size_t room = static_cast<size_t>(rows);
  for (int least = kAdvice; ranked.size() > room && least < kNowSize; ++least) {
    std::erase_if(ranked, [&](const Ranked& line) { return line.rank == least; });
  }
  std::vector<std::string> lines;
  for (Ranked& line : ranked) lines.push_back(std::move(line.text));

  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  const int top = (rows - static_cast<int>(lines.size())) / 2 + 1;
  const int left = (usable - static_cast<int>(widest)) / 2 + 1;
  std::vector<NoticeLine> notice;
  for (size_t i = 0; i < lines.size(); ++i) {
    notice.push_back({top + static_cast<int>(i), left, std::move(lines[i])});
  }
  return notice;
}

std::u32string keyLine(InputPhase phase, bool unicode) {
  const std::u32string apart = unicode ? U" \u00B7 " : U" | ";
  switch (phase) {
    case InputPhase::kNone:
      break;
    case InputPhase::kLineInput:
      return U"Enter: list the .pln files of this directory" + apart + U"Ctrl-C: stop";
    case InputPhase::kKeyPolling:
      return U"Up/Down move" + apart + U"+ mark" + apart + U"- unmark" + apart +
             U"ESC rename the marked files and quit";
    case InputPhase::kAnyKey:
      return U"Any key: return to system";
  }
  return {};
}

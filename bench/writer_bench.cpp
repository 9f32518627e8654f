// The writer's CPU per key, in-process: the presenter turning the selection screen's model into
// bytes, one update per key, for 200 Downs back to back that each scroll the list by one row,
// the "->" mark on the window's bottom row; on xterm-256color, in an 80 x 25 window and in the
// largest window the program draws in (32,768 x 32,768: the picture stays 80 x 25 at its top
// left, with the key line below it). Nothing is written to a terminal: the figure is the CPU
// the bytes cost, and how many there are.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "bench/figure_table.h"
#include "bench/plane_names.h"
#include "selection/list_window.h"
#include "services/console/screen_model.h"
#include "services/terminal/presenter.h"
#include "services/terminal/terminfo.h"

namespace {

constexpr int kScrollingDowns = 200;
constexpr int kRuns = 200;     // each of kScrollingDowns keys from the list just shown
constexpr int kNameWidth = 8;  // a name as the listing gives it: its first 8 characters

// The selection screen's colours and title rows (selection/selection_screen.cpp).
constexpr int kYellow = 14;
constexpr int kLightGreen = 10;
constexpr int kLightRed = 12;
const std::string kTitleRow = std::string(25, ' ') + "Thandoravelisquarnex";
const std::string kCreditRow = std::string(30, ' ') + "Quorbelind";
const std::string kHelpRow =
    std::string(16, ' ') + "Use " + char(18) + " to scroll - '+/-' to mark/unmark";
const std::string kRuleRow = std::string(75, '-');

// The list window from entry `top` on, as drawList draws it (nothing marked).
void drawList(ScreenModel& screen, const std::vector<std::string>& names, int top) {
  for (int entry = top; entry < top + kListRows; ++entry) {
    screen.moveCursor(entry - top + kFirstListRow, kNameColumn);
    screen.setForeground(kYellow);
    screen.printLine(names[static_cast<size_t>(entry)]);
  }
}

// The models the program presents: the list shown with the mark on the window's bottom row,
// then after each Down that scrolls it. The program lists at most 101 entries, 82 Downs of
// scrolling; the list here repeats the benchmarks' 100 names, so that every one of the Downs
// scrolls (the window's 19 rows never hold the same name twice).
std::vector<ScreenModel> scrollingScreens() {
  std::vector<std::string> listed(kPlaneNames.begin(), kPlaneNames.end());
  std::sort(listed.begin(), listed.end());  // the listing's order
  std::vector<std::string> names;
  for (int entry = 0; entry < kListRows + kScrollingDowns; ++entry) {
    std::string name = listed[static_cast<size_t>(entry) % listed.size()];
    name.resize(kNameWidth, ' ');
    names.push_back(name);
  }
  ScreenModel screen;
  screen.clearScreen();
  screen.setForeground(kYellow);
  screen.printLine(kTitleRow);
  screen.setForeground(kLightGreen);
  screen.printLine(kCreditRow);
  screen.setForeground(kLightRed);
  screen.printLine(kHelpRow);
  screen.setForeground(kLightRed);
  screen.printLine(kRuleRow);
  drawList(screen, names, 0);
  std::vector<ScreenModel> screens;
  // The key loop's pass: the mark written in the colour drawList left, then the key polled.
  const auto markAndPoll = [&] {
    screen.moveCursor(kLastListRow, kMarkColumn);
    screen.printText("->");
    screens.push_back(screen);
  };
  markAndPoll();
  for (int top = 1; top <= kScrollingDowns; ++top) {
    screen.moveCursor(kLastListRow, kMarkColumn);
    screen.printText("  ");
    drawList(screen, names, top);
    markAndPoll();
  }
  return screens;
}

double threadCpuNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void ScreenWriterPerScrollingDown(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int columns = static_cast<int>(state.range(1));
  const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C.UTF-8");  // as the benchmarks run the program: its glyphs in UTF-8
  const std::optional<TerminalDescription> description =
      TerminalDescription::load("xterm-256color");
  if (!description) {
    state.SkipWithError("no xterm-256color description");
    return;
  }
  const std::vector<ScreenModel> screens = scrollingScreens();
  std::vector<double> microseconds, bytes;
  for (auto _ : state) {
    state.PauseTiming();
    Presenter presenter(*description, true, false);
    presenter.setWindow(rows, columns);
    {
      TerminalOutput first;  // the list as it first comes up, drawn whole
      presenter.present(screens.front(), InputPhase::kKeyPolling, false, first);
    }
    size_t sent = 0;
    state.ResumeTiming();
    const double start = threadCpuNanoseconds();
    for (size_t key = 1; key < screens.size(); ++key) {
      TerminalOutput out;  // a new update's bytes, as the terminal assembles each
      presenter.present(screens[key], InputPhase::kKeyPolling, false, out);
      sent += out.size();
      benchmark::DoNotOptimize(out.bytes().data());
    }
    const double cpu = threadCpuNanoseconds() - start;
    microseconds.push_back(cpu / 1e3 / kScrollingDowns);
    bytes.push_back(static_cast<double>(sent) / kScrollingDowns);
  }
  std::setlocale(LC_ALL, localeBefore.c_str());
  const Summary cpu = summarise(microseconds);
  state.counters["us_per_key"] = cpu.median;
  state.counters["bytes_per_key"] = summarise(bytes).median;
  const std::string window = std::to_string(columns) + " x " + std::to_string(rows);
  recordWriterCost(window, WriterColumn::kCpuPerKey, {cpu, std::nullopt});
  recordWriterCost(window, WriterColumn::kBytesPerKey, {summarise(bytes), std::nullopt});
}

BENCHMARK(ScreenWriterPerScrollingDown)
    ->Args({25, 80})
    ->Args({32768, 32768})
    ->Iterations(kRuns)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

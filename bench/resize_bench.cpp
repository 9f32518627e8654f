// The terminal is resized under the list (100 x 30, 60 x 20, back to 80 x 25), and
// each time the figure is how long until the last of the program's answer has arrived (a
// program may answer in steps: output that follows within kQuiet still counts). For this
// program the screen must then be right: on a window under 80 x 24 its notice, otherwise the
// 80 x 25 list at the top left and nothing beside or below it but the key line on row 26. A
// program that sends nothing within a second never answers.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/figure_table.h"
#include "bench/subjects.h"

namespace {

using namespace std::chrono_literals;

struct Size {
  int rows;
  int columns;
};
constexpr Size kSizes[] = {{30, 100}, {20, 60}, {25, 80}};
constexpr int kOwnRounds = 2;
constexpr int kPeerRounds = 1;
// Longer than the half second that one peer waits before it draws again.
constexpr auto kQuiet = 700ms;

// True when the screen shows `list` (80 x 25) at its top left, cut to the terminal's size,
// and blanks wherever the terminal is larger, but for the key line on row 26; or, on a window
// too small for the list, the notice that says so.
bool showsList(const PtySession& session, const Snapshot& list) {
  if (session.rows() < 24 || session.columns() < 80) return session.screenContains("Now:");
  const ScreenCell blank = ScreenCell{" ", -1, -1, false, false};
  for (int row = 1; row <= session.rows(); ++row) {
    if (row == 26) continue;  // the keys of the list
    for (int column = 1; column <= session.columns(); ++column) {
      const ScreenCell shown = session.cell(row, column);
      if (row <= list.rows && column <= list.columns) {
        const size_t at = static_cast<size_t>((row - 1) * list.columns + column - 1);
        if (!sameCell(shown, list.cells[at])) return false;
      } else if (shown.text != blank.text) {
        return false;
      }
    }
  }
  return true;
}

void ResizeUnderTheList(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    for (const Subject& subject : subjects(fixture)) {
      const bool own = subject.name == kOwnProgram;
      std::vector<double> milliseconds;
      std::optional<std::string> failure;
      try {
        std::unique_ptr<PtySession> session = openList(subject);
        const Snapshot list = snapshotOf(*session);
        for (int round = 0; round < (own ? kOwnRounds : kPeerRounds) && !failure; ++round) {
          for (const Size& size : kSizes) {
            const auto start = Clock::now();
            session->resize(size.rows, size.columns);
            const std::optional<Clock::time_point> answered = lastOutputTime(*session, kQuiet, 1s);
            if (!answered) {
              failure = "never";
              break;
            }
            if (own && !showsList(*session, list)) {
              failure = "wrong screen";
              recordNote("resize: after resizing to " + std::to_string(size.columns) + "x" +
                         std::to_string(size.rows) + ":\n" + session->screenText());
              break;
            }
            milliseconds.push_back(millisecondsBetween(start, *answered));
          }
        }
      } catch (const std::exception& error) {
        recordNote("resize on " + subject.name + ": " + error.what());
        continue;
      }
      recordFigure(Figure::kResize, subject.name, {summarise(std::move(milliseconds)), failure});
    }
  }
}

BENCHMARK(ResizeUnderTheList)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

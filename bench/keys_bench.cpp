// What one key costs once the list is on the screen: how long a Down takes to show (figure 4),
// and how many bytes reach the terminal for a Down that moves the mark (5) and for one that
// scrolls the window (6). Each subject gets the same keys in one session of its own.
#include <benchmark/benchmark.h>

#include <utility>

#include "bench/figure_table.h"
#include "bench/subjects.h"

namespace {

using namespace std::chrono_literals;

constexpr int kLatencyPresses = 200;
constexpr int kMovingDowns = 10;
constexpr int kScrollingDowns = 11;  // this program's 30 entries allow 11 below its window
constexpr auto kQuiet = 40ms;

struct Position {
  int row;
  int column;
};

// The cells in which two screens of the same size differ.
std::vector<Position> differences(const Snapshot& a, const Snapshot& b) {
  std::vector<Position> where;
  for (int row = 1; row <= a.rows; ++row) {
    for (int column = 1; column <= a.columns; ++column) {
      const size_t at = static_cast<size_t>((row - 1) * a.columns + column - 1);
      if (!sameCell(a.cells[at], b.cells[at])) where.push_back({row, column});
    }
  }
  return where;
}

bool shows(const PtySession& session, const Snapshot& expected, const std::vector<Position>& where) {
  for (const Position& p : where) {
    const size_t at = static_cast<size_t>((p.row - 1) * expected.columns + p.column - 1);
    if (!sameCell(session.cell(p.row, p.column), expected.cells[at])) return false;
  }
  return true;
}

// Sends `key` and waits until the output it caused has stopped; the bytes it brought, or
// nothing when it brought none.
std::optional<double> bytesFor(PtySession& session, VTermKey key) {
  const size_t before = session.bytesReceived();
  session.sendKey(key);
  if (!lastOutputTime(session, kQuiet, 1s)) return std::nullopt;
  return static_cast<double>(session.bytesReceived() - before);
}

// Figure 4: Down and Up in turn between the first two entries; each Down is timed from the
// moment its bytes are written until every cell it changes shows its new look.
Measured keyLatency(PtySession& session) {
  // One round first: the mark erased with blanks in its own colour leaves cells that look
  // the same as before but are not, and the screens of the round after must repeat exactly.
  session.sendKey(VTERM_KEY_DOWN);
  lastOutputTime(session, kQuiet, 1s);
  session.sendKey(VTERM_KEY_UP);
  lastOutputTime(session, kQuiet, 1s);
  const Snapshot top = snapshotOf(session);
  session.sendKey(VTERM_KEY_DOWN);
  lastOutputTime(session, kQuiet, 1s);
  const Snapshot moved = snapshotOf(session);
  session.sendKey(VTERM_KEY_UP);
  lastOutputTime(session, kQuiet, 1s);
  const std::vector<Position> changed = differences(top, moved);
  if (changed.empty() || !shows(session, top, changed)) return {{}, "no change seen"};

  std::vector<double> milliseconds;
  for (int press = 0; press < kLatencyPresses; ++press) {
    const auto start = Clock::now();
    session.sendKey(VTERM_KEY_DOWN);
    if (!session.waitFor([&] { return shows(session, moved, changed); }, 2s)) {
      return {{}, "change never shown"};
    }
    milliseconds.push_back(millisecondsBetween(start, Clock::now()));
    session.sendKey(VTERM_KEY_UP);
    if (!session.waitFor([&] { return shows(session, top, changed); }, 2s)) {
      return {{}, "change never shown"};
    }
  }
  lastOutputTime(session, kQuiet, 1s);
  return {summarise(std::move(milliseconds)), std::nullopt};
}

// Figures 5 and 6: Down from the first entry; the first presses move the mark inside the
// window, those past its bottom row scroll it by one row each.
std::pair<Measured, Measured> bytesPerDown(PtySession& session, const Subject& subject) {
  std::vector<double> moving, scrolling;
  for (int press = 1; press <= subject.downsToBottomRow + kScrollingDowns; ++press) {
    const std::optional<double> bytes = bytesFor(session, VTERM_KEY_DOWN);
    if (!bytes) return {{{}, "no change seen"}, {{}, "no change seen"}};
    if (press <= kMovingDowns) moving.push_back(*bytes);
    if (press > subject.downsToBottomRow) scrolling.push_back(*bytes);
  }
  return {{summarise(std::move(moving)), std::nullopt},
          {summarise(std::move(scrolling)), std::nullopt}};
}

void KeysOnTheList(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    for (const Subject& subject : subjects(fixture)) {
      try {
        std::unique_ptr<PtySession> session = openList(subject);
        recordFigure(4, subject.name, keyLatency(*session));
        const auto [moving, scrolling] = bytesPerDown(*session, subject);
        recordFigure(5, subject.name, moving);
        recordFigure(6, subject.name, scrolling);
      } catch (const std::exception& error) {
        recordNote("figures 4-6 on " + subject.name + ": " + error.what());
      }
    }
  }
}

BENCHMARK(KeysOnTheList)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// What one key costs once the list is on the screen: how long a Down takes to show, with the
// keys sent back to back (each as soon as the one before it is shown) and with the keys 20 ms
// apart, and how many bytes reach the terminal for a Down that moves the mark and for one that
// scrolls the window. Each subject gets the same keys in one session of its own.
#include <benchmark/benchmark.h>

#include <thread>
#include <utility>

#include "bench/figure_table.h"
#include "bench/subjects.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBackToBackPresses = 200;
constexpr int kSpacedPresses = 100;
constexpr auto kSpacing = 20ms;
constexpr int kMovingDowns = 10;
constexpr auto kQuiet = 40ms;

// Down and Up in turn between the first two entries; each Down is timed from the moment its
// bytes are written until every cell it changes shows its new look. Each key is sent `spacing`
// after the one before it, or as soon as that one is shown when it took longer.
Measured keyLatency(PtySession& session, int presses, std::chrono::milliseconds spacing) {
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
  for (int press = 0; press < presses; ++press) {
    const auto start = Clock::now();
    session.sendKey(VTERM_KEY_DOWN);
    if (!session.waitFor([&] { return shows(session, moved, changed); }, 2s)) {
      return {{}, "change never shown"};
    }
    milliseconds.push_back(millisecondsBetween(start, Clock::now()));
    std::this_thread::sleep_until(start + spacing);
    const auto up = Clock::now();
    session.sendKey(VTERM_KEY_UP);
    if (!session.waitFor([&] { return shows(session, top, changed); }, 2s)) {
      return {{}, "change never shown"};
    }
    std::this_thread::sleep_until(up + spacing);
  }
  lastOutputTime(session, kQuiet, 1s);
  return {summarise(std::move(milliseconds)), std::nullopt};
}

// Bytes per Down from the first entry to the last; the first presses move the mark inside the
// window, those past its bottom row scroll it by one row each.
std::pair<Measured, Measured> bytesPerDown(PtySession& session, const Subject& subject) {
  std::vector<double> moving, scrolling;
  const int downsToLastEntry = kEntries - 1;
  for (int press = 1; press <= downsToLastEntry; ++press) {
    const std::optional<double> bytes = bytesFor(session, VTERM_KEY_DOWN, kQuiet);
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
        recordFigure(Figure::kLatencyBackToBack, subject.name,
                     keyLatency(*session, kBackToBackPresses, 0ms));
        recordFigure(Figure::kLatencySpaced, subject.name,
                     keyLatency(*session, kSpacedPresses, kSpacing));
        const auto [moving, scrolling] = bytesPerDown(*session, subject);
        recordFigure(Figure::kBytesDownMoves, subject.name, moving);
        recordFigure(Figure::kBytesDownScrolls, subject.name, scrolling);
      } catch (const std::exception& error) {
        recordNote("key figures on " + subject.name + ": " + error.what());
      }
    }
  }
}

BENCHMARK(KeysOnTheList)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

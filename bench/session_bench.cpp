// The ends of a session, over many sessions: how long from exec until the first screen is
// complete (figure 8, this program's first screen being the prompt), how many bytes the
// first full selection screen costs (7), and how long from ESC in the list until the process
// has ended (9).
#include <benchmark/benchmark.h>

#include "bench/figure_table.h"
#include "bench/subjects.h"
#include "selection/list_window.h"

namespace {

using namespace std::chrono_literals;

constexpr int kOwnSessions = 15;
constexpr int kPeerSessions = 5;  // the peers take up to a second to leave on ESC
constexpr auto kQuiet = 100ms;

constexpr char kPrompt[] = "Enter path for airplane files (d:<path>) -> ";

struct SessionFigures {
  std::vector<double> startMilliseconds, firstScreenBytes, exitMilliseconds;
  std::optional<std::string> failure;
};

// One session: started, brought to its list, left with ESC.
void runSession(const Subject& subject, SessionFigures& figures) {
  const auto start = Clock::now();
  PtySession session(subject.program);
  const std::optional<Clock::time_point> shown = lastOutputTime(session, kQuiet, 5s);
  if (!shown) throw std::runtime_error("nothing shown after exec");
  const bool own = subject.name == kOwnProgram;
  if (own && !session.screenContains(kPrompt)) {
    throw std::runtime_error("no prompt:\n" + session.screenText());
  }
  figures.startMilliseconds.push_back(millisecondsBetween(start, *shown));

  if (own) {
    // The typed answer's echo is the prompt's; the selection screen's bytes start at Enter.
    session.send(subject.answer.substr(0, subject.answer.size() - 1));
    lastOutputTime(session, kQuiet, 2s);
    const size_t before = session.bytesReceived();
    session.send("\r");
    lastOutputTime(session, kQuiet, 5s);
    if (session.columnOf(kFirstListRow, "->") != kMarkColumn) {
      throw std::runtime_error("no list:\n" + session.screenText());
    }
    figures.firstScreenBytes.push_back(static_cast<double>(session.bytesReceived() - before));
  } else {
    // A peer's first screen is its list: every byte from exec on.
    figures.firstScreenBytes.push_back(static_cast<double>(session.bytesReceived()));
  }

  session.sendKey(VTERM_KEY_ESCAPE);
  const std::optional<double> exit = millisecondsUntilExit(session, 3s);
  if (!exit) throw std::runtime_error("still running 3 s after ESC");
  figures.exitMilliseconds.push_back(*exit);
}

void StartListLeave(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    for (const Subject& subject : subjects(fixture)) {
      SessionFigures figures;
      const int sessions = subject.name == kOwnProgram ? kOwnSessions : kPeerSessions;
      try {
        for (int run = 0; run < sessions; ++run) runSession(subject, figures);
      } catch (const std::exception& error) {
        recordNote("figures 7-9 on " + subject.name + ": " + error.what());
        continue;
      }
      recordFigure(7, subject.name, {summarise(figures.firstScreenBytes), std::nullopt});
      recordFigure(8, subject.name, {summarise(figures.startMilliseconds), std::nullopt});
      recordFigure(9, subject.name, {summarise(figures.exitMilliseconds), std::nullopt});
    }
  }
}

BENCHMARK(StartListLeave)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

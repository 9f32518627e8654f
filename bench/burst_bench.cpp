// 50 Downs sent in a burst to a program whose output goes over a 9600-baud line: a relay
// (bench/relay) stands between the program's terminal and the emulator and passes the output
// on at 960 bytes a second, leaving what the line has not yet taken in the program's terminal.
// The figure is the time from the burst until the screen shows its final state for good; the
// final state is first taken from a session of the same program whose line was not slowed. The
// bytes that crossed the line for the burst are counted too. Every program's slow session runs
// at the same time as the others', round after round.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <map>
#include <thread>

#include "bench/figure_table.h"
#include "bench/subjects.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 3;
constexpr int kDowns = 50;
constexpr int kLineBytesPerSecond = 960;  // 9600 baud, ten bits a byte
// Longer than any pause of a line that still has bytes to send.
constexpr auto kDrained = 1500ms;
constexpr auto kTimeout = 60s;

void sendBurst(PtySession& session) {
  for (int down = 0; down < kDowns; ++down) session.sendKey(VTERM_KEY_DOWN);
}

// The screen after the burst, on a line at full speed.
Snapshot finalScreen(const Subject& subject) {
  std::unique_ptr<PtySession> session = openList(subject);
  sendBurst(*session);
  if (!lastOutputTime(*session, 300ms, 5s)) throw std::runtime_error("the burst changed nothing");
  return snapshotOf(*session);
}

struct SlowSession {
  const Subject* subject;
  Snapshot expected;
  std::unique_ptr<PtySession> session;
  Clock::time_point burstSent;
  size_t bytesBefore = 0;
  Clock::time_point lastOutput;
  std::optional<Clock::time_point> shownSince;  // the final screen shown from then on
  bool done = false;
};

void BurstOverASlowLine(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    SlowLineSubjects prepared = slowLineSubjects(fixture, kLineBytesPerSecond, finalScreen);
    const std::vector<Subject>& slow = prepared.subjects;
    std::map<std::string, Snapshot>& expected = prepared.expected;
    std::map<std::string, std::string>& failed = prepared.failed;
    std::map<std::string, std::vector<double>> seconds, bytes;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<SlowSession> running;
      for (const Subject& subject : slow) {
        if (failed.count(subject.name)) continue;
        try {
          running.push_back({&subject, expected[subject.name], openList(subject), {}, 0, {}, {},
                             false});
          running.back().session->kill(SIGUSR1);  // the line slows down from here on
        } catch (const std::exception& error) {
          failed[subject.name] = error.what();
        }
      }
      std::this_thread::sleep_for(50ms);
      for (SlowSession& s : running) {
        s.session->pump();
        s.bytesBefore = s.session->bytesReceived();
        s.burstSent = Clock::now();
        s.lastOutput = s.burstSent;
        sendBurst(*s.session);
      }
      const auto deadline = Clock::now() + kTimeout;
      for (size_t left = running.size(); left > 0 && Clock::now() < deadline;) {
        for (SlowSession& s : running) {
          if (s.done) continue;
          const size_t before = s.session->bytesReceived();
          s.session->pump(1ms);
          const auto now = Clock::now();
          if (s.session->bytesReceived() != before) {
            s.lastOutput = now;
            if (!showsSnapshot(*s.session, s.expected)) {
              s.shownSince.reset();
            } else if (!s.shownSince) {
              s.shownSince = now;
            }
          } else if (now - s.lastOutput > kDrained) {
            s.done = true;
            --left;
          }
        }
      }
      for (SlowSession& s : running) {
        const std::string& name = s.subject->name;
        if (!s.done || !s.shownSince) {
          failed[name] = s.done ? "the final screen never shown:\n" + s.session->screenText()
                                : "still writing after a minute";
          continue;
        }
        seconds[name].push_back(millisecondsBetween(s.burstSent, *s.shownSince) / 1e3);
        bytes[name].push_back(static_cast<double>(s.session->bytesReceived() - s.bytesBefore));
      }
    }
    for (const Subject& subject : slow) {
      if (failed.count(subject.name)) {
        recordNote("the burst on " + subject.name + ": " + failed[subject.name]);
        recordFigure(Figure::kBurstAt9600, subject.name, {{}, "failed (see the notes)"});
        continue;
      }
      recordFigure(Figure::kBurstAt9600, subject.name,
                   {summarise(seconds[subject.name]), std::nullopt});
      recordFigure(Figure::kBurstBytes, subject.name,
                   {summarise(bytes[subject.name]), std::nullopt});
    }
  }
}

BENCHMARK(BurstOverASlowLine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

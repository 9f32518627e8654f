// 50 Downs over a 9600-baud line, as in the burst (bench/burst_bench.cpp), but with the keys
// arriving at the line's own rate instead of all at once: the relay (bench/relay) passes the
// output on at 960 bytes a second and leaves what the line has not taken yet in the program's
// terminal. The figure is the time from the first key until the last byte of the program's
// answer has crossed the line, with the screen then showing its final state; the final state
// is first taken from a session of the same program, given the same keys at the same pace, whose
// line was not slowed. The bytes that crossed the line for the keys are counted too. Every
// program's slow session runs at the same time as the others', round after round, and gets its
// keys on the same schedule.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <thread>

#include "bench/figure_table.h"
#include "bench/subjects.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 5;
constexpr int kDowns = 50;
constexpr int kLineBytesPerSecond = 960;  // 9600 baud, ten bits a byte
// One key's worth of line time: a Down is three bytes (ESC O B with the keypad in application
// mode, ESC [ B without), and a 9600-baud line carries a byte in ten bits, so it brings one Down
// every 3 x 10 / 9600 s = 3.125 ms. Keys come no faster over such a line: typed ahead at the far
// end, pasted, or sent by a key held down there, they arrive one after another at this pace.
constexpr auto kKeyInterval = std::chrono::microseconds(3 * 10 * 1'000'000 / 9600);
// Longer than any pause of a line that still has bytes to send.
constexpr auto kDrained = 1500ms;
constexpr auto kTimeout = 60s;
// How long the schedule's loop sleeps at most between two looks at the sessions.
constexpr auto kLookEvery = 500us;

// A session given kDowns Downs on the schedule that starts at `firstKey`.
struct PacedSession {
  const Subject* subject = nullptr;
  std::unique_ptr<PtySession> session;
  int sent = 0;  // Downs sent so far
  size_t bytesBefore = 0;
  Clock::time_point lastOutput;
  bool drained = false;  // no output for kDrained since the last key
};

// Sends every Down that is due at `now`; true while some are still to come.
bool sendDueKeys(PacedSession& s, Clock::time_point firstKey, Clock::time_point now) {
  while (s.sent < kDowns && firstKey + s.sent * kKeyInterval <= now) {
    s.session->sendKey(VTERM_KEY_DOWN);
    ++s.sent;
  }
  return s.sent < kDowns;
}

// Gives every session its Downs on one schedule, from `firstKey` on, reading their output
// meanwhile, until each has sent nothing for kDrained after its last key (or `deadline`).
void runSchedule(std::vector<PacedSession>& sessions, Clock::time_point firstKey,
                 Clock::time_point deadline) {
  for (PacedSession& s : sessions) s.lastOutput = firstKey;
  for (size_t left = sessions.size(); left > 0 && Clock::now() < deadline;) {
    Clock::time_point wake = Clock::now() + kLookEvery;
    for (PacedSession& s : sessions) {
      if (s.drained) continue;
      const bool keysToCome = sendDueKeys(s, firstKey, Clock::now());
      const size_t before = s.session->bytesReceived();
      s.session->pump();
      const auto now = Clock::now();
      if (s.session->bytesReceived() != before) {
        s.lastOutput = now;
      } else if (!keysToCome && now - s.lastOutput > kDrained) {
        s.drained = true;
        --left;
      }
      if (keysToCome) wake = std::min(wake, firstKey + s.sent * kKeyInterval);
    }
    std::this_thread::sleep_until(wake);
  }
}

// The screen after the paced Downs, on a line at full speed.
Snapshot finalScreen(const Subject& subject) {
  std::vector<PacedSession> sessions(1);
  sessions[0].subject = &subject;
  sessions[0].session = openList(subject);
  runSchedule(sessions, Clock::now(), Clock::now() + kTimeout);
  if (sessions[0].session->bytesReceived() == 0 || !sessions[0].drained) {
    throw std::runtime_error("the Downs did not end in a screen that stays");
  }
  return snapshotOf(*sessions[0].session);
}

void PacedKeysOverASlowLine(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    SlowLineSubjects prepared = slowLineSubjects(fixture, kLineBytesPerSecond, finalScreen);
    const std::vector<Subject>& slow = prepared.subjects;
    std::map<std::string, Snapshot>& expected = prepared.expected;
    std::map<std::string, std::string>& failed = prepared.failed;
    std::map<std::string, std::vector<double>> seconds, bytes;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<PacedSession> running;
      for (const Subject& subject : slow) {
        if (failed.count(subject.name)) continue;
        try {
          PacedSession s;
          s.subject = &subject;
          s.session = openList(subject);
          s.session->kill(SIGUSR1);  // the line slows down from here on
          running.push_back(std::move(s));
        } catch (const std::exception& error) {
          failed[subject.name] = error.what();
        }
      }
      std::this_thread::sleep_for(50ms);
      for (PacedSession& s : running) {
        s.session->pump();
        s.bytesBefore = s.session->bytesReceived();
      }
      const Clock::time_point firstKey = Clock::now();
      runSchedule(running, firstKey, firstKey + kTimeout);
      for (PacedSession& s : running) {
        const std::string& name = s.subject->name;
        if (!s.drained) {
          failed[name] = "still writing after a minute";
        } else if (!showsSnapshot(*s.session, expected[name])) {
          failed[name] = "the final screen not shown at the end:\n" + s.session->screenText();
        } else {
          // The screen changes only as bytes arrive: the last one brought the final state.
          seconds[name].push_back(millisecondsBetween(firstKey, s.lastOutput) / 1e3);
          bytes[name].push_back(static_cast<double>(s.session->bytesReceived() - s.bytesBefore));
        }
      }
    }
    for (const Subject& subject : slow) {
      if (failed.count(subject.name)) {
        recordNote("the paced Downs on " + subject.name + ": " + failed[subject.name]);
        recordFigure(Figure::kPacedAt9600, subject.name, {{}, "failed (see the notes)"});
        continue;
      }
      recordFigure(Figure::kPacedAt9600, subject.name,
                   {summarise(seconds[subject.name]), std::nullopt});
      recordFigure(Figure::kPacedBytes, subject.name,
                   {summarise(bytes[subject.name]), std::nullopt});
    }
  }
}

BENCHMARK(PacedKeysOverASlowLine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

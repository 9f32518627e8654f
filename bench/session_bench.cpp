// Whole sessions, round after round, every program in turn in each round so that the machine's
// drift touches them alike. A session starts at exec: the time and the bytes until the list is
// complete, and the peak resident memory with the list shown (this program's prompt is answered
// as soon as it shows); then one mark on the first row and one on the bottom row, each taken
// away again; then 20 marks, and ESC until the process has ended (this program renames the 20
// files, which are given their old names back before the next session). A peer's ESC cancels
// its checklist; its Enter (OK) after 20 marks, which ends it with the selection, is timed in a
// session of its own. This program's typed characters at the prompt are counted in a session of
// their own, in every round as well, and so is the floor's start (bench/floor).
#include <benchmark/benchmark.h>

#include <map>

#include "bench/figure_table.h"
#include "bench/subjects.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 7;
constexpr int kMarks = 20;
constexpr char kTyped[] = "PLANES";

using Samples = std::map<Figure, std::vector<double>>;

double required(const std::optional<double>& bytes, const char* what) {
  if (!bytes) throw std::runtime_error(std::string("no change seen after ") + what);
  return *bytes;
}

// From exec until the list is complete.
std::unique_ptr<PtySession> startUntilList(const Subject& subject, Samples& samples) {
  const auto start = Clock::now();
  auto session = std::make_unique<PtySession>(subject.program);
  if (subject.own()) {
    if (!session->waitForText(kPrompt)) {
      throw std::runtime_error("no prompt:\n" + session->screenText());
    }
    session->send(subject.answer);
  }
  const Clock::time_point listed = waitForList(*session, subject);
  samples[Figure::kStartUntilList].push_back(millisecondsBetween(start, listed));
  samples[Figure::kBytesUntilList].push_back(static_cast<double>(session->bytesReceived()));
  const std::optional<double> peak = peakMebibytes(session->pid());
  if (!peak) throw std::runtime_error("no VmHWM in /proc");
  samples[Figure::kPeakMemory].push_back(*peak);
  return session;
}

// One mark on the first row, one on the bottom row; each taken away again. The cursor is left
// on the bottom row.
void markFirstAndBottomRow(PtySession& session, const Subject& subject, Samples& samples) {
  samples[Figure::kBytesMarkFirstRow].push_back(
      required(bytesFor(session, subject.markKey), "a mark"));
  required(bytesFor(session, subject.unmarkKey), "an unmark");
  for (int down = 0; down < subject.downsToBottomRow; ++down) session.sendKey(VTERM_KEY_DOWN);
  if (!lastOutputTime(session, 40ms, 1s)) throw std::runtime_error("no change seen after Down");
  samples[Figure::kBytesMarkBottomRow].push_back(
      required(bytesFor(session, subject.markKey), "a mark on the bottom row"));
  required(bytesFor(session, subject.unmarkKey), "an unmark");
}

// Marks 20 entries from the cursor on (mark, Down, mark, Down ...), the keys back to back.
void markTwenty(PtySession& session, const Subject& subject) {
  for (int mark = 0; mark < kMarks; ++mark) {
    session.send(subject.markKey);
    session.sendKey(VTERM_KEY_DOWN);
  }
  if (!lastOutputTime(session, 100ms, 1s)) throw std::runtime_error("no change seen after marks");
}

double leave(PtySession& session, VTermKey key, const Subject& subject, int expectedCode) {
  session.sendKey(key);
  const std::optional<double> exit = millisecondsUntilExit(session, 5s);
  if (!exit) throw std::runtime_error("still running 5 s after its last key");
  const std::optional<ExitStatus> status = session.waitExit(1s);
  if (!status || status->signalled || status->code != expectedCode) {
    throw std::runtime_error(subject.name + " did not end as asked (exit code " +
                             (status ? std::to_string(status->code) : std::string("?")) + ")");
  }
  return *exit;
}

// The session that ends with ESC.
void escSession(const Subject& subject, const PlaneFixture& fixture, Samples& samples) {
  std::unique_ptr<PtySession> session = startUntilList(subject, samples);
  markFirstAndBottomRow(*session, subject, samples);
  markTwenty(*session, subject);
  samples[Figure::kEscWithMarks].push_back(
      leave(*session, VTERM_KEY_ESCAPE, subject, subject.own() ? 0 : 255));
  if (subject.own()) {
    const int renamed = fixture.renameBack();
    if (renamed != kMarks) {
      throw std::runtime_error("ESC renamed " + std::to_string(renamed) + " files, not 20");
    }
  }
}

// A peer's session that ends with Enter (OK).
void enterSession(const Subject& subject, Samples& samples) {
  Samples unused;
  std::unique_ptr<PtySession> session = startUntilList(subject, unused);
  markTwenty(*session, subject);
  samples[Figure::kLeaveWithMarks].push_back(leave(*session, VTERM_KEY_ENTER, subject, 0));
}

// This program's prompt: the bytes for each character typed.
void typingSession(const Subject& subject, Samples& samples) {
  PtySession session(subject.program);
  if (!session.waitForText(kPrompt)) {
    throw std::runtime_error("no prompt:\n" + session.screenText());
  }
  lastOutputTime(session, 100ms, 1s);
  for (const char* character = kTyped; *character != '\0'; ++character) {
    samples[Figure::kBytesTypedCharacter].push_back(
        required(bytesFor(session, std::string_view(character, 1)), "a typed character"));
  }
}

// The floor: from exec until its screen is complete, then ESC.
void floorSession(const Subject& floor, Samples& samples) {
  std::unique_ptr<PtySession> session = startUntilList(floor, samples);
  leave(*session, VTERM_KEY_ESCAPE, floor, 0);
}

void WholeSessions(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    std::vector<Subject> all = subjects(fixture);
    all.push_back(floorSubject(fixture));
    std::map<std::string, Samples> samples;
    std::map<std::string, std::string> failed;
    for (int round = 0; round < kRounds; ++round) {
      for (const Subject& subject : all) {
        if (failed.count(subject.name)) continue;
        try {
          if (subject.name == kFloor) {
            floorSession(subject, samples[subject.name]);
            continue;
          }
          escSession(subject, fixture, samples[subject.name]);
          if (subject.own()) {
            typingSession(subject, samples[subject.name]);
          } else {
            enterSession(subject, samples[subject.name]);
          }
        } catch (const std::exception& error) {
          failed[subject.name] = error.what();
          recordNote("whole sessions of " + subject.name + ": " + error.what());
        }
      }
    }
    for (const Subject& subject : all) {
      Samples& own = samples[subject.name];
      if (subject.own()) own[Figure::kLeaveWithMarks] = own[Figure::kEscWithMarks];
      for (auto& [figure, values] : own) {
        if (failed.count(subject.name)) {
          recordFigure(figure, subject.name, {{}, "failed (see the notes)"});
        } else {
          recordFigure(figure, subject.name, {summarise(values), std::nullopt});
        }
      }
    }
  }
}

BENCHMARK(WholeSessions)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

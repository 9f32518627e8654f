// This program at scale: a directory of 100, 1,000 and 100,000 plane files (and 1,000,000 with
// BENCH_LARGE=1), every one a .pln, listed by the built-in interpreter as a user on this host
// has it. Each session starts at exec, types the directory at the prompt and times Enter until
// the list is complete, reads the peak resident memory with the list shown, then marks 20
// entries and times ESC until the process has ended (the 20 renames included; the files get
// their old names back before the next session). The built-in `dir` is also run in-process over
// the same directory, for its time per file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "bench/figure_table.h"
#include "bench/subjects.h"
#include "services/system/embedded_dir.h"

namespace {

using namespace std::chrono_literals;

struct Size {
  int files;
  int sessions;
  bool large;  // only with BENCH_LARGE=1
};
constexpr Size kSizes[] = {{100, 7, false},
                           {1000, 7, false},
                           {100000, 5, false},
                           {1000000, 3, true}};
constexpr int kDirRuns = 5;
constexpr int kMarks = 20;
constexpr auto kLongWait = std::chrono::minutes(5);

bool largeRun() {
  const char* large = std::getenv("BENCH_LARGE");
  return large != nullptr && std::string(large) == "1";
}

struct ScaleSamples {
  std::vector<double> enterMilliseconds, peakMebibytes, escMilliseconds;
};

void session(const Subject& subject, const PlaneFixture& fixture, ScaleSamples& samples) {
  PtySession running(subject.program);
  if (!running.waitForText(kPrompt)) {
    throw std::runtime_error("no prompt:\n" + running.screenText());
  }
  running.send("PLANES");
  lastOutputTime(running, 100ms, 2s);
  const auto enter = Clock::now();
  running.send("\r");
  const Clock::time_point listed = waitForList(running, subject, kLongWait);
  samples.enterMilliseconds.push_back(millisecondsBetween(enter, listed));
  const std::optional<double> peak = peakMebibytes(running.pid());
  if (!peak) throw std::runtime_error("no VmHWM in /proc");
  samples.peakMebibytes.push_back(*peak);
  for (int mark = 0; mark < kMarks; ++mark) {
    if (!bytesFor(running, "+", 20ms) || !bytesFor(running, VTERM_KEY_DOWN, 20ms)) {
      throw std::runtime_error("a mark showed nothing");
    }
  }
  lastOutputTime(running, 100ms, 1s);
  running.sendKey(VTERM_KEY_ESCAPE);
  const std::optional<double> exit = millisecondsUntilExit(running, kLongWait);
  if (!exit) throw std::runtime_error("still running long after ESC");
  samples.escMilliseconds.push_back(*exit);
  const int renamed = fixture.renameBack();
  if (renamed != kMarks) {
    throw std::runtime_error("ESC renamed " + std::to_string(renamed) + " files, not 20");
  }
}

// The built-in dir in this process, over the fixture (the working directory): microseconds per
// plane file, run after run, the first run left out.
Measured dirPerFile(const PlaneFixture& fixture, int files) {
  std::vector<double> microseconds;
  for (int run = 0; run <= kDirRuns; ++run) {
    const auto start = Clock::now();
    runEmbeddedCommand("dir PLANES\\*.pln > planes.pck", [](std::string_view) {});
    const double elapsed = millisecondsBetween(start, Clock::now()) * 1000.0 / files;
    if (run > 0) microseconds.push_back(elapsed);
  }
  std::ifstream listing(fixture.path() + "/planes.pck", std::ios::binary);
  long lines = 0;
  for (std::string line; std::getline(listing, line);) ++lines;
  if (lines != files + 5) return {{}, "planes.pck does not list every plane file"};
  return {summarise(std::move(microseconds)), std::nullopt};
}

void AtScale(benchmark::State& state) {
  for (auto _ : state) {
    for (const Size& size : kSizes) {
      if (size.large && !largeRun()) continue;
      const PlaneFixture fixture(size.files);  // also the working directory while it lasts
      const Subject subject = ownSubject(fixture);
      if (size.files >= 100000) recordDirPerFile(size.files, dirPerFile(fixture, size.files));
      ScaleSamples samples;
      try {
        for (int run = 0; run < size.sessions; ++run) session(subject, fixture, samples);
      } catch (const std::exception& error) {
        recordNote("at " + std::to_string(size.files) + " files: " + error.what());
        for (const ScaleColumn column : {ScaleColumn::kEnterUntilList, ScaleColumn::kPeakMemory,
                                         ScaleColumn::kEscWithMarks}) {
          recordScale(size.files, column, {{}, "failed (see the notes)"});
        }
        continue;
      }
      recordScale(size.files, ScaleColumn::kEnterUntilList,
                  {summarise(samples.enterMilliseconds), std::nullopt});
      recordScale(size.files, ScaleColumn::kPeakMemory,
                  {summarise(samples.peakMebibytes), std::nullopt});
      recordScale(size.files, ScaleColumn::kEscWithMarks,
                  {summarise(samples.escMilliseconds), std::nullopt});
    }
  }
}

BENCHMARK(AtScale)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

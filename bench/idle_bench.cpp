// What a program costs while it waits for a key with its list on the screen: for ten seconds
// its CPU time, its wake-ups (its voluntary context switches) and the bytes it writes are
// counted, second by second. Every subject waits in the same ten
// seconds, side by side, so that the machine's drift touches them alike. This program waits
// in three places at once: in its key loop, at its prompt and in the error report's key wait;
// each figure is the costliest of the three, and a note gives all three.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/figure_table.h"
#include "bench/subjects.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSeconds = 10;

struct ProcessSample {
  double cpuSeconds = 0;
  long wakeUps = 0;  // voluntary context switches: each is the process going to sleep
  size_t bytes = 0;
};

std::string procFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// CPU time from the scheduler's own count in nanoseconds where the kernel keeps one, else
// from the clock ticks of /proc/PID/stat (a hundredth of a second: too coarse for 0.1 %).
double cpuSecondsOf(pid_t pid) {
  std::istringstream schedstat(procFile(pid, "schedstat"));
  unsigned long long runNanoseconds = 0;
  if (schedstat >> runNanoseconds && runNanoseconds > 0) return runNanoseconds / 1e9;
  const std::string stat = procFile(pid, "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long userTicks = 0, systemTicks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) userTicks = std::stoull(field);
    if (number == 15) systemTicks = std::stoull(field);
  }
  return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long wakeUpsOf(pid_t pid) {
  std::istringstream status(procFile(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
  }
  return 0;
}

ProcessSample sample(PtySession& session) {
  session.pump();
  return ProcessSample{cpuSecondsOf(session.pid()), wakeUpsOf(session.pid()),
                       session.bytesReceived()};
}

// The figures of a wait, in the order of its summaries.
constexpr Figure kIdleFigures[] = {Figure::kIdleCpu, Figure::kIdleWakeUps, Figure::kIdleBytes};

// Where a subject waits for a key.
enum class Place { kList, kPrompt, kReportWait };
constexpr const char* kPlaceNames[] = {"in its key loop", "at its prompt",
                                       "in its error report's key wait"};

// A command line longer than the command interpreter takes ends the run in the error report,
// which then waits for a key.
constexpr int kTooLongAnswer = 130;

std::unique_ptr<PtySession> openReportWait(const Subject& subject) {
  std::unique_ptr<PtySession> session = startSubject(subject);
  session->send(std::string(kTooLongAnswer, 'A') + "\r");
  if (!session->waitForText("Hit any key to return to system")) {
    throw std::runtime_error("no report on the screen:\n" + session->screenText());
  }
  return session;
}

struct Waiting {
  std::string name;
  Place place = Place::kList;
  std::unique_ptr<PtySession> session;
  ProcessSample last;
  std::vector<double> cpuPercent, wakeUpsPerSecond, bytesPerSecond;
};

std::string formatted(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void IdleWithTheList(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    std::vector<Waiting> waiting;
    for (const Subject& subject : subjects(fixture)) {
      try {
        waiting.push_back({subject.name, Place::kList, openList(subject), {}, {}, {}, {}});
        if (subject.name == kOwnProgram) {
          waiting.push_back({subject.name, Place::kPrompt, startSubject(subject), {}, {}, {}, {}});
          waiting.push_back(
              {subject.name, Place::kReportWait, openReportWait(subject), {}, {}, {}, {}});
        }
      } catch (const std::exception& error) {
        recordNote("idle figures on " + subject.name + ": " + error.what());
      }
    }
    for (Waiting& w : waiting) w.session->settle(300ms);  // every screen complete

    const auto begin = Clock::now();
    auto previous = begin;
    for (Waiting& w : waiting) w.last = sample(*w.session);
    for (int second = 1; second <= kSeconds; ++second) {
      std::this_thread::sleep_until(begin + std::chrono::seconds(second));
      const auto now = Clock::now();
      const double seconds = millisecondsBetween(previous, now) / 1e3;
      previous = now;
      for (Waiting& w : waiting) {
        const ProcessSample next = sample(*w.session);
        w.cpuPercent.push_back(100.0 * (next.cpuSeconds - w.last.cpuSeconds) / seconds);
        w.wakeUpsPerSecond.push_back(static_cast<double>(next.wakeUps - w.last.wakeUps) / seconds);
        w.bytesPerSecond.push_back(static_cast<double>(next.bytes - w.last.bytes) / seconds);
        w.last = next;
      }
    }
    // Each figure of a subject is that of its costliest wait.
    std::map<std::string, std::array<Summary, 3>> worst;
    for (Waiting& w : waiting) {
      const std::array<Summary, 3> figures = {summarise(w.cpuPercent),
                                              summarise(w.wakeUpsPerSecond),
                                              summarise(w.bytesPerSecond)};
      auto [entry, first] = worst.try_emplace(w.name, figures);
      for (size_t i = 0; i < figures.size(); ++i) {
        if (!first && figures[i].median > entry->second[i].median) entry->second[i] = figures[i];
      }
      if (w.name == kOwnProgram) {
        recordNote(std::string("idle, ") + w.name + " " +
                   kPlaceNames[static_cast<int>(w.place)] + ": " +
                   formatted(figures[0].median, "%.4f") + " % CPU, " +
                   formatted(figures[1].median, "%.1f") + " wake-ups/s, " +
                   formatted(figures[2].median, "%.0f") + " B/s (medians).");
      }
    }
    for (const auto& [name, figures] : worst) {
      for (size_t i = 0; i < figures.size(); ++i) {
        recordFigure(kIdleFigures[i], name, {figures[i], std::nullopt});
      }
    }
  }
}

BENCHMARK(IdleWithTheList)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

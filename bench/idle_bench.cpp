// What the console costs while it waits for a key: the console driver runs in an 80 x 25
// pseudo-terminal, waiting in the line editor or polling in its key loop, and for ten seconds
// its CPU time, its wake-ups (voluntary context switches) and the bytes it writes are counted.
// Targets: at most 0.1 % of one core, at most 10 wake-ups a second, no bytes at all.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kMeasured = 10s;

struct ProcessSample {
  double cpuSeconds = 0;
  long wakeUps = 0;  // voluntary context switches: each is the process going to sleep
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

ProcessSample sample(pid_t pid) { return ProcessSample{cpuSecondsOf(pid), wakeUpsOf(pid)}; }

enum class Waiting { kLineEditor, kKeyLoop };

void IdleConsole(benchmark::State& state) {
  const auto waiting = static_cast<Waiting>(state.range(0));
  state.SetLabel(waiting == Waiting::kKeyLoop ? "console_driver polling in its key loop"
                                              : "console_driver waiting in the line editor");
  for (auto _ : state) {
    PtyProgram program;
    program.path = CONSOLE_DRIVER;
    program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    PtySession session(program);
    const char* ready = "Type a line: ";
    if (!session.waitForText(ready)) {
      state.SkipWithError("the driver did not show its prompt");
      return;
    }
    if (waiting == Waiting::kKeyLoop) {
      session.send("\r");
      ready = "Keys until Esc:";
      if (!session.waitForText(ready)) {
        state.SkipWithError("the driver did not reach its key loop");
        return;
      }
    }
    session.settle(300ms);  // the screen complete, the driver waiting

    const size_t bytesBefore = session.bytesReceived();
    const ProcessSample before = sample(session.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kMeasured);
    const ProcessSample after = sample(session.pid());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    session.pump();
    const size_t bytes = session.bytesReceived() - bytesBefore;
    state.SetIterationTime(seconds);

    state.counters["cpu_percent"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
    state.counters["wakeups_per_s"] = static_cast<double>(after.wakeUps - before.wakeUps) / seconds;
    state.counters["bytes_written"] = static_cast<double>(bytes);

    session.sendKey(VTERM_KEY_ESCAPE);
    if (waiting == Waiting::kLineEditor) {
      session.send("\r");
      session.sendKey(VTERM_KEY_ESCAPE);
    }
    session.waitExit(2s);
  }
}

BENCHMARK(IdleConsole)
    ->Arg(static_cast<int>(Waiting::kLineEditor))
    ->Arg(static_cast<int>(Waiting::kKeyLoop))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

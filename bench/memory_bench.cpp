// Figure 12: the peak memory of a whole session whose "planes.pck" has 1,000,000 file lines.
// A command interpreter of the fixture's own (COMSPEC) copies a prepared listing into place;
// the program reads it, shows its list, and its peak resident size (VmHWM) is read while it
// waits in the key loop, before ESC.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "bench/figure_table.h"
#include "bench/subjects.h"
#include "selection/list_window.h"

namespace {

using namespace std::chrono_literals;

constexpr int kFileLines = 1000000;
constexpr int kSessions = 3;

// The layout the directory command writes: four header lines, the file lines, a summary.
void writeListing(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "\r\n Volume in drive C has no label\r\n Directory of  C:\\PLANES\r\n\r\n";
  char line[64];
  for (int file = 0; file < kFileLines; ++file) {
    std::snprintf(line, sizeof line, "P%07d PLN        9   1-02-24  12:00p\r\n", file);
    out << line;
  }
  out << "  1000000 File(s)  99999999 bytes free\r\n";
}

void writeInterpreter(const std::string& path, const std::string& listing) {
  std::ofstream(path) << "#!/bin/sh\n# Stands for the directory command: the prepared listing.\n"
                      << "exec cp '" << listing << "' planes.pck\n";
  ::chmod(path.c_str(), 0755);
}

// The peak resident set of `pid` in MiB, or nothing when /proc does not say.
std::optional<double> peakMebibytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      std::istringstream fields(line.substr(6));
      double kibibytes = 0;
      if (fields >> kibibytes) return kibibytes / 1024;
    }
  }
  return std::nullopt;
}

void PeakMemoryOfALongListing(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    const std::string listing = fixture.path() + "/prepared.pck";
    const std::string interpreter = fixture.path() + "/copy-listing.sh";
    writeListing(listing);
    writeInterpreter(interpreter, listing);
    Subject subject = ownSubject(fixture);
    subject.program.environment.push_back("COMSPEC=" + interpreter);

    std::vector<double> mebibytes;
    for (int session = 0; session < kSessions; ++session) {
      std::unique_ptr<PtySession> running = openList(subject);
      if (running->rowText(kFirstListRow).find("P0000000") == std::string::npos) {
        state.SkipWithError("the long listing is not on the screen");
        return;
      }
      const std::optional<double> peak = peakMebibytes(running->pid());
      if (!peak) {
        state.SkipWithError("no VmHWM in /proc");
        return;
      }
      mebibytes.push_back(*peak);
      running->sendKey(VTERM_KEY_ESCAPE);
      running->waitExit(2s);
    }
    recordFigure(12, kOwnProgram, {summarise(std::move(mebibytes)), std::nullopt});
  }
}

BENCHMARK(PeakMemoryOfALongListing)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// The entry point of `make bench`: runs every benchmark of bench/*.cpp (Google Benchmark's
// --benchmark_filter picks some), says on standard error which one runs, and prints the
// tables of figures on standard output.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <iostream>
#include <string>

#include "bench/figure_table.h"

namespace {

// Google Benchmark's own report is replaced by the figure table; what stays of it is a line
// per benchmark on standard error, so that a long run shows where it is, and its errors.
class ProgressReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override {
    last_ = std::chrono::steady_clock::now();
    return true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.error_occurred) {
        std::cerr << name << ": FAILED: " << run.error_message << "\n";
        recordNote(name + " failed: " + run.error_message);
      } else {
        std::cerr << name << ": done in " << static_cast<int>(seconds + 0.5) << " s\n";
      }
    }
  }

 private:
  std::chrono::steady_clock::time_point last_;
};

// The processors this process may run on, as nproc counts them.
int coresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  recordNote("Measured on " + std::to_string(coresAvailable()) + " cores (nproc).");
  ProgressReporter progress;
  benchmark::RunSpecifiedBenchmarks(&progress);
  benchmark::Shutdown();
  printFigureTables(std::cout);
  return 0;
}

// Figure 11: the built-in interpreter's `dir PLANES\*.pln > planes.pck` over a directory of
// 100,000 files, a tenth of them plane files, against `ls -f` of the same directory with its
// output into a file, taken in pairs, run after run. The figure is dir's time over ls's: dir
// runs in this process, ls as the program it is (its start included, about a millisecond).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/figure_table.h"
#include "bench/subjects.h"
#include "services/system/embedded_dir.h"

extern char** environ;

namespace {

constexpr int kFiles = 100000;
constexpr int kEveryPlaneFile = 10;  // one file in ten is a plane file
constexpr int kPairs = 7;

void createFiles(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (int file = 0; file < kFiles; ++file) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07d.%s", file, file % kEveryPlaneFile == 0 ? "PLN" : "DAT");
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
  }
}

double listSeconds(const std::filesystem::path& folder, const std::filesystem::path& output) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = "/bin/ls", option = "-f", where = folder.string();
  char* argv[] = {program.data(), option.data(), where.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = millisecondsBetween(start, Clock::now()) / 1e3;
  ::posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

size_t lineCount(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

double dirSeconds() {
  const auto start = Clock::now();
  runEmbeddedCommand("dir PLANES\\*.pln > planes.pck", [](std::string_view) {});
  return millisecondsBetween(start, Clock::now()) / 1e3;
}

void EmbeddedDirAgainstLs(benchmark::State& state) {
  for (auto _ : state) {
    const TemporaryDirectory directory;  // also the working directory while it lasts
    const std::filesystem::path folder = directory.path() / "PLANES";
    createFiles(folder);
    listSeconds(folder, directory.path() / "ls.txt");  // the directory into the caches
    dirSeconds();
    std::vector<double> ratios, lsMilliseconds, dirMilliseconds;
    for (int pair = 0; pair < kPairs; ++pair) {
      const double ls = listSeconds(folder, directory.path() / "ls.txt");
      if (ls <= 0) {
        state.SkipWithError("ls -f failed");
        return;
      }
      const double dir = dirSeconds();
      ratios.push_back(dir / ls);
      lsMilliseconds.push_back(ls * 1e3);
      dirMilliseconds.push_back(dir * 1e3);
    }
    if (lineCount(directory.path() / "planes.pck") != kFiles / kEveryPlaneFile + 5) {
      state.SkipWithError("planes.pck does not list every plane file");
      return;
    }
    recordFigure(11, kOwnProgram, {summarise(std::move(ratios)), std::nullopt});
    char times[96];
    std::snprintf(times, sizeof times, "figure 11: dir %.1f ms, ls -f %.1f ms (medians).",
                  summarise(dirMilliseconds).median, summarise(lsMilliseconds).median);
    recordNote(times);
  }
}

BENCHMARK(EmbeddedDirAgainstLs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

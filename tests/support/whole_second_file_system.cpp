// The whole-second file system: an ext2 image with 128-byte inodes on a loop device.
#include "tests/support/whole_second_file_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr off_t kImageBytes = 8 << 20;

// How a tool ran: its exit code (nothing when it could not be started or was killed) and what
// it wrote on its standard output and error.
struct ToolRun {
  std::optional<int> exitCode;
  std::string said;
};

// Runs the first of `programs` that exists (a name is looked up in PATH), with `arguments`.
ToolRun runTool(const std::vector<std::string>& programs,
                const std::vector<std::string>& arguments) {
  ToolRun run;
  for (const std::string& program : programs) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error =
        ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (error != 0) {
      ::close(output[0]);
      continue;  // not there: the next candidate
    }
    char buffer[1024];
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) != 0;) {
      if (count < 0 && errno != EINTR) break;
      if (count > 0) run.said.append(buffer, size_t(count));
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
  }
  run.said = programs.front() + " not found";
  return run;
}

std::string describe(const std::string& what, const ToolRun& run) {
  return what +
         (run.exitCode ? " failed (exit code " + std::to_string(*run.exitCode) + ")"
                       : " could not run") +
         ": " + run.said;
}

}  // namespace

WholeSecondFileSystem::WholeSecondFileSystem() {
  std::error_code error;
  previous_ = fs::current_path(error);
  std::string pattern = (fs::temp_directory_path() / "quortaxe-seconds-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    unavailable_ = std::string("no temporary directory: ") + std::strerror(errno);
    return;
  }
  work_ = pattern;
  if (::geteuid() != 0) {
    unavailable_ = "mounting a file-system image needs root";
    return;
  }
  const fs::path image = work_ / "seconds.img";
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, kImageBytes) != 0) {
    unavailable_ = std::string("no image file: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  ::close(fd);
  // 128-byte inodes have no room for the fractions of a second.
  const ToolRun made = runTool({"mke2fs", "/usr/sbin/mke2fs", "/sbin/mke2fs"},
                               {"-q", "-F", "-t", "ext2", "-I", "128", image.string()});
  if (made.exitCode != 0) {
    unavailable_ = describe("mke2fs (e2fsprogs)", made);
    return;
  }
  mountPoint_ = work_ / "mounted";
  fs::create_directory(mountPoint_, error);
  const ToolRun mounted =
      runTool({"mount", "/usr/bin/mount", "/bin/mount"},
              {"-t", "ext2", "-o", "loop,nosuid,nodev", image.string(), mountPoint_.string()});
  if (mounted.exitCode != 0) {
    unavailable_ = describe("mount -o loop (no loop device here?)", mounted);
    return;
  }
  mounted_ = true;
  if (::chdir(mountPoint_.c_str()) != 0) {
    unavailable_ = std::string("cannot enter the mounted file system: ") + std::strerror(errno);
    return;
  }
  entered_ = true;
}

WholeSecondFileSystem::~WholeSecondFileSystem() {
  std::error_code ignored;
  if (entered_) fs::current_path(previous_, ignored);
  // A process of the test still inside it (an interpreter left running) must not keep the
  // image mounted: it is detached then, and goes once that process has.
  if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0) {
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  if (!work_.empty()) fs::remove_all(work_, ignored);
}

void awaitTheNextSecond() {
  timespec start{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  for (timespec now = start; now.tv_sec == start.tv_sec;) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  }
}

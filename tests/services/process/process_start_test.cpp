// What the process was handed at start: closed standard streams taken up, the signals ignored
// and the mask noted, and the descriptors a run needs counted. Each case in a child process of
// its own, as it changes the process itself.
#include "services/process/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(PrepareProcess, TakesUpClosedStandardStreamsSoThatNoFileTakesTheirNumbers) {
  const ChildOutcome child = runInChild([](std::string& said) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    prepareProcess();
    const int next = ::open("/dev/null", O_RDONLY);
    said = std::string(isOpen(STDOUT_FILENO) ? "1 open" : "1 closed") + ", " +
           (isOpen(STDERR_FILENO) ? "2 open" : "2 closed") + ", next " +
           (next > STDERR_FILENO ? "above 2" : std::to_string(next));
  });
  ASSERT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.said, "1 open, 2 open, next above 2");
}

TEST(PrepareProcess, NotesTheSignalsIgnoredAndTheMaskAsFound) {
  const ChildOutcome child = runInChild([](std::string& said) {
    ::signal(SIGUSR2, SIG_IGN);
    ::signal(SIGUSR1, SIG_DFL);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGALRM);
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    prepareProcess();
    // What the program does to them afterwards changes nothing noted.
    ::signal(SIGUSR1, SIG_IGN);
    ::signal(SIGUSR2, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    said = std::string(ignoredAtStart(SIGUSR2) ? "USR2 ignored" : "USR2 not") + ", " +
           (ignoredAtStart(SIGUSR1) ? "USR1 ignored" : "USR1 not") + ", " +
           (sigismember(&signalMaskAtStart(), SIGALRM) == 1 ? "ALRM blocked" : "ALRM not") +
           (ignoredAtStart(0) || ignoredAtStart(NSIG) ? ", out of range ignored" : "");
  });
  ASSERT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.said, "USR2 ignored, USR1 not, ALRM blocked");
}

TEST(DescriptorShortage, IsOneLineNamingTheLimitWhenTooFewAreFree) {
  TemporaryDirectory dir;
  const std::string answer = (dir.path() / "answer.txt").string();
  // Every descriptor above the standard ones closed, the channel back to the test among them:
  // the answer comes back in a file.
  const ChildOutcome child = runInChild([&](std::string&) {
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
    const rlimit plenty{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &plenty);
    std::string said = descriptorShortage().value_or("enough") + "\n";
    const rlimit few{5, 5};
    ::setrlimit(RLIMIT_NOFILE, &few);
    said += descriptorShortage().value_or("enough");
    std::ofstream(answer) << said;
  });
  ASSERT_EQ(child.exitCode, 0);
  EXPECT_EQ(dir.read("answer.txt"),
            "enough\n"
            "quortaxe: too few file descriptors: a run needs " +
                std::to_string(kDescriptorsForARun) +
                " besides standard input, output and error, and only 2 are free (ulimit -n is 5)");
}

}  // namespace

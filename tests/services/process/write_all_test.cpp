// The one write loop: every byte through short writes and interruptions, and a failure told by
// its errno with errno itself left alone.
#include "services/process/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "tests/support/file_size_limit.h"
#include "tests/support/program_run.h"

namespace {

std::atomic<int> gAlarms{0};
void countAlarm(int) { gAlarms.fetch_add(1); }

// 4 MiB of a pattern that shows a lost, doubled or shifted piece.
std::string patternBytes() {
  std::string bytes(4 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(WriteAll, GoesOnThroughInterruptionsAndShortWrites) {
  // An alarm every 200 microseconds, without SA_RESTART, interrupts the writes into a pipe
  // that a slow reader empties: write(2) then fails with EINTR or takes only part.
  struct sigaction alarm {};
  alarm.sa_handler = countAlarm;
  sigemptyset(&alarm.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGALRM, &alarm, &before), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = patternBytes();
  std::string received;
  std::thread reader([&] {
    // The alarms are for the writing thread alone.
    sigset_t alarms;
    sigemptyset(&alarms);
    sigaddset(&alarms, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarms, nullptr);
    char chunk[4096];
    for (ssize_t got; (got = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
      if (got > 0) received.append(chunk, static_cast<size_t>(got));
    }
  });
  const itimerval every{{0, 200}, {0, 200}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);

  errno = 1234;
  const int result = writeAll(fds[1], bytes);
  const int errnoAfter = errno;

  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGALRM, &before, nullptr);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(errnoAfter, 1234) << "errno as it was found";
  EXPECT_GT(gAlarms.load(), 0) << "no interruption happened: the test proved nothing";
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "the bytes arrived changed";
}

// A pipe that nobody empties, full to the brim.
struct FullPipe {
  int fds[2] = {-1, -1};
  explicit FullPipe(bool nonBlocking) {
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    const std::string chunk(4096, 'x');
    while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
    if (!nonBlocking) ::fcntl(fds[1], F_SETFL, 0);
  }
  ~FullPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

// Interruptions that never end, on a write that never finds room, end the loop with EINTR once
// a thousand came in a row: no signal storm holds the program for ever.
TEST(WriteAll, EndlessInterruptionsWithoutRoomEndInEintr) {
  FullPipe pipe(false);
  struct sigaction alarm {};
  alarm.sa_handler = countAlarm;
  sigemptyset(&alarm.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGALRM, &alarm, &before), 0);
  gAlarms = 0;
  const itimerval every{{0, 50}, {0, 50}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  const int result = writeAll(pipe.fds[1], std::string("more"));
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(result, EINTR);
  EXPECT_GT(gAlarms.load(), 1000);
}

// A full non-blocking descriptor is tried again a few times, then its EAGAIN is the answer.
TEST(WriteAll, ANonBlockingDescriptorThatStaysFullEndsInEagain) {
  FullPipe pipe(true);
  EXPECT_EQ(writeAll(pipe.fds[1], std::string("more")), EAGAIN);
}

TEST(WriteAll, AFailureIsItsErrnoAfterTheBytesThatFit) {
  // A file may grow to 1000 bytes: the first write takes 1000 of 5000, the next one fails.
  TemporaryDirectory dir;
  const int fd = ::open("limited", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  int result = 0;
  int errnoAfter = 0;
  {
    const FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.active());
    errno = 0;
    result = writeAll(fd, std::string(5000, 'x'));
    errnoAfter = errno;
  }
  ::close(fd);

  EXPECT_EQ(result, EFBIG);
  EXPECT_EQ(errnoAfter, 0) << "errno as it was found";
  EXPECT_EQ(dir.read("limited"), std::string(1000, 'x'));
}

TEST(WriteAll, ReportsEachRefusal) {
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  EXPECT_EQ(writeAll(readOnly, "x"), EBADF);
  ::close(readOnly);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  EXPECT_EQ(writeAll(fds[1], std::string(1 << 20, 'x')), EAGAIN) << "a full pipe that may not wait";
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(writeAll(-1, ""), 0) << "nothing to write: no write at all";
}

}  // namespace

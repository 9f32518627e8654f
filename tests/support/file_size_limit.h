// A lowered limit on the size of the files this process writes, for tests of a write that the
// limit cuts short: set up in steps, each undone when the fixture goes, whatever ends the test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

// While it lives, a write past `bytes` fails with EFBIG instead of raising SIGXFSZ (ignored
// meanwhile). The destructor puts the limit back and then the signal's disposition. A step
// that fails is a test failure; active() says whether the limit is in force.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGXFSZ, &ignore, &savedAction_) != 0) {
      ADD_FAILURE() << "SIGXFSZ not ignored: " << std::strerror(errno);
      return;
    }
    signalSaved_ = true;
    if (::getrlimit(RLIMIT_FSIZE, &savedLimit_) != 0) {
      ADD_FAILURE() << "RLIMIT_FSIZE not read: " << std::strerror(errno);
      return;
    }
    const rlimit lowered{bytes, savedLimit_.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
      ADD_FAILURE() << "RLIMIT_FSIZE not lowered: " << std::strerror(errno);
      return;
    }
    limitLowered_ = true;
  }
  ~FileSizeLimit() {
    if (limitLowered_) ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
    if (signalSaved_) ::sigaction(SIGXFSZ, &savedAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return limitLowered_; }

 private:
  struct sigaction savedAction_ {};
  rlimit savedLimit_{};
  bool signalSaved_ = false;
  bool limitLowered_ = false;
};

// A real file system whose time stamps are whole seconds, for tests of telling a command's
// write from an old file where two changes within one second look alike: ext2 with 128-byte
// inodes (no room for fractions), made by mke2fs in an image file and mounted through a loop
// device. Needs root, mke2fs (e2fsprogs) and mount; without them it says why, for a skip.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Made, mounted and entered on construction; left, unmounted and removed on destruction, each
// step undone only when it was made.
class WholeSecondFileSystem {
 public:
  WholeSecondFileSystem();
  ~WholeSecondFileSystem();
  WholeSecondFileSystem(const WholeSecondFileSystem&) = delete;
  WholeSecondFileSystem& operator=(const WholeSecondFileSystem&) = delete;

  // Why the host cannot give one (not root, no mke2fs, no loop device); nothing once it is
  // mounted and entered.
  const std::optional<std::string>& unavailable() const { return unavailable_; }
  // Where it is mounted: the current directory while it lives.
  const std::filesystem::path& path() const { return mountPoint_; }

 private:
  std::filesystem::path work_;  // holds the image and the mount point
  std::filesystem::path mountPoint_;
  std::filesystem::path previous_;  // the current directory before
  bool mounted_ = false;
  bool entered_ = false;
  std::optional<std::string> unavailable_;
};

// Waits until the clock that stamps files (the kernel's coarse real-time clock) has just begun
// a new second, so that what a test does next, in a few milliseconds, falls within one second.
void awaitTheNextSecond();

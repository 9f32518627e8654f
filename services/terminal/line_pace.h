// The pace of a slow line: on a terminal that says its line is slower than 19,200 baud, an
// update waits until the line has had time to carry the one before (its bytes at the line's
// rate) and, where the driver reports an output queue, until that has drained; so that a key
// typed meanwhile makes the update that goes out show the newest screen, and no frame that the
// user could never see takes the line. Pure: the caller gives the times and the queue.
#pragma once

#include <chrono>
#include <cstddef>

class LinePace {
 public:
  using Clock = std::chrono::steady_clock;

  // The line's rate in bits per second (0: unknown). Faster lines, and unknown ones, are
  // never paced.
  void setRate(long baud) { baud_ = baud; }
  bool paced() const { return baud_ > 0 && baud_ < kFastestPaced; }

  // `bytes` left for the line at `now`.
  void sent(size_t bytes, Clock::time_point now);
  // How long an update must wait at `now` for the line, with `queued` bytes still in the
  // driver's output queue (0 where it reports none): zero when it may go out now.
  Clock::duration waitFor(Clock::time_point now, long queued) const;

 private:
  // Lines from this rate on are fast enough for every frame (ptys say 38,400).
  static constexpr long kFastestPaced = 19200;
  // A byte on an asynchronous line: a start bit, eight data bits, a stop bit.
  static constexpr long kBitsPerByte = 10;

  Clock::duration carrying(size_t bytes) const;

  long baud_ = 0;
  Clock::time_point carriedAt_{};  // when the line has carried all that was sent
};

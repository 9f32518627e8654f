// The pace of a slow line: on a terminal that says its line is slower than 19,200 baud, an
// update waits until the line has had time to carry the one before (its bytes at the line's
// rate) and, where the driver reports an output queue, until that has drained; so that a key
// typed meanwhile makes the update that goes out show the newest screen, and no frame that the
// user could never see takes the line. Where no queue is reported (a pty), the time is all it
// knows, and a line faster than it says would wait for nothing: there an update waits only
// while keys keep coming, and goes out once they have stopped for a moment (on a line as slow as
// it says it then queues behind the one before, which costs no more than waiting). Pure: the
// caller gives the times and the queue.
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
  // A key arrived at `at`.
  void keyArrived(Clock::time_point at) { keyAt_ = at; }
  // How long an update must wait at `now` for the line, with `queued` bytes still in the
  // driver's output queue (0 where it reports none): zero when it may go out now.
  Clock::duration waitFor(Clock::time_point now, long queued) const;

 private:
  // Lines from this rate on are fast enough for every frame (ptys say 38,400).
  static constexpr long kFastestPaced = 19200;
  // A byte on an asynchronous line: a start bit, eight data bits, a stop bit.
  static constexpr long kBitsPerByte = 10;
  // How long after the last key an update waits at most where no queue is reported: keys that
  // come faster than the line carries updates (held down, typed ahead) are closer together.
  static constexpr std::chrono::milliseconds kKeysStopped{10};

  Clock::duration carrying(size_t bytes) const;

  long baud_ = 0;
  Clock::time_point carriedAt_{};  // when the line has carried all that was sent
  Clock::time_point keyAt_{};      // when the last key arrived
};

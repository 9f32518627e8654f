// How long a slow line takes to carry an update.
#include "services/terminal/line_pace.h"

#include <algorithm>

LinePace::Clock::duration LinePace::carrying(size_t bytes) const {
  if (!paced()) return Clock::duration::zero();
  // Multiplying before dividing keeps fractions of a second: 1200 bytes at 9600 baud give
  // 1,250,000 microseconds. paced() has already ruled out a zero rate.
  const auto microseconds = static_cast<long long>(bytes) * kBitsPerByte * 1'000'000 / baud_;
  return std::chrono::microseconds(microseconds);
}

void LinePace::sent(size_t bytes, Clock::time_point now) {
  if (!paced() || bytes == 0) return;
  // Bytes sent while the line is busy add to its backlog; after idle time the count starts at
  // `now`.
  carriedAt_ = std::max(carriedAt_, now) + carrying(bytes);
}

LinePace::Clock::duration LinePace::waitFor(Clock::time_point now, long queued) const {
  if (!paced()) return Clock::duration::zero();
  const Clock::duration byTime = carriedAt_ > now ? carriedAt_ - now : Clock::duration::zero();
  if (queued > 0) return std::max(byTime, carrying(static_cast<size_t>(queued)));
  const Clock::time_point keysStopped = keyAt_ + kKeysStopped;
  // A key 4 ms ago allows at most 6 ms more, however long the backlog.
  return std::min(byTime, keysStopped > now ? keysStopped - now : Clock::duration::zero());
}

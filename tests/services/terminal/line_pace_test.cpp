// The pace of a slow line: how long an update waits for the line to carry the ones before.
#include "services/terminal/line_pace.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = LinePace::Clock;

struct PaceCase {
  const char* name;
  long baud;
  size_t bytesSent;
  Clock::duration later;  // when the next update asks, after the bytes were sent
  long queued;            // the driver's output queue then
  Clock::duration wait;   // how long it must wait
};
void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class LinePaceWaits : public ::testing::TestWithParam<PaceCase> {};

TEST_P(LinePaceWaits, ForTheLineToCarryWhatWasSent) {
  const PaceCase& c = GetParam();
  LinePace pace;
  pace.setRate(c.baud);
  const Clock::time_point start{};
  pace.sent(c.bytesSent, start);
  EXPECT_EQ(pace.waitFor(start + c.later, c.queued), c.wait);
}

// 960 bytes take a second at 9600 baud (ten bits a byte).
INSTANTIATE_TEST_SUITE_P(
    Lines, LinePaceWaits,
    ::testing::Values(PaceCase{"AtOnce", 9600, 960, 0ms, 0, 1s},
                      PaceCase{"HalfCarried", 9600, 960, 500ms, 0, 500ms},
                      PaceCase{"AllCarried", 9600, 960, 1s, 0, 0s},
                      PaceCase{"LongAfter", 9600, 960, 5s, 0, 0s},
                      PaceCase{"QueueLongerThanTheTime", 9600, 96, 0ms, 960, 1s},
                      PaceCase{"SlowerLine", 1200, 120, 0ms, 0, 1s},
                      PaceCase{"JustBelowTheFastLines", 9600 * 2 - 1, 0, 0ms, 0, 0s},
                      PaceCase{"FastLineNeverWaits", 19200, 960, 0ms, 960, 0s},
                      PaceCase{"PtyNeverWaits", 38400, 100000, 0ms, 0, 0s},
                      PaceCase{"UnknownRateNeverWaits", 0, 960, 0ms, 960, 0s}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(LinePace, UpdatesSentBeforeTheLineIsFreeQueueBehindEachOther) {
  LinePace pace;
  pace.setRate(9600);
  const Clock::time_point start{};
  pace.sent(480, start);
  pace.sent(480, start + 100ms);  // the line still carries the first half second
  EXPECT_EQ(pace.waitFor(start + 100ms, 0), 900ms);
  EXPECT_TRUE(pace.paced());
  pace.setRate(38400);
  EXPECT_FALSE(pace.paced());
}

}  // namespace

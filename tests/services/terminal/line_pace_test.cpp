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
  Clock::duration keyAt;  // when the last key arrived, after the bytes were sent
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
  const Clock::time_point start = Clock::time_point{} + 1h;
  pace.sent(c.bytesSent, start);
  pace.keyArrived(start + c.keyAt);
  EXPECT_EQ(pace.waitFor(start + c.later, c.queued), c.wait);
}

// 960 bytes take a second at 9600 baud (ten bits a byte). Without a queue to go on, an update
// waits for the line only while keys keep coming: at most 10 ms after the last.
INSTANTIATE_TEST_SUITE_P(
    Lines, LinePaceWaits,
    ::testing::Values(PaceCase{"KeysComingTheLineBusy", 9600, 960, 0ms, 0ms, 0, 10ms},
                      PaceCase{"KeysStillComing", 9600, 960, 500ms, 505ms, 0, 5ms},
                      PaceCase{"KeysStoppedTheLineStillBusy", 9600, 960, 0ms, 20ms, 0, 0s},
                      PaceCase{"LineFreeBeforeTheKeysStop", 9600, 96, 0ms, 95ms, 0, 0s},
                      PaceCase{"AlmostCarried", 9600, 960, 998ms, 998ms, 0, 2ms},
                      PaceCase{"AllCarried", 9600, 960, 1s, 1s, 0, 0s},
                      PaceCase{"QueueReportedIsWaitedFor", 9600, 960, 0ms, 20ms, 960, 1s},
                      PaceCase{"QueueLongerThanTheTime", 9600, 96, 0ms, 0ms, 960, 1s},
                      PaceCase{"TimeLongerThanTheQueue", 9600, 960, 0ms, 0ms, 96, 1s},
                      PaceCase{"SlowerLine", 1200, 120, 0ms, 0ms, 120, 1s},
                      PaceCase{"FastLineNeverWaits", 19200, 960, 0ms, 0ms, 960, 0s},
                      PaceCase{"PtyNeverWaits", 38400, 100000, 0ms, 0ms, 0, 0s},
                      PaceCase{"UnknownRateNeverWaits", 0, 960, 0ms, 0ms, 960, 0s}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(LinePace, UpdatesSentBeforeTheLineIsFreeQueueBehindEachOther) {
  LinePace pace;
  pace.setRate(9600);
  const Clock::time_point start = Clock::time_point{} + 1h;
  pace.sent(480, start);
  pace.sent(480, start + 100ms);  // the line still carries the first half second
  EXPECT_EQ(pace.waitFor(start + 100ms, 480), 900ms);
  EXPECT_TRUE(pace.paced());
  pace.setRate(38400);
  EXPECT_FALSE(pace.paced());
}

}  // namespace

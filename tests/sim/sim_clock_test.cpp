#include "sim/sim_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "host/process.h"
#include "host/stop_at_waits.h"

using namespace r5x;

namespace {

TEST(SimClockTest, InstantWaitsAdvanceSimulatedTimeOnly) {
  SimClock clock;
  const auto wallStart = std::chrono::steady_clock::now();
  clock.DelayMs(0);
  clock.DelayMs(10'000);
  clock.DelayMs(3);
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(5));
  EXPECT_EQ(clock.NowUs(), 10'003'000u);
  EXPECT_EQ(clock.WaitedMs(), 10'003u);
  EXPECT_EQ(clock.Waits(), 3u);
}

TEST(SimClockTest, AccessTimeIsNotAWait) {
  SimClock clock;
  clock.AdvanceUs(7);
  clock.DelayMs(1);
  EXPECT_EQ(clock.NowUs(), 1007u);
  EXPECT_EQ(clock.WaitedMs(), 1u);
  EXPECT_EQ(clock.Waits(), 1u);
}

TEST(SimClockTest, RealTimePaceKeepsTheSameSimulatedTime) {
  SimClock clock(SimClock::Pace::RealTime);
  EXPECT_EQ(clock.pace(), SimClock::Pace::RealTime);
  clock.DelayMs(0);  // a zero wait takes no wall time either
  EXPECT_EQ(clock.NowUs(), 0u);
  EXPECT_EQ(clock.Waits(), 1u);
}

}  // namespace

namespace {

TEST(SimClockDeathTest, EveryWaitHandlesAPendingStopSignal) {
  EXPECT_EXIT(
      {
        InstallStopSignals();
        std::raise(SIGTERM);
        StopAtWaits<SimClock> clock;  // the board clock the program is given
        clock.DelayMs(0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

}  // namespace

// The stop layer of the waits: a stop signal ends a wait of the program's clocks, pending
// or arriving during a long wait, and the plain clocks under it never stop.
#include "host/stop_at_waits.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "host/precise_delay.h"
#include "host/process.h"
#include "sim/sim_clock.h"

using namespace r5x;

namespace {

// Far longer than a test runs: a wait that is not ended by the signal returns only after
// it, and the child then exits 0 instead of with the stop's code.
constexpr unsigned kLongWaitMs = 30'000;

enum class Which { Wall, RealTimeBoard, InstantBoard };

std::unique_ptr<Delay> StoppingClock(Which which) {
  switch (which) {
    case Which::Wall:
      return std::make_unique<StopAtWaits<PreciseDelay>>();
    case Which::RealTimeBoard:
      return std::make_unique<StopAtWaits<SimClock>>(SimClock::Pace::RealTime);
    case Which::InstantBoard:
      return std::make_unique<StopAtWaits<SimClock>>(SimClock::Pace::Instant);
  }
  return nullptr;
}

// Sends `signal` to the calling thread once it is (most likely) in its wait.
std::thread SignalSoon(int signal) {
  const pthread_t waiter = pthread_self();
  return std::thread([waiter, signal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(waiter, signal);
  });
}

class StopAtWaitsDeathTest : public ::testing::TestWithParam<Which> {};

TEST_P(StopAtWaitsDeathTest, APendingStopEndsTheRunAtTheNextWait) {
  EXPECT_EXIT(
      {
        InstallStopSignals();
        std::raise(SIGTERM);
        StoppingClock(GetParam())->DelayMs(0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

// The exit stages run on the way out of a stopped wait.
TEST_P(StopAtWaitsDeathTest, TheExitStagesRunOnTheWayOut) {
  EXPECT_EXIT(
      {
        InstallStopSignals();
        const ActionHandle adapter =
            HoldExitAction(ExitStage::Adapter, [] { WriteText(STDERR_FILENO, "adapter safe\n"); });
        std::raise(SIGHUP);
        StoppingClock(GetParam())->DelayMs(1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "adapter safe");
}

INSTANTIATE_TEST_SUITE_P(EachClock, StopAtWaitsDeathTest,
                         ::testing::Values(Which::Wall, Which::RealTimeBoard, Which::InstantBoard));

// The clocks whose waits take wall time.
class LongWaitDeathTest : public ::testing::TestWithParam<Which> {};

TEST_P(LongWaitDeathTest, AStopDuringALongWaitEndsItAtOnce) {
  EXPECT_EXIT(
      {
        InstallStopSignals();
        auto clock = StoppingClock(GetParam());
        std::thread sender = SignalSoon(SIGUSR1);
        sender.detach();
        clock->DelayMs(kLongWaitMs);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGUSR1), "");
}

INSTANTIATE_TEST_SUITE_P(EachWallClock, LongWaitDeathTest,
                         ::testing::Values(Which::Wall, Which::RealTimeBoard));

// A plain clock only waits: a pending stop does not end its wait, and a signal during a
// wait does not shorten it.
TEST(PlainClockDeathTest, NeverStopsAndWaitsTheWholeTimeThroughASignal) {
  EXPECT_EXIT(
      {
        InstallStopSignals();
        std::raise(SIGTERM);
        PreciseDelay wall;
        SimClock board(SimClock::Pace::RealTime);
        SimClock instant;
        instant.DelayMs(5);
        for (Delay* clock : {static_cast<Delay*>(&wall), static_cast<Delay*>(&board)}) {
          const auto start = std::chrono::steady_clock::now();
          std::thread sender = SignalSoon(SIGUSR1);
          clock->DelayMs(300);
          sender.join();
          if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
            std::_Exit(1);
          }
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

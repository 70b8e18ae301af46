#include "host/precise_delay.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace r5x;

namespace {

// Real waits are measured by the benchmark; here only the zero wait, which must not
// sleep at all.
TEST(PreciseDelayTest, ZeroWaitsNothing) {
  PreciseDelay delay;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) delay.DelayMs(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(PreciseDelayTest, NeverShorterThanAsked) {
  PreciseDelay delay;
  for (unsigned ms : {1u, 2u, 5u, 1u, 10u}) {
    const auto start = std::chrono::steady_clock::now();
    delay.DelayMs(ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
  }
}

}  // namespace

/*
 * Counts each wait in simulated time, then passes real-time waits to the wall clock.
 */
#include "sim/sim_clock.h"

namespace r5x {

Clock::Rest SimClock::StartWait(unsigned ms) {
  nowUs_ += static_cast<uint64_t>(ms) * 1000;
  waitedMs_ += ms;
  ++waits_;
  return pace_ == Pace::RealTime ? wall_.StartWait(ms) : Rest{};
}

}  // namespace r5x

#include "sim/sim_clock.h"

#include "host/process.h"

namespace r5x {

void SimClock::DelayMs(unsigned ms) {
  StopIfRequested();
  nowUs_ += static_cast<uint64_t>(ms) * 1000;
  waitedMs_ += ms;
  ++waits_;
  if (pace_ == Pace::RealTime) wall_.DelayMs(ms);
}

}  // namespace r5x

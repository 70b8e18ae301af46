#pragma once
// The simulated board's time base. Every wait of the program and every port access moves
// simulated time on; the chip model reads it to time its pulses and write cycles.
// Instant pace makes waits free (tests, --instant); real-time pace also waits on the wall
// clock so the simulated board runs as slowly as the real one would. A plain clock (see
// Clock): the program's board clock is a StopAtWaits<SimClock>.

#include <cstdint>

#include "host/delay.h"
#include "host/precise_delay.h"

namespace r5x {

class SimClock : public Clock {
 public:
  enum class Pace { Instant, RealTime };

  explicit SimClock(Pace pace = Pace::Instant) : pace_(pace) {}

  // Simulated time moves on at once; at real-time pace the wall clock then waits as long.
  Rest StartWait(unsigned ms) override;
  Rest Continue(Rest rest) override { return wall_.Continue(rest); }

  // Time that passes without a wait (a port access). Never waits on the wall clock.
  void AdvanceUs(uint64_t us) { nowUs_ += us; }

  uint64_t NowUs() const { return nowUs_; }
  Pace pace() const { return pace_; }
  // Sum and number of the DelayMs calls so far (port access time not included).
  uint64_t WaitedMs() const { return waitedMs_; }
  uint64_t Waits() const { return waits_; }

 private:
  Pace pace_;
  PreciseDelay wall_;
  uint64_t nowUs_ = 0;
  uint64_t waitedMs_ = 0;
  uint64_t waits_ = 0;
};

}  // namespace r5x

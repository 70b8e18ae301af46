#pragma once
// The one place a wait looks for a stop signal. A clock of the program is made as
// StopAtWaits<ItsClock>: it is that clock (the board's time, the real-time use), and each
// of its waits ends the run once a stop signal is pending, before the wait, or at once when
// one arrives during it (the plain clock hands the interrupted wait back), as Delay says.

#include "host/delay.h"
#include "host/process.h"

namespace r5x {

template <class PlainClock>
class StopAtWaits final : public PlainClock {
 public:
  using PlainClock::PlainClock;

  void DelayMs(unsigned ms) override {
    StopIfRequested();
    for (Clock::Rest rest = this->StartWait(ms); rest; rest = this->Continue(rest)) {
      StopIfRequested();
    }
  }
};

}  // namespace r5x

#pragma once
// Wall-clock waits that are never shorter than asked and overshoot as little as the
// platform allows (sleep for most of the wait, then spin on the monotonic clock).

#include "platform/delay.h"

namespace r5x {

class PreciseDelay : public Delay {
 public:
  void DelayMs(unsigned ms) override;
};

}  // namespace r5x

#pragma once
// Wall-clock waits that are never shorter than asked and overshoot as little as the
// platform allows: sleep for most of the wait, then spin on the monotonic clock to the
// deadline. During timed work with real-time scheduling granted the wake-up is prompt, so
// the spin is a quarter as long: a real-time thread that spins keeps its core from the rest
// of the machine, so every wait sleeps first and the spin is bounded. A plain clock: a
// signal during the sleep hands the wait back (see Clock), it never stops the run.

#include <memory>

#include "host/delay.h"

namespace r5x {

class RealtimeScope;

// Whether the timed work asks for real-time scheduling (--no-realtime: no), and whether it
// locks the memory it runs on too (RealtimeScope).
struct RealtimeUse {
  bool enabled = false;
  bool lockMemory = true;
};

class PreciseDelay : public Clock {
 public:
  explicit PreciseDelay(RealtimeUse use = {});
  ~PreciseDelay() override;
  PreciseDelay(const PreciseDelay&) = delete;
  PreciseDelay& operator=(const PreciseDelay&) = delete;

  Rest StartWait(unsigned ms) override;
  Rest Continue(Rest rest) override;
  void BeginTimedWork() override;
  void EndTimedWork() override;

  void SetRealtime(RealtimeUse use) { use_ = use; }
  // Real-time scheduling is in force on the calling thread for the timed work under way.
  bool realtime() const;

 private:
  RealtimeUse use_;
  int depth_ = 0;
  std::unique_ptr<RealtimeScope> scope_;
};

}  // namespace r5x

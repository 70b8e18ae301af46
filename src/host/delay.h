#pragma once

#include <cstdint>

namespace r5x {

// Whole-millisecond waits; all adapter timing rests on them.
//
// A wait may end the run. Every wait the adapter is given goes through StopAtWaits
// (host/stop_at_waits.h), the one place a wait looks for a stop signal: one that is pending
// when the wait begins, or arrives during it, ends the process there (StopNow): the exit
// stages run in order (adapter to a safe state, simulated image written back, terminal
// restored, what could not be written reported) and the process exits with 128 + signal;
// DelayMs does not return. The clocks under it only wait.

class Delay {
 public:
  virtual ~Delay() = default;
  // Never shorter than asked. 0 waits nothing.
  virtual void DelayMs(unsigned ms) = 0;
  // Around the device operations whose waits time the chip (the programming and erase
  // pulses): a wall clock may run them with real-time scheduling in between. They nest;
  // nothing about the waits asked changes, and a clock with no real waits ignores them.
  virtual void BeginTimedWork() {}
  virtual void EndTimedWork() {}
};

// A plain clock: its waits know nothing of stops. A signal that arrives during a wait cuts
// it short, and the clock hands what is left back as a value, for the layer above to go on
// with or to end the run (StopAtWaits). Its own DelayMs waits the whole time through any
// signal.
class Clock : public Delay {
 public:
  // What is left of a wait that a signal cut short: the monotonic time it ends at, in ns;
  // false once the wait is over.
  struct Rest {
    int64_t untilNs = 0;
    explicit operator bool() const { return untilNs != 0; }
  };

  // Begins a wait of `ms` (what the clock counts of a wait, it counts here, once) and waits
  // towards its end.
  virtual Rest StartWait(unsigned ms) = 0;
  // Goes on with a wait that a signal cut short.
  virtual Rest Continue(Rest rest) = 0;

  void DelayMs(unsigned ms) override {
    for (Rest rest = StartWait(ms); rest; rest = Continue(rest)) {
    }
  }
};

// A device operation's timed work, for as long as it lives.
class TimedWork {
 public:
  explicit TimedWork(Delay& delay) : delay_(delay) { delay_.BeginTimedWork(); }
  ~TimedWork() { delay_.EndTimedWork(); }
  TimedWork(const TimedWork&) = delete;
  TimedWork& operator=(const TimedWork&) = delete;

 private:
  Delay& delay_;
};

}  // namespace r5x

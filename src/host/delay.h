#pragma once

namespace r5x {

// Whole-millisecond waits; all adapter timing rests on them.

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

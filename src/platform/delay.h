#pragma once

namespace r5x {

// Whole-millisecond waits; all adapter timing rests on them.

class Delay {
 public:
  virtual ~Delay() = default;
  // Never shorter than asked. 0 waits nothing.
  virtual void DelayMs(unsigned ms) = 0;
};

}  // namespace r5x

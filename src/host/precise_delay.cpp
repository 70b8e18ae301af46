#include "host/precise_delay.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "host/realtime.h"

namespace r5x {

namespace {
// The kernel wakes a sleeper up to timer slack (50 us by default) plus scheduling latency
// late; sleeping until this much before the deadline and spinning the rest keeps the
// overshoot to the clock's read cost without burning a whole millisecond.
constexpr int64_t kSpinNs = 200'000;
// Under real-time scheduling the wake-up comes within tens of microseconds: the thread
// sleeps until this much before the deadline, and the short spin that is left holds its
// core no longer than that.
constexpr int64_t kRealtimeSpinNs = 50'000;
constexpr int64_t kNsPerSec = 1'000'000'000;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSec + now.tv_nsec;
}

timespec ToTimespec(int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / kNsPerSec);
  t.tv_nsec = static_cast<long>(ns % kNsPerSec);
  return t;
}

// Sleeps until the absolute monotonic time `wakeNs`; false when a signal cut the sleep
// short.
bool SleepUntil(int64_t wakeNs) {
  const timespec wake = ToTimespec(wakeNs);
  return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != EINTR;
}
}  // namespace

PreciseDelay::PreciseDelay(RealtimeUse use) : use_(use) {}

PreciseDelay::~PreciseDelay() = default;

Clock::Rest PreciseDelay::StartWait(unsigned ms) {
  if (ms == 0) return {};
  return Continue({NowNs() + static_cast<int64_t>(ms) * 1'000'000});
}

// A signal during the sleep hands the wait back before the deadline; the spin is too short
// to be worth cutting.
Clock::Rest PreciseDelay::Continue(Rest rest) {
  const int64_t deadline = rest.untilNs;
  const int64_t spin = realtime() ? kRealtimeSpinNs : kSpinNs;
  if (deadline - NowNs() > spin && !SleepUntil(deadline - spin)) return rest;
  while (NowNs() < deadline) {
  }
  return {};
}

void PreciseDelay::BeginTimedWork() {
  if (depth_++ == 0 && use_.enabled) scope_ = std::make_unique<RealtimeScope>(use_.lockMemory);
}

void PreciseDelay::EndTimedWork() {
  if (depth_ > 0 && --depth_ == 0) scope_.reset();
}

bool PreciseDelay::realtime() const { return scope_ && scope_->granted(); }

}  // namespace r5x

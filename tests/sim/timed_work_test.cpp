// Which device operations are timed work: the erase, programming and lock-bit runs hold
// every one of their waits inside it (the wall clock may make them real-time there), the
// reads, checks and the signature none (a read loop waits nothing per byte and must not
// hold a core at real-time priority).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "port/port_bus.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"

using namespace r5x;

namespace {

constexpr uint16_t kBase = 0x378;

// The simulated clock's waits, and how deep in timed work each came.
struct TimedClock : Delay {
  explicit TimedClock(SimClock& clock) : clock(clock) {}
  void DelayMs(unsigned ms) override {
    (depth > 0 ? inside : outside) += 1;
    clock.DelayMs(ms);
  }
  void BeginTimedWork() override {
    ++depth;
    ++begun;
  }
  void EndTimedWork() override { --depth; }
  SimClock& clock;
  int depth = 0;
  int begun = 0;
  int inside = 0;
  int outside = 0;
};

struct NoTicks : TickSink {
  void Tick() override {}
};

struct Case {
  const char* name;
  bool timed;
  std::function<void(Adapter&, DataBuffer&, TickSink&)> run;
};

TEST(TimedWork, OnlyTheWritingOperations) {
  const Case cases[] = {
      {"EraseChip", true, [](Adapter& a, DataBuffer&, TickSink&) { EraseChip(a); }},
      {"ProgramRange", true,
       [](Adapter& a, DataBuffer& b, TickSink& t) { ProgramRange(a, b, t, 0, 63, 0); }},
      {"ProgramLockBits", true, [](Adapter& a, DataBuffer&, TickSink&) { ProgramLockBits(a, 3); }},
      {"ReadRange", false,
       [](Adapter& a, DataBuffer& b, TickSink& t) { ReadRange(a, b, t, 0, 63, 0); }},
      {"CompareRange", false,
       [](Adapter& a, DataBuffer& b, TickSink& t) { CompareRange(a, b, t, 0, 63, 0); }},
      {"BlankCheck", false,
       [](Adapter& a, DataBuffer&, TickSink& t) { BlankCheck(a, t, 0, 0x0FFF); }},
      {"ReadSignature", false, [](Adapter& a, DataBuffer&, TickSink&) { ReadSignature(a); }},
  };
  for (const Case& c : cases) {
    SimClock simClock(SimClock::Pace::Instant);
    SimBoard board(simClock, DeviceType::AT89C51);
    PortBus bus;
    bus.Attach(kBase, board);
    TimedClock clock(simClock);
    unsigned delayMs = 40;
    uint32_t top = 0x0FFF;
    Adapter adapter(bus, clock, AdapterSettings{delayMs, top});
    SetAdapterBase(adapter, kBase);
    ResetAdapter(adapter);
    const int resetWaits = clock.outside;
    DataBuffer buffer{};
    buffer.fill(0x5A);
    NoTicks ticks;
    c.run(adapter, buffer, ticks);
    EXPECT_EQ(clock.depth, 0) << c.name;
    EXPECT_EQ(clock.begun, c.timed ? 1 : 0) << c.name;
    if (c.timed) {
      EXPECT_GT(clock.inside, 0) << c.name;
      EXPECT_EQ(clock.outside, resetWaits) << c.name;
    } else {
      EXPECT_EQ(clock.inside, 0) << c.name;
    }
  }
}

}  // namespace

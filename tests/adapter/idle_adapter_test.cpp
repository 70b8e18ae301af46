// The idle adapter: both enables off and the data drive released. A programming run that
// failed ends so, the shut-down leaves it so whatever came before, and switching to idle
// writes nothing on an adapter that is idle already (the sequences of a good run keep
// their last writes).

#include <gtest/gtest.h>

#include "adapter/device_access.h"
#include "adapter/signals.h"
#include "support/adapter_rig.h"

using namespace r5x;

namespace {
using Captures = std::vector<std::pair<int, uint8_t>>;
using Latches = std::array<uint8_t, 5>;

Captures LatchWrites(const FakePort& port) {
  Captures out;
  for (const LatchCapture& c : port.captures()) out.emplace_back(c.latch, c.value);
  return out;
}

std::vector<unsigned> Waits(const FakePort& port) {
  std::vector<unsigned> waits;
  for (const PortAccess& a : port.accesses()) {
    if (a.kind == PortAccess::Wait) waits.push_back(a.value);
  }
  return waits;
}

// A byte that never reads back (the chip answers FF) fails at its address; the run then
// switches Enable A off after its last address reset: F7 00 20 7F and the data byte.
TEST(IdleAdapter, AFailedProgrammingRunEndsWithBothEnablesOff) {
  AdapterRig a;
  a.setup.programDelayMs = 40;
  a.adapter.Configure(a.setup);
  a.Idle();
  a.buffer[0] = 0x44;
  EXPECT_EQ(AsScreenResult(a.adapter, ProgramRange(a.adapter, a.buffer, a.ticks, 0, 0, 0)), 0);
  EXPECT_EQ(a.port.latches(), (Latches{0xF7, 0x00, 0x20, 0x7F, 0x44}));
  const Captures writes = LatchWrites(a.port);
  ASSERT_GE(writes.size(), 3u);
  // The address reset (latch 2, latch 3 = 00), then Enable A off with its settle wait.
  EXPECT_EQ(Captures(writes.end() - 3, writes.end()), (Captures{{2, 0x00}, {3, 0x00}, {3, 0x20}}));
  EXPECT_EQ(Waits(a.port).back(), 40u);
}

// A good run still ends with its address reset (Enable A on, for the verify that follows).
TEST(IdleAdapter, AGoodProgrammingRunKeepsItsEnding) {
  AdapterRig a;
  a.Idle();
  a.buffer[0] = 0x44;
  a.port.SetChip([](unsigned) { return uint8_t{0x44}; });
  EXPECT_EQ(AsScreenResult(a.adapter, ProgramRange(a.adapter, a.buffer, a.ticks, 0, 0, 0)), 0x1000);
  EXPECT_EQ(a.port.latches(), (Latches{0xF7, 0x00, 0x00, 0x7F, 0x44}));
}

struct IdleCase {
  std::string name;
  std::function<void(AdapterRig&)> before;
  Captures idleWrites;  // what IdleAdapter writes from there
};

class IdleFrom : public ::testing::TestWithParam<IdleCase> {};

// IdleAdapter switches only what is on; ShutdownAdapter from the same state ends idle too.
TEST_P(IdleFrom, SwitchesOnlyWhatIsOn) {
  const IdleCase& c = GetParam();
  for (const bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "ShutdownAdapter" : "IdleAdapter");
    AdapterRig a;
    a.Idle();
    c.before(a);
    a.port.ClearLog();
    if (shutdown) {
      ShutdownAdapter(a.adapter);
    } else {
      IdleAdapter(a.adapter);
      EXPECT_EQ(LatchWrites(a.port), c.idleWrites);
    }
    EXPECT_TRUE(a.port.latch(3) & 0x20) << "Enable A on";
    EXPECT_TRUE(a.port.latch(4) & 0x40) << "Enable B on";
    EXPECT_TRUE(a.port.latch(4) & 0x08) << "data drive on";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleFrom,
    ::testing::Values(IdleCase{"AlreadyIdle", [](AdapterRig&) {}, {}},
                      IdleCase{
                          "AfterRead",  // Enable B stays on after a read
                          [](AdapterRig& a) { ReadRange(a.adapter, a.buffer, a.ticks, 0, 15, 0); },
                          {{4, 0x7F}}},
                      IdleCase{"AfterAnAddressChange",  // SetAddress switches Enable A on
                               [](AdapterRig& a) { SetAddress(a.adapter, 0x0123); },
                               {{3, 0x21}}},
                      IdleCase{"WhileDriving",
                               [](AdapterRig& a) {
                                 SetEnableA(a.adapter, true);
                                 SetEnableB(a.adapter, true);
                                 DriveData(a.adapter, true);
                               },
                               {{3, 0x77}, {4, 0x77}, {4, 0x7F}}}),
    [](const auto& info) { return info.param.name; });

// An adapter already idle sees no access at all, not even a wait.
TEST(IdleAdapter, NothingHappensWhenIdle) {
  AdapterRig a;
  a.Idle();
  IdleAdapter(a.adapter);
  EXPECT_TRUE(a.port.accesses().empty());
}

}  // namespace

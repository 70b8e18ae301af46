// Each signal operation: which latches it writes with which values, and what it waits.

#include "adapter/signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adapter/device_access.h"
#include "adapter/latch.h"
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

struct SetAddressCase {
  std::string name;
  bool writeCodeFirst;
  uint16_t address;
  Captures writes;
};

class SetAddressTest : public ::testing::TestWithParam<SetAddressCase> {};

TEST_P(SetAddressTest, WritesTheAddressLatches) {
  const SetAddressCase& c = GetParam();
  AdapterRig a;
  a.Idle();
  if (c.writeCodeFirst) {
    SelectMode(a.adapter, ProgMode::WriteCode);
    a.port.ClearLog();
    a.delay.Clear();
  }
  SetAddress(a.adapter, c.address);
  EXPECT_EQ(LatchWrites(a.port), c.writes);
  EXPECT_EQ(a.port.ChipAddress(), c.address);
  EXPECT_TRUE(a.delay.waits().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAddressTest,
    ::testing::Values(SetAddressCase{"Top51", false, 0x0FFF, {{2, 0xFF}, {3, 0x0F}}},
                      SetAddressCase{"Top52", false, 0x1FFF, {{2, 0xFF}, {3, 0x1F}, {1, 0xF5}}},
                      SetAddressCase{"AfterWriteCode", true, 0x0123, {{2, 0x23}, {3, 0x01}}},
                      SetAddressCase{"Zero", false, 0x0000, {{2, 0x00}, {3, 0x00}}}),
    [](const auto& info) { return info.param.name; });

TEST(SetAddress, Bit12StaysClearedUntilRestored) {
  AdapterRig a;
  a.Idle();
  SetAddress(a.adapter, 0x1000);
  SetAddress(a.adapter, 0x0001);  // below 0x1000: latch 1 is not written again
  EXPECT_EQ(a.port.latch(1), 0xF5);
  EXPECT_EQ(a.port.ChipAddress(), 0x1001u);
  RestoreAddressLine12(a.adapter);
  EXPECT_EQ(a.port.latch(1), 0xF7);
  EXPECT_EQ(a.port.ChipAddress(), 0x0001u);
}

struct ModeCase {
  ProgMode mode;
  uint8_t latch1, latch3;
};

class SelectModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SelectModeTest, WritesLatch1ThenLatch3AndWaits1Ms) {
  const ModeCase c = GetParam();
  AdapterRig a;
  a.Idle();
  SelectMode(a.adapter, c.mode);
  EXPECT_EQ(LatchWrites(a.port), (Captures{{1, c.latch1}, {3, c.latch3}}));
  EXPECT_EQ(a.delay.waits(), std::vector<unsigned>{1});
}

INSTANTIATE_TEST_SUITE_P(FromIdle, SelectModeTest,
                         ::testing::Values(ModeCase{ProgMode::WriteCode, 0xF7, 0x67},
                                           ModeCase{ProgMode::ReadCode, 0xF7, 0x27},
                                           ModeCase{ProgMode::WriteLockBit1, 0xF7, 0x77},
                                           ModeCase{ProgMode::WriteLockBit2, 0xF2, 0x77},
                                           ModeCase{ProgMode::WriteLockBit3, 0xF6, 0x37},
                                           ModeCase{ProgMode::ChipErase, 0xF2, 0x37}));

// The mode pins must come out the same whatever mode was selected before.
TEST(SelectMode, PinsDoNotDependOnThePreviousMode) {
  const ProgMode modes[] = {ProgMode::WriteCode,     ProgMode::ReadCode,
                            ProgMode::WriteLockBit1, ProgMode::WriteLockBit2,
                            ProgMode::WriteLockBit3, ProgMode::ChipErase};
  for (ProgMode before : modes) {
    for (ProgMode mode : modes) {
      AdapterRig fresh, changed;
      fresh.Idle();
      changed.Idle();
      SelectMode(fresh.adapter, mode);
      SelectMode(changed.adapter, before);
      SelectMode(changed.adapter, mode);
      EXPECT_EQ(changed.port.latches(), fresh.port.latches())
          << static_cast<int>(before) << " -> " << static_cast<int>(mode);
    }
  }
}

struct SignalCase {
  std::string name;
  std::function<void(Adapter&)> op;
  Captures writes;
  std::vector<unsigned> waits;  // with a program delay of 40 ms
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, FromIdle) {
  const SignalCase& c = GetParam();
  AdapterRig a;
  a.setup.programDelayMs = 40;
  a.adapter.Configure(a.setup);
  a.Idle();
  c.op(a.adapter);
  EXPECT_EQ(LatchWrites(a.port), c.writes);
  EXPECT_EQ(a.delay.waits(), c.waits);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    ::testing::Values(
        SignalCase{"ProgLow", [](Adapter& app) { SetProg(app, false); }, {{1, 0x77}}, {}},
        SignalCase{"ProgHigh", [](Adapter& app) { SetProg(app, true); }, {{1, 0xF7}}, {}},
        SignalCase{"VppOn", [](Adapter& app) { SetVpp(app, true); }, {{1, 0xB7}}, {1}},
        SignalCase{"VppOffAlreadyOff", [](Adapter& app) { SetVpp(app, false); }, {{1, 0xF7}}, {1}},
        SignalCase{"VppOnThenOff",
                   [](Adapter& app) {
                     SetVpp(app, true);
                     SetVpp(app, false);
                   },
                   {{1, 0xB7}, {1, 0xF7}},
                   {1, 1}},
        SignalCase{"P27Low", [](Adapter& app) { SetP27(app, false); }, {{3, 0x37}}, {}},
        SignalCase{"DriveOn", [](Adapter& app) { DriveData(app, true); }, {{4, 0x77}}, {}},
        SignalCase{"DriveOff", [](Adapter& app) { DriveData(app, false); }, {{4, 0x7F}}, {}},
        SignalCase{"EnableAOn", [](Adapter& app) { SetEnableA(app, true); }, {{3, 0x57}}, {40}},
        SignalCase{"EnableAOff", [](Adapter& app) { SetEnableA(app, false); }, {{3, 0x77}}, {40}},
        SignalCase{"EnableBOn", [](Adapter& app) { SetEnableB(app, true); }, {{4, 0x3F}}, {}},
        SignalCase{"Vpp12", [](Adapter& app) { SelectVpp12(app); }, {{4, 0x7F}}, {10}},
        SignalCase{"Supply5", [](Adapter& app) { SelectSupply5(app); }, {{4, 0x7F}}, {1}},
        SignalCase{"Shutdown",
                   [](Adapter& app) { ShutdownAdapter(app); },
                   {{4, 0x7F}, {4, 0x7F}, {4, 0x7F}},
                   {}},
        SignalCase{"ShutdownAfterRead",
                   [](Adapter& app) {
                     SetEnableB(app, true);
                     DriveData(app, true);
                     ShutdownAdapter(app);
                   },
                   {{4, 0x3F}, {4, 0x37}, {4, 0x37}, {4, 0x77}, {4, 0x7F}},
                   {}}),
    [](const auto& info) { return info.param.name; });

class ResetAdapterTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(ResetAdapterTest, WritesEveryLatchThenSwitchesAndWaits) {
  const unsigned delay = GetParam();
  AdapterRig a;
  a.setup.programDelayMs = delay;
  a.adapter.Configure(a.setup);
  a.adapter.shadow = {0x00, 0x00, 0x00, 0x00, 0x00};  // whatever a run left
  ResetAdapter(a.adapter);
  EXPECT_EQ(LatchWrites(a.port), (Captures{{1, 0xF7},
                                           {2, 0xFF},
                                           {3, 0x77},
                                           {4, 0xFF},
                                           {5, 0xFF},
                                           {4, 0xFF},
                                           {4, 0xFF},
                                           {4, 0x7F},
                                           {3, 0x77}}));
  EXPECT_EQ(a.delay.waits(), (std::vector<unsigned>{10, 1, delay}));
  EXPECT_EQ(a.delay.totalMs(), 11 + delay);
  EXPECT_EQ(a.port.latches(), (Latches{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
  EXPECT_EQ(a.adapter.shadow, (LatchShadow{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(ProgramDelays, ResetAdapterTest, ::testing::Values(0u, 40u, 500u));

TEST(ResetAdapter, UsesOnlyTheSelectedPort) {
  AdapterRig a;
  a.port = FakePort(0x278);
  SetAdapterBase(a.adapter, 0x278);
  ResetAdapter(a.adapter);
  for (const PortAccess& access : a.port.accesses()) {
    if (access.kind == PortAccess::Wait) continue;
    EXPECT_GE(access.address, 0x278);
    EXPECT_LE(access.address, 0x27A);
  }
  EXPECT_EQ(a.port.latches(), (Latches{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
}

// The stop path runs from inside a wait; this delay stops there once, on the chosen wait.
struct StopDelay : Delay {
  explicit StopDelay(FakePort* watched) : port(watched) {}
  FakePort* port;
  Adapter* adapter = nullptr;
  int stopAt = -1;
  int waits = 0;
  int waitsDuringStop = 0;
  bool inStop = false;
  bool stopped = false;
  Latches atStop{};
  void DelayMs(unsigned ms) override {
    if (inStop) {
      ++waitsDuringStop;
      return;
    }
    if (!stopped && waits == stopAt) {
      inStop = true;
      SafeStopAdapter(*adapter);
      inStop = false;
      stopped = true;
      atStop = port->latches();
    }
    ++waits;
    port->NoteWait(ms);
  }
};

struct StopRig : BasicAdapterRig<StopDelay> {
  StopRig() { delay.adapter = &adapter; }
};

// Safe: programming voltage off, ALE/PROG high, data drive released, both enables off.
void ExpectSafe(const Latches& l, const std::string& where) {
  EXPECT_NE(l[0] & 0x40, 0) << where << ": programming voltage on";
  EXPECT_NE(l[0] & 0x80, 0) << where << ": ALE/PROG low";
  EXPECT_NE(l[3] & 0x08, 0) << where << ": data driven";
  EXPECT_NE(l[2] & 0x20, 0) << where << ": Enable A on";
  EXPECT_NE(l[3] & 0x40, 0) << where << ": Enable B on";
}

TEST(SafeStopAdapter, DuringTheFirstProgrammingPulse) {
  StopRig a;
  a.setup.programDelayMs = 40;
  a.adapter.Configure(a.setup);
  ResetAdapter(a.adapter);
  a.buffer[0x10] = 0x5A;
  // Waits of ProgramRange up to the pulse: 100, Vpp off 1, Enable A 40, 1000, mode 1,
  // Vpp on 1, WriteCode 1, then the 1 ms pulse itself (the eighth).
  a.delay.waits = 0;
  a.delay.stopAt = 7;
  ProgramRange(a.adapter, a.buffer, a.ticks, 0x10, 0x10, 0x10);
  ASSERT_TRUE(a.delay.stopped);
  // Before the stop: latch 1 0x37 (Vpp on, PROG low), latch 3 0x40, latch 4 0x37.
  EXPECT_EQ(a.delay.atStop, (Latches{0xF7, 0x10, 0x60, 0x7F, 0x5A}));
  EXPECT_EQ(a.delay.waitsDuringStop, 0);
}

// Whatever wait the stop comes at, the adapter ends up safe.
TEST(SafeStopAdapter, SafeAtEveryWaitOfEveryOperation) {
  struct Op {
    std::string name;
    std::function<void(StopRig&)> run;
  };
  const Op ops[] = {
      {"Program", [](StopRig& a) { ProgramRange(a.adapter, a.buffer, a.ticks, 0, 3, 0); }},
      {"Erase", [](StopRig& a) { EraseChip(a.adapter); }},
      {"Lock", [](StopRig& a) { ProgramLockBits(a.adapter, 3); }},
      {"Read", [](StopRig& a) { ReadRange(a.adapter, a.buffer, a.ticks, 0, 3, 0); }},
  };
  for (const Op& op : ops) {
    for (int stopAt = 0;; ++stopAt) {
      StopRig a;
      a.setup.programDelayMs = 2;
      a.adapter.Configure(a.setup);
      ResetAdapter(a.adapter);
      a.buffer = {0x00, 0x12, 0xFF, 0x34};
      a.port.SetChip([&a](unsigned address) { return a.buffer[address & 0x1FFF]; });
      a.delay.waits = 0;
      a.delay.stopAt = stopAt;
      op.run(a);
      if (!a.delay.stopped) break;
      ExpectSafe(a.delay.atStop, op.name + " wait " + std::to_string(stopAt));
      EXPECT_EQ(a.delay.waitsDuringStop, 0);
    }
  }
}
}  // namespace

// Each device operation, access by access and wait by wait, against the same steps written
// out with the signal operations in their documented order.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "support/adapter_rig.h"

namespace {
constexpr unsigned kDelay = 7;

void ReadAt(Adapter& app, uint16_t a) {
  SetAddress(app, a);
  SetP27(app, false);
  ReadDataByte(app);
  SetP27(app, true);
}

// One attempt of ProgramByte that verifies at its first read.
void AttemptThatVerifies(Adapter& app, uint8_t d, unsigned w) {
  SelectMode(app, ProgMode::WriteCode);
  WriteLatch(app, 5, d);
  DriveData(app, true);
  SetProg(app, false);
  app.delay().DelayMs(w);
  SetProg(app, true);
  SetVpp(app, false);
  DriveData(app, false);
  app.delay().DelayMs(app.programDelayMs());
  SetP27(app, false);
  ReadDataByte(app);
  SetP27(app, true);
}

// A chip that holds what the data latch holds, except that address 0x0011 takes its byte
// only from a pulse of 2 ms and reads 0x00 after a narrower one; 0x1013 reads 0x00 and the
// rest of the upper half 0xFF.
uint8_t ChipByte(const FakePort& port, unsigned a) {
  if (a == 0x1013) return 0x00;
  if (a >= 0x1000) return 0xFF;
  if (a != 0x0011) return port.latch(5);
  const std::vector<ProgPulse> pulses = ProgPulses({0xF7, 0xFF, 0x77, 0x7F, 0xFF}, port.captures());
  return pulses.empty() || pulses.back().widthMs >= 2 ? port.latch(5) : uint8_t{0x00};
}

struct SequenceCase {
  std::string name;
  std::function<void(AdapterRig&)> operation;
  std::function<void(Adapter&)> steps;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, SameAccessesAndWaits) {
  const SequenceCase& c = GetParam();
  auto run = [](const std::function<void(AdapterRig&)>& body) {
    AdapterRig a;
    a.setup.deviceTop = kDeviceTop52;
    a.setup.programDelayMs = kDelay;
    a.Idle();
    a.buffer.fill(0xFF);
    a.buffer[0x10] = 0x12;
    a.buffer[0x11] = 0x34;
    const FakePort& port = a.port;
    a.port.SetChip([&port](unsigned address) { return ChipByte(port, address); });
    body(a);
    return a.port.accesses();
  };
  EXPECT_EQ(run(c.operation), run([&c](AdapterRig& a) { c.steps(a.adapter); }));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SequenceTest,
    ::testing::Values(
        SequenceCase{
            "ReadRange",
            [](AdapterRig& r) { ReadRange(r.adapter, r.buffer, r.ticks, 0x0FFE, 0x1001, 0x20); },
            [](Adapter& app) {
              SelectSupply5(app);
              SetEnableA(app, true);
              SelectVpp12(app);
              SetAddress(app, 0);
              SetVpp(app, false);
              SelectMode(app, ProgMode::ReadCode);
              SetProg(app, true);
              DriveData(app, false);
              SetEnableB(app, true);
              app.delay().DelayMs(5);
              for (uint16_t a = 0x0FFE; a <= 0x1001; ++a) ReadAt(app, a);
              RestoreAddressLine12(app);
              SetEnableA(app, false);
            }},
        SequenceCase{"CompareRange",
                     [](AdapterRig& r) {
                       EXPECT_EQ(CompareRange(r.adapter, r.buffer, r.ticks, 0x1010, 0x1020, 0x20),
                                 0x1013);
                     },
                     [](Adapter& app) {
                       SetAddress(app, 0);
                       SetEnableA(app, true);
                       SetEnableB(app, true);
                       SelectMode(app, ProgMode::ReadCode);
                       SetProg(app, true);
                       for (uint16_t a = 0x1010; a <= 0x1013; ++a) ReadAt(app, a);
                       SetProg(app, true);
                       SetEnableA(app, false);
                       SetEnableB(app, false);
                       RestoreAddressLine12(app);
                     }},
        SequenceCase{"BlankCheck",
                     [](AdapterRig& rig) {
                       const BlankResult r = BlankCheck(rig.adapter, rig.ticks, 0, kDeviceTop52);
                       EXPECT_FALSE(r.blank);
                       EXPECT_EQ(r.next, 0x1014);
                     },
                     [](Adapter& app) {
                       SetEnableB(app, true);
                       SetEnableA(app, true);
                       SelectMode(app, ProgMode::ReadCode);
                       SetProg(app, true);
                       for (uint16_t a = 0; a <= 0x1013; ++a) ReadAt(app, a);
                       SetEnableA(app, false);
                       SetEnableB(app, false);
                       RestoreAddressLine12(app);
                     }},
        SequenceCase{"EraseChip", [](AdapterRig& r) { EraseChip(r.adapter); },
                     [](Adapter& app) {
                       SetEnableA(app, true);
                       SetEnableB(app, true);
                       SetProg(app, true);
                       SelectMode(app, ProgMode::ChipErase);
                       SetVpp(app, true);
                       SetProg(app, false);
                       app.delay().DelayMs(500);
                       app.delay().DelayMs(20 * kDelay);
                       SetProg(app, true);
                       SetVpp(app, false);
                       app.delay().DelayMs(2 * kDelay);
                       SetEnableA(app, false);
                       SetEnableB(app, false);
                       app.delay().DelayMs(2 * kDelay);
                     }},
        SequenceCase{"ProgramLockBits2", [](AdapterRig& r) { ProgramLockBits(r.adapter, 2); },
                     [](Adapter& app) {
                       SetEnableA(app, true);
                       SetEnableB(app, true);
                       SetProg(app, true);
                       SetVpp(app, true);
                       for (ProgMode mode : {ProgMode::WriteLockBit1, ProgMode::WriteLockBit2}) {
                         SelectMode(app, mode);
                         SetProg(app, false);
                         app.delay().DelayMs(25);
                         SetProg(app, true);
                       }
                       SetVpp(app, false);
                       SetEnableA(app, false);
                       SetEnableB(app, false);
                     }},
        // 0x10 verifies at once, 0x11 needs a second, wider pulse, 0x12 is skipped.
        SequenceCase{"ProgramRange",
                     [](AdapterRig& r) {
                       EXPECT_EQ(ProgramRange(r.adapter, r.buffer, r.ticks, 0x0010, 0x0012, 0x10),
                                 0x2000);
                     },
                     [](Adapter& app) {
                       app.delay().DelayMs(100);
                       SetAddress(app, 0);
                       SetVpp(app, false);
                       SetEnableB(app, true);
                       SetEnableA(app, true);
                       app.delay().DelayMs(1000);
                       SetProg(app, true);
                       SelectMode(app, ProgMode::WriteCode);
                       SetVpp(app, true);
                       SetAddress(app, 0x10);
                       AttemptThatVerifies(app, 0x12, 1);
                       RestoreAddressLine12(app);
                       SetVpp(app, true);
                       SetAddress(app, 0x11);
                       // The first attempt at 1 ms: twenty reads that do not match.
                       SelectMode(app, ProgMode::WriteCode);
                       WriteLatch(app, 5, 0x34);
                       DriveData(app, true);
                       SetProg(app, false);
                       app.delay().DelayMs(1);
                       SetProg(app, true);
                       SetVpp(app, false);
                       DriveData(app, false);
                       app.delay().DelayMs(kDelay);
                       for (int k = 0; k < 20; ++k) {
                         SetP27(app, false);
                         ReadDataByte(app);
                         SetP27(app, true);
                       }
                       SetVpp(app, true);
                       SetAddress(app, 0x11);
                       AttemptThatVerifies(app, 0x34, 2);
                       RestoreAddressLine12(app);
                       SetVpp(app, true);
                       SetAddress(app, 0x12);
                       RestoreAddressLine12(app);
                       SetVpp(app, false);
                       SetEnableA(app, false);
                       SetEnableB(app, false);
                       app.delay().DelayMs(10);
                       SetAddress(app, 0);
                     }}),
    [](const auto& info) { return info.param.name; });
}  // namespace

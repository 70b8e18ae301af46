// The latch write and the byte read, access by access.

#include "adapter/latch.h"

#include <gtest/gtest.h>

#include "support/adapter_rig.h"

using namespace r5x;

namespace {
// The status and control registers sit one and two above the base, so expected accesses can be
// spelled as absolute addresses.
constexpr uint16_t kBase = 0x378, kData = 0x378, kStatus = 0x379, kControl = 0x37A;

PortAccess Data(uint8_t v) { return {PortAccess::Out, kData, v}; }
PortAccess Control(uint8_t v) { return {PortAccess::Out, kControl, v}; }
// For a read, the value is what the port returned, so an expected list fixes the scripted status
// bytes as well as the order of accesses.
PortAccess Status(uint8_t v) { return {PortAccess::In, kStatus, v}; }

// Puts the fake port and the adapter on the same base. Both steps belong together, because the
// expected accesses name 0x378 to 0x37A.
struct LatchRig : AdapterRig {
  LatchRig() {
    port = FakePort(kBase);
    SetAdapterBase(adapter, kBase);
  }
};

TEST(SetAdapterBase, StatusAndControlFollowTheBase) {
  AdapterRig a;
  SetAdapterBase(a.adapter, 0x278);
  EXPECT_EQ(a.adapter.ports.data, 0x278);
  EXPECT_EQ(a.adapter.ports.status, 0x279);
  EXPECT_EQ(a.adapter.ports.control, 0x27A);
}

// The control bytes that address one latch: clock is select with bit 2 (0x04) added, as in 0x09
// and 0x0D for latch 2.
struct LatchControls {
  int latch;
  uint8_t select, clock;
};

class WriteLatchTest : public ::testing::TestWithParam<LatchControls> {};

TEST_P(WriteLatchTest, NineWritesAroundTheClockEdge) {
  const LatchControls c = GetParam();
  LatchRig a;
  WriteLatch(a.adapter, c.latch, 0x5A);
  // The data byte is on the port before the clock byte goes out and stays until select is back;
  // only then do control and data return to zero.
  const std::vector<PortAccess> expected{Control(0x00),     Data(0x00),    Control(0x00),
                                         Control(c.select), Data(0x5A),    Control(c.clock),
                                         Control(c.select), Control(0x00), Data(0x00)};
  EXPECT_EQ(a.port.accesses(), expected);
  EXPECT_EQ(a.port.latch(c.latch), 0x5A);
  // Exactly one capture: the other control writes around the pulse must not clock this latch again
  // or disturb another.
  const std::vector<LatchCapture> captured{{c.latch, 0x5A, 0}};
  EXPECT_EQ(a.port.captures(), captured);
}

INSTANTIATE_TEST_SUITE_P(EveryLatch, WriteLatchTest,
                         ::testing::Values(LatchControls{1, 0x01, 0x05},
                                           LatchControls{2, 0x09, 0x0D},
                                           LatchControls{3, 0x0B, 0x0F},
                                           LatchControls{4, 0x02, 0x06},
                                           LatchControls{5, 0x0A, 0x0E}));

TEST(WriteLatch, LeavesTheShadowAlone) {
  LatchRig a;
  WriteLatch(a.adapter, 3, 0x00);
  EXPECT_EQ(a.adapter.shadow, kLatchStartValues);
}

// The numbers lie on both sides of the valid 1 to 5. Not even the leading control write may go
// out.
TEST(WriteLatch, NoSuchLatchTouchesNothing) {
  LatchRig a;
  for (int latch : {0, 6, 7, -1}) WriteLatch(a.adapter, latch, 0x12);
  EXPECT_TRUE(a.port.accesses().empty());
}

struct StatusPair {
  uint8_t first, second, byte;
};

class ReadDataByteTest : public ::testing::TestWithParam<StatusPair> {};

// The upper four bits of each status byte carry a nibble with bit 7 inverted, high nibble first.
// For 0x20 and 0xD0: 2 xor 8 is A, D xor 8 is 5, giving 0xA5. The lower four bits are ignored, so
// 0x80 and 0x8F both give 0.
TEST_P(ReadDataByteTest, HalvesFromTwoStatusReads) {
  const StatusPair p = GetParam();
  LatchRig a;
  a.port.ScriptStatus({p.first, p.second});
  EXPECT_EQ(ReadDataByte(a.adapter), p.byte);
  // Control 0x00 goes with the high nibble and 0x04 with the low one, so swapping the reads would
  // swap the halves.
  const std::vector<PortAccess> expected{Control(0x00),    Status(p.first), Control(0x04),
                                         Status(p.second), Data(0xFF),      Control(0x00)};
  EXPECT_EQ(a.port.accesses(), expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, ReadDataByteTest,
                         ::testing::Values(StatusPair{0x20, 0xD0, 0xA5},
                                           StatusPair{0x7F, 0x7F, 0xFF},
                                           StatusPair{0x80, 0x8F, 0x00},
                                           StatusPair{0x0F, 0x00, 0x88},
                                           StatusPair{0xF0, 0xF0, 0x77}));

TEST(ReadDataByte, EveryByteComesBackFromItsStatusPair) {
  LatchRig a;
  // An int counter, since a uint8_t would wrap at 0xFF and never end the loop.
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const auto pair = StatusPairFor(static_cast<uint8_t>(byte));
    a.port.ScriptStatus({pair[0], pair[1]});
    EXPECT_EQ(ReadDataByte(a.adapter), byte);
  }
}

// The read itself doesn't clear the data register first; the low level comes from the last write
// of WriteLatch.
TEST(ReadDataByte, AfterALatchWriteTheDataRegisterIsLowDuringReadsAndHighAfter) {
  LatchRig a;
  WriteLatch(a.adapter, 5, 0xC3);
  ReadDataByte(a.adapter);
  // Neither 0x00 nor 0xFF, so a read before any data write would fail the check.
  uint8_t data = 0xEE;
  int reads = 0;
  for (const PortAccess& access : a.port.accesses()) {
    if (access.kind == PortAccess::Out && access.address == kData) data = access.value;
    if (access.kind == PortAccess::In) {
      ++reads;
      EXPECT_EQ(data, 0x00);
    }
  }
  // Without this count the check inside the loop would pass even if no read took place.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(a.port.data(), 0xFF);
  EXPECT_EQ(a.port.control(), 0x00);
}

TEST(ReadDataByte, NeitherOperationWaits) {
  LatchRig a;
  WriteLatch(a.adapter, 1, 0x00);
  ReadDataByte(a.adapter);
  EXPECT_TRUE(a.delay.waits().empty());
}
}  // namespace

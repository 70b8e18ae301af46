// The device operations: their sequences as the latches see them, their waits, their
// progress bars and their results.

#include "adapter/device_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

#include "adapter/signals.h"
#include "support/adapter_rig.h"

using namespace r5x;

namespace {
using Latches = std::array<uint8_t, 5>;
// Element i holds latch i + 1. Idle leaves Vpp, both enables and the data drive off: 0xF7 has bit
// 0x40 set, 0x77 has 0x20 set, and 0x7F has both 0x40 and 0x08 set. These signals are active low
// in the latches.
constexpr Latches kIdle{0xF7, 0xFF, 0x77, 0x7F, 0xFF};

struct DriverRig : AdapterRig {
  // The setup must reach the adapter through Configure before Idle, and the rig must end in the
  // idle state, because Pulses() replays the captures on top of kIdle.
  explicit DriverRig(int16_t deviceTop = kDeviceTop51, unsigned programDelay = 40) {
    setup.deviceTop = deviceTop;
    setup.programDelayMs = programDelay;
    adapter.Configure(setup);
    Idle();
  }
  int TicksOnScreen() const { return ticks.count; }
  // The chip holds what the buffer holds (as if programmed from it).
  void ChipMirrorsBuffer(int offset = 0) {
    // The lambda reads the buffer when the chip is read, so bytes stored after this call show up
    // too. The mask wraps the sum into 0..0x1FFF, which also makes negative offsets work: offset
    // -0xC0 maps chip address 0x100 to index 0x40.
    port.SetChip(
        [this, offset](unsigned a) { return buffer[static_cast<size_t>((a + offset) & 0x1FFF)]; });
  }
  // The replay starts from kIdle, so it needs the full log since idle. A test that clears the log
  // part way must call ProgPulses itself with the latches of that moment, as the OneAttemptInOrder
  // test does.
  std::vector<ProgPulse> Pulses() const { return ProgPulses(kIdle, port.captures()); }
  // Every value latch 2 (the low address byte) took.
  std::vector<uint8_t> LowAddresses() const {
    std::vector<uint8_t> out;
    for (const LatchCapture& c : port.captures())
      if (c.latch == 2) out.push_back(c.value);
    return out;
  }
  // Counts writes to latch 5 even when the value stays the same, so zero means that no data byte
  // was put out at all.
  int DataLatchWrites() const {
    int n = 0;
    for (const LatchCapture& c : port.captures()) n += c.latch == 5;
    return n;
  }
};

// Mode pins of a latch snapshot: P2.6, P2.7, P3.6, P3.7.
struct Pins {
  int p26, p27, p36, p37;
  // Lets EXPECT_EQ compare whole pin sets and vectors of them.
  bool operator==(const Pins&) const = default;
};
// P2.6 and P2.7 come from bits 4 and 6 of latch 3, P3.6 and P3.7 from bits 2 and 0 of latch 1.
// Example: the state after an erase has latch 1 = 0xF2 and latch 3 = 0x37, which gives {1, 0, 0,
// 0}, equal to kErase.
Pins ModePins(const Latches& l) {
  return {(l[2] >> 4) & 1, (l[2] >> 6) & 1, (l[0] >> 2) & 1, l[0] & 1};
}
// The order is P2.6, P2.7, P3.6, P3.7. The idle latches also decode to {1, 1, 1, 1}, the same as
// kLock1, so the mode pins alone do not prove that a lock bit is being programmed; the tests check
// the pulse, Vpp and the enables as well.
constexpr Pins kWriteCode{0, 1, 1, 1}, kReadCode{0, 0, 1, 1}, kLock1{1, 1, 1, 1},
    kLock2{1, 1, 0, 0}, kLock3{1, 0, 1, 0}, kErase{1, 0, 0, 0};
// A cleared bit means on, for Vpp as for the two enables and the data drive below.
bool VppOn(const Latches& l) { return (l[0] & 0x40) == 0; }
bool EnableAOn(const Latches& l) { return (l[2] & 0x20) == 0; }
bool EnableBOn(const Latches& l) { return (l[3] & 0x40) == 0; }
bool DataDriven(const Latches& l) { return (l[3] & 0x08) == 0; }

// ---------------------------------------------------------------------------------------
// Latch values each operation leaves, started from the idle state.

struct AfterCase {
  std::string name;
  // Runs the operation on a fresh idle rig and may hold its own expectations about the result.
  std::function<void(DriverRig&)> run;
  // The expected end state of latches 1 to 5, in that order.
  Latches latches;
};

class LatchesAfterTest : public ::testing::TestWithParam<AfterCase> {};

TEST_P(LatchesAfterTest, FromIdle) {
  DriverRig d;
  GetParam().run(d);
  EXPECT_EQ(d.port.latches(), GetParam().latches);
  // The shadows mirror latches 1, 3 and 4 at all times.
  EXPECT_EQ(d.adapter.shadow[0], d.port.latch(1));
  EXPECT_EQ(d.adapter.shadow[2], d.port.latch(3));
  EXPECT_EQ(d.adapter.shadow[3], d.port.latch(4));
}

// The rows pin down how the operations differ at their end. ReadRange leaves Enable B on (0x3F in
// latch 4) while the others leave it off (0x7F). ProgramRange leaves address 0 on the latches with
// latch 3 at 0x00, and the last byte written stays on the data latch.
INSTANTIATE_TEST_SUITE_P(
    Operations, LatchesAfterTest,
    ::testing::Values(
        AfterCase{"ReadRange",
                  [](DriverRig& d) { ReadRange(d.adapter, d.buffer, d.ticks, 0, 0x0FFF, 0); },
                  {0xF7, 0xFF, 0x6F, 0x3F, 0xFF}},
        AfterCase{"CompareRange",
                  [](DriverRig& d) {
                    d.ChipMirrorsBuffer();
                    EXPECT_EQ(AsScreenResult(d.adapter, CompareRange(d.adapter, d.buffer, d.ticks,
                                                                     0, 0x0FFF, 0)),
                              0x1000);
                  },
                  {0xF7, 0xFF, 0x6F, 0x7F, 0xFF}},
        AfterCase{
            "BlankCheck",
            [](DriverRig& d) { EXPECT_TRUE(BlankCheck(d.adapter, d.ticks, 0, 0x0FFF).blank); },
            {0xF7, 0xFF, 0x6F, 0x7F, 0xFF}},
        AfterCase{"EraseChip",
                  [](DriverRig& d) { EraseChip(d.adapter); },
                  {0xF2, 0xFF, 0x37, 0x7F, 0xFF}},
        AfterCase{"ProgramLockBits3",
                  [](DriverRig& d) { ProgramLockBits(d.adapter, 3); },
                  {0xF6, 0xFF, 0x37, 0x7F, 0xFF}},
        AfterCase{"ProgramRange",
                  [](DriverRig& d) {
                    // The bytes are 0x40 to 0x4F, none of them blank, so each one is programmed
                    // and 0x4F is the value that remains in latch 5.
                    for (int a = 0; a < 16; ++a) d.buffer[a] = static_cast<uint8_t>(0x40 + a);
                    d.ChipMirrorsBuffer();
                    EXPECT_EQ(AsScreenResult(d.adapter,
                                             ProgramRange(d.adapter, d.buffer, d.ticks, 0, 15, 0)),
                              0x1000);
                  },
                  {0xF7, 0x00, 0x00, 0x7F, 0x4F}},
        AfterCase{"ProgramRangeAbove4K",
                  [](DriverRig& d) {
                    // The rig was built with the smaller chip, so the top is changed and Configure
                    // run again before the operation. The no-failure result then becomes 0x2000
                    // instead of 0x1000.
                    d.setup.deviceTop = kDeviceTop52;
                    d.adapter.Configure(d.setup);
                    d.buffer[0x1800] = 0x21;
                    d.ChipMirrorsBuffer();
                    EXPECT_EQ(AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks,
                                                                     0x1800, 0x1800, 0x1800)),
                              0x2000);
                  },
                  {0xF7, 0x00, 0x00, 0x7F, 0x21}},
        AfterCase{"ReadRangeAbove4K",
                  [](DriverRig& d) {
                    d.setup.deviceTop = kDeviceTop52;
                    d.adapter.Configure(d.setup);
                    // The last address is 0x10FF: latch 2 keeps 0xFF and the low four bits of
                    // latch 3 are 0. Latch 1 ends at its idle value 0xF7 although address bit 12
                    // was set during the read.
                    ReadRange(d.adapter, d.buffer, d.ticks, 0x1000, 0x10FF, 0);
                  },
                  {0xF7, 0xFF, 0x60, 0x3F, 0xFF}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Conditions on the pins whenever the chip is read: read mode, output enable low, data
// drive released, both enables on.

struct ReadOp {
  std::string name;
  std::function<void(DriverRig&)> run;
};

class ReadConditionsTest : public ::testing::TestWithParam<ReadOp> {};

TEST_P(ReadConditionsTest, EveryChipReadInReadModeWithEnablesOn) {
  DriverRig d(kDeviceTop52);
  int reads = 0;
  // The callback runs inside the status read, so the latches it takes are the pin state at the
  // moment of that read. Checking them after the operation would show the end state instead.
  d.port.SetChip([&](unsigned) {
    const Latches l = d.port.latches();
    ++reads;
    EXPECT_EQ(ModePins(l), kReadCode);
    EXPECT_TRUE(EnableAOn(l));
    EXPECT_TRUE(EnableBOn(l));
    EXPECT_FALSE(DataDriven(l));
    EXPECT_FALSE(VppOn(l));
    // 0xFF equals the rig's untouched buffer and counts as blank, so neither the compare nor the
    // blank check stops early and the whole range is examined.
    return uint8_t{0xFF};
  });
  GetParam().run(d);
  // Without this the test would pass when an operation never reads the chip, since the
  // expectations sit in the callback.
  EXPECT_GT(reads, 0);
}

// The read and compare ranges run from 0x0FF0 to 0x100F, across the 4K boundary, so the conditions
// are also checked while address bit 12 changes.
INSTANTIATE_TEST_SUITE_P(
    ReadLoops, ReadConditionsTest,
    ::testing::Values(
        ReadOp{"Read",
               [](DriverRig& d) { ReadRange(d.adapter, d.buffer, d.ticks, 0x0FF0, 0x100F, 0); }},
        ReadOp{"Compare",
               [](DriverRig& d) { CompareRange(d.adapter, d.buffer, d.ticks, 0x0FF0, 0x100F, 0); }},
        ReadOp{"Blank", [](DriverRig& d) { BlankCheck(d.adapter, d.ticks, 0, 0x1FFF); }}),
    [](const auto& info) { return info.param.name; });

TEST(ReadRange, StoresEachChipByteAtItsBufferIndex) {
  DriverRig d(kDeviceTop52);
  d.buffer.fill(0x5A);
  // The high address byte goes into the value, so a byte from the wrong 256-byte page is noticed.
  // Example: address 0x1000 gives 0x00 ^ 0x10 ^ 0x33 = 0x23, which must land at buffer index
  // 0x108.
  d.port.SetChip([](unsigned a) { return static_cast<uint8_t>(a ^ (a >> 8) ^ 0x33); });
  ReadRange(d.adapter, d.buffer, d.ticks, 0x0FF8, 0x1007, 0x0100);
  for (int k = 0; k < 16; ++k) {
    const unsigned a = 0x0FF8 + static_cast<unsigned>(k);
    EXPECT_EQ(d.buffer[0x100 + k], static_cast<uint8_t>(a ^ (a >> 8) ^ 0x33)) << k;
  }
  // The bytes just before and just after the 16 stored ones must keep the fill value.
  EXPECT_EQ(d.buffer[0x0FF], 0x5A);
  EXPECT_EQ(d.buffer[0x110], 0x5A);
}

TEST(ReadRange, StopsAfterTheLastBufferIndex) {
  DriverRig d;
  d.buffer.fill(0x5A);
  d.port.SetChip([](unsigned a) { return static_cast<uint8_t>(a * 7); });
  // 4096 addresses are asked for, but from index 8000 the buffer has room for 8192 - 8000 = 192
  // bytes. The read ends there with two status reads per byte, and the progress bar still gets its
  // full 15 ticks.
  ReadRange(d.adapter, d.buffer, d.ticks, 0, 0x0FFF, 8000);
  EXPECT_EQ(d.port.statusReads(), 2 * 192);
  for (int k = 0; k < 192; ++k) EXPECT_EQ(d.buffer[8000 + k], static_cast<uint8_t>(k * 7));
  EXPECT_EQ(d.buffer[7999], 0x5A);
  EXPECT_EQ(d.TicksOnScreen(), 15);
}

TEST(ReadRange, WaitsItsSettleTimes) {
  DriverRig d(kDeviceTop51, 40);
  ReadRange(d.adapter, d.buffer, d.ticks, 0, 3, 0);
  // Supply 1, Enable A 40, Vpp level 10, Vpp off 1, mode 1, settle 5, Enable A off 40;
  // nothing per byte.
  EXPECT_EQ(d.delay.waits(), (std::vector<unsigned>{1, 40, 10, 1, 1, 5, 40}));
}

TEST(CompareRange, ReturnsTheFirstMismatchAndStopsThere) {
  DriverRig d;
  for (int a = 0; a < 0x1000; ++a) d.buffer[a] = static_cast<uint8_t>(a);
  // Two addresses differ from the buffer, so returning 0x234 shows that the first one is reported.
  // The status reads confirm that the loop stopped there: 0x100 to 0x234 is 309 bytes, two reads
  // each.
  d.port.SetChip(
      [&](unsigned a) { return static_cast<uint8_t>(a == 0x234 || a == 0x300 ? 0xEE : a); });
  EXPECT_EQ(
      AsScreenResult(d.adapter, CompareRange(d.adapter, d.buffer, d.ticks, 0x0100, 0x0FFF, 0x0100)),
      0x234);
  EXPECT_EQ(d.port.statusReads(), 2 * (0x234 - 0x100 + 1));
  EXPECT_EQ(d.TicksOnScreen(), 15);
}

TEST(CompareRange, PairsChipAddressesWithTheBufferFromStartBuffer) {
  DriverRig d;
  // Neighbouring bytes differ by 13 modulo 256, so a pairing that is off by one fails at the first
  // byte.
  for (int b = 0; b < 0x2000; ++b) d.buffer[b] = static_cast<uint8_t>(b * 13);
  d.ChipMirrorsBuffer(0x0800);
  EXPECT_EQ(
      AsScreenResult(d.adapter, CompareRange(d.adapter, d.buffer, d.ticks, 0x0000, 0x0FFF, 0x0800)),
      0x1000);
  // With the start moved to 0x0801, chip address 0 still holds buffer[0x0800] = 0x00 but is
  // compared with buffer[0x0801] = 0x0D. The result 0 is the chip address of the mismatch, not a
  // buffer index.
  EXPECT_EQ(
      AsScreenResult(d.adapter, CompareRange(d.adapter, d.buffer, d.ticks, 0x0000, 0x0FFF, 0x0801)),
      0x0000);
}

TEST(CompareRange, ReachingTheBufferEndCountsAsEqual) {
  DriverRig d;
  d.ChipMirrorsBuffer();
  // From index 8100 there are 92 bytes left in the buffer. The compare ends after them and gives
  // the same 0x1000 as a full match, so the result does not tell how much of the range was
  // compared.
  EXPECT_EQ(AsScreenResult(d.adapter, CompareRange(d.adapter, d.buffer, d.ticks, 0, 0x0FFF, 8100)),
            0x1000);
  EXPECT_EQ(d.port.statusReads(), 2 * 92);
}

TEST(CompareRange, NoFailureIsTheTopOfTheSelectedChipPlusOne) {
  DriverRig d(kDeviceTop52);
  d.ChipMirrorsBuffer();
  EXPECT_EQ(AsScreenResult(d.adapter, CompareRange(d.adapter, d.buffer, d.ticks, 0, 0x1FFF, 0)),
            0x2000);
}

// ---------------------------------------------------------------------------------------
// Buffer indexes outside 0..8191 are never touched: a negative start does nothing.

struct NegativeStartCase {
  std::string name;
  int16_t bufStart;
};

// Runs each start index through reading, comparing and programming, each with a rig of its own so
// that the counts begin at zero.
class NegativeStartTest : public ::testing::TestWithParam<NegativeStartCase> {};

TEST_P(NegativeStartTest, NoChipAccessAndAllTicks) {
  const int16_t start = GetParam().bufStart;
  {
    DriverRig d;
    // The fake chip reads 0xFF when no content is set, so a single stray store into the zeroed
    // buffer would be seen.
    d.buffer.fill(0x00);
    ReadRange(d.adapter, d.buffer, d.ticks, 0, 0x00FF, start);
    EXPECT_EQ(d.port.statusReads(), 0);
    EXPECT_EQ(d.TicksOnScreen(), 15);
    EXPECT_TRUE(std::all_of(d.buffer.begin(), d.buffer.end(), [](uint8_t b) { return b == 0; }));
  }
  {
    DriverRig d;
    EXPECT_EQ(
        AsScreenResult(d.adapter, CompareRange(d.adapter, d.buffer, d.ticks, 0, 0x00FF, start)),
        0x1000);
    EXPECT_EQ(d.port.statusReads(), 0);
    EXPECT_EQ(d.TicksOnScreen(), 15);
  }
  {
    DriverRig d;
    // Zero is not blank, so any index that was accepted would cause a data latch write and a
    // pulse.
    d.buffer.fill(0x00);
    EXPECT_EQ(
        AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0, 0x00FF, start)),
        0x1000);
    EXPECT_EQ(d.DataLatchWrites(), 0);
    EXPECT_TRUE(d.Pulses().empty());
    // Programming has a bar of 16 ticks, against 15 for reading and comparing, and it is written
    // in full even when nothing is done.
    EXPECT_EQ(d.TicksOnScreen(), 16);
  }
}

// Masked with 0x1FFF, -1 would become 8191 and -8192 would become 0, both valid indexes, so an
// implementation that wraps the index instead of rejecting it fails here.
INSTANTIATE_TEST_SUITE_P(Starts, NegativeStartTest,
                         ::testing::Values(NegativeStartCase{"MinusOne", -1},
                                           NegativeStartCase{"Minus8192", -8192},
                                           NegativeStartCase{"Lowest", -32768}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Progress bars: how many ticks, and at which address each one comes.

enum class Op { Read, Compare, Blank, Program };

struct TickCase {
  std::string name;
  Op op;
  int16_t deviceTop;
  int16_t first, last;
  unsigned firstTickAt;  // address of the first tick inside the loop
  // Addresses from one tick to the next: one more than the step. A step of 256 gives ticks 257
  // apart.
  unsigned spacing;
  int inLoop;
  int atEnd;             // ticks written after the loop, at the last address processed
  unsigned lastAddress;  // the address on the pins when the end ticks come
};

class TickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTest, CountAndPlace) {
  const TickCase& c = GetParam();
  DriverRig d(c.deviceTop);
  // The untouched buffer is all 0xFF, so the chip matches it and is blank too: no operation ends
  // early and the bar shows its normal pacing.
  d.ChipMirrorsBuffer();
  switch (c.op) {
    case Op::Read:
      ReadRange(d.adapter, d.buffer, d.ticks, c.first, c.last, 0);
      break;
    case Op::Compare:
      CompareRange(d.adapter, d.buffer, d.ticks, c.first, c.last, 0);
      break;
    case Op::Blank:
      BlankCheck(d.adapter, d.ticks, c.first, c.last);
      break;
    case Op::Program:
      ProgramRange(d.adapter, d.buffer, d.ticks, c.first, c.last,
                   0);  // an all-0xFF buffer: nothing is pulsed
      break;
  }
  std::vector<unsigned> expected;
  for (int k = 0; k < c.inLoop; ++k) expected.push_back(c.firstTickAt + c.spacing * k);
  for (int k = 0; k < c.atEnd; ++k) expected.push_back(c.lastAddress);
  // Compares the address of each tick, in order, so a bar with the right length but the wrong
  // pacing fails.
  EXPECT_EQ(d.ticks.addressAtTick, expected);
  EXPECT_EQ(d.TicksOnScreen(), c.inLoop + c.atEnd);
}

// In each row the ticks in the loop and at the end add up to 15 for Read and Compare and to 16 for
// Blank and Program. Example: Program17 ticks at 1, 3, ... 15, which is 8 ticks, and the other 8
// follow at address 16. An empty range still gets the whole bar, with address 0 on the pins.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TickTest,
    ::testing::Values(
        // 4096 addresses: step (4096 + 2) div 16 = 256, or 4096 div 16 = 256.
        TickCase{"Read4K", Op::Read, kDeviceTop51, 0, 0x0FFF, 256, 257, 15, 0, 0x0FFF},
        TickCase{"Compare4K", Op::Compare, kDeviceTop51, 0, 0x0FFF, 257, 257, 15, 0, 0x0FFF},
        TickCase{"Blank4K", Op::Blank, kDeviceTop51, 0, 0x0FFF, 257, 257, 15, 1, 0x0FFF},
        TickCase{"Program4K", Op::Program, kDeviceTop51, 0, 0x0FFF, 256, 257, 15, 1, 0x0FFF},
        // 8192 addresses: step 512.
        TickCase{"Read8K", Op::Read, kDeviceTop52, 0, 0x1FFF, 512, 513, 15, 0, 0x1FFF},
        TickCase{"Blank8K", Op::Blank, kDeviceTop52, 0, 0x1FFF, 513, 513, 15, 1, 0x1FFF},
        TickCase{"Program8K", Op::Program, kDeviceTop52, 0, 0x1FFF, 512, 513, 15, 1, 0x1FFF},
        // 17 addresses: step 19 div 16 = 1 for the read loops, 17 div 16 = 1 for programming.
        TickCase{"Read17", Op::Read, kDeviceTop51, 0, 16, 1, 2, 8, 7, 16},
        TickCase{"Compare17", Op::Compare, kDeviceTop51, 0, 16, 2, 2, 8, 7, 16},
        TickCase{"Program17", Op::Program, kDeviceTop51, 0, 16, 1, 2, 8, 8, 16},
        // 16 addresses or fewer: every tick at the end.
        TickCase{"Read16", Op::Read, kDeviceTop51, 0x20, 0x2F, 0, 0, 0, 15, 0x2F},
        TickCase{"Compare1", Op::Compare, kDeviceTop51, 0x20, 0x20, 0, 0, 0, 15, 0x20},
        TickCase{"Program16", Op::Program, kDeviceTop51, 0x20, 0x2F, 0, 0, 0, 16, 0x2F},
        TickCase{"ReadEmpty", Op::Read, kDeviceTop51, 5, 4, 0, 0, 0, 15, 0},
        TickCase{"CompareEmpty", Op::Compare, kDeviceTop51, 5, 4, 0, 0, 0, 15, 0},
        // A range narrower than the chip: the check still covers the chip, and its bar is
        // paced over the chip, so it comes out as for the whole chip.
        TickCase{"BlankNarrow", Op::Blank, kDeviceTop51, 0x0100, 0x01FF, 257, 257, 15, 1, 0x0FFF},
        TickCase{"BlankTiny", Op::Blank, kDeviceTop52, 0x0100, 0x0100, 513, 513, 15, 1, 0x1FFF},
        TickCase{"BlankReversed", Op::Blank, kDeviceTop51, 9, 3, 257, 257, 15, 1, 0x0FFF}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// BlankCheck

TEST(BlankCheck, CoversTheWholeChipWhateverTheRange) {
  for (int16_t top : {kDeviceTop51, kDeviceTop52}) {
    DriverRig d(top);
    const BlankResult r = BlankCheck(d.adapter, d.ticks, 0x0100, 0x01FF);
    EXPECT_TRUE(r.blank);
    // On success next is one past the last address read. The given range has no influence: both
    // chips are read from 0 to their top.
    EXPECT_EQ(r.next, top + 1);
    EXPECT_EQ(d.port.statusReads(), 2 * (top + 1));
  }
}

TEST(BlankCheck, FindsANonBlankByteOutsideTheGivenRange) {
  DriverRig d;
  // The bad byte at 0x0050 lies below the given start 0x0100, so it is found because the check
  // begins at address 0. Then next is 0x0051, one past the bad byte, after 0x51 bytes read.
  d.port.SetChip([](unsigned a) { return static_cast<uint8_t>(a == 0x0050 ? 0x7F : 0xFF); });
  const BlankResult r = BlankCheck(d.adapter, d.ticks, 0x0100, 0x01FF);
  EXPECT_FALSE(r.blank);
  EXPECT_EQ(r.next, 0x0051);
  EXPECT_EQ(d.port.statusReads(), 2 * 0x51);
  EXPECT_EQ(d.TicksOnScreen(), 16);
}

TEST(BlankCheck, StopsAtTheFirstNonBlankByte) {
  DriverRig d;
  d.port.SetChip([](unsigned a) { return static_cast<uint8_t>(a >= 0x0345 ? 0x00 : 0xFF); });
  const BlankResult r = BlankCheck(d.adapter, d.ticks, 0, kDeviceTop51);
  EXPECT_FALSE(r.blank);
  EXPECT_EQ(r.next, 0x0346);
  EXPECT_EQ(d.port.statusReads(), 2 * 0x346);
  // Ticks at 257 and 514 in the loop; the rest of the budget at the end.
  EXPECT_EQ(d.ticks.addressAtTick.front(), 257u);
  EXPECT_EQ(d.TicksOnScreen(), 16);
}

// ---------------------------------------------------------------------------------------
// EraseChip

class EraseTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(EraseTest, OnePulseOf500MsPlus20ProgramDelays) {
  const unsigned delay = GetParam();
  DriverRig d(kDeviceTop51, delay);
  EraseChip(d.adapter);
  const std::vector<ProgPulse> pulses = d.Pulses();
  ASSERT_EQ(pulses.size(), 1u);
  // The width grows with the program delay: 500 ms for 0, 1300 ms for 40 and 10500 ms for 500.
  EXPECT_EQ(pulses[0].widthMs, 500 + 20 * delay);
  EXPECT_EQ(ModePins(pulses[0].latches), kErase);
  EXPECT_TRUE(VppOn(pulses[0].latches));
  // The sum comes to 503 + 26 * delay, for example 1543 ms for a delay of 40, so a changed wait
  // anywhere in the sequence shows up here.
  EXPECT_TRUE(EnableAOn(pulses[0].latches));
  EXPECT_TRUE(EnableBOn(pulses[0].latches));
  // Enable A, mode, Vpp on; the pulse; Vpp off, 2 delays; Enable A off, 2 delays.
  EXPECT_EQ(d.delay.totalMs(),
            delay + 1 + 1 + 500 + 20 * delay + 1 + 2 * delay + delay + 2 * delay);
  EXPECT_EQ(d.port.statusReads(), 0);  // nothing is read back here
}

INSTANTIATE_TEST_SUITE_P(ProgramDelays, EraseTest, ::testing::Values(0u, 40u, 500u));

// ---------------------------------------------------------------------------------------
// ProgramLockBits

struct LockCase {
  // The highest lock bit asked for: bits 1 to n are programmed, one pulse each.
  int n;
  std::vector<Pins> modes;
};

class LockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockTest, OnePulseOf25MsPerLockBitInOrder) {
  const LockCase& c = GetParam();
  DriverRig d;
  ProgramLockBits(d.adapter, c.n);
  const std::vector<ProgPulse> pulses = d.Pulses();
  // Must be an assertion that ends the test, since the loop below indexes c.modes by pulse number.
  ASSERT_EQ(pulses.size(), c.modes.size());
  for (size_t k = 0; k < pulses.size(); ++k) {
    EXPECT_EQ(ModePins(pulses[k].latches), c.modes[k]) << k;
    EXPECT_EQ(pulses[k].widthMs, 25u);
    EXPECT_TRUE(VppOn(pulses[k].latches));
    EXPECT_TRUE(EnableAOn(pulses[k].latches) && EnableBOn(pulses[k].latches));
  }
  // After the last pulse Vpp and both enables must be off. With n = 0 no pulse comes and the rig
  // is simply still in that state.
  EXPECT_FALSE(VppOn(d.port.latches()));
  EXPECT_FALSE(EnableAOn(d.port.latches()));
  EXPECT_FALSE(EnableBOn(d.port.latches()));
}

// n = 4 gives the same three pulses as n = 3, and n = 0 gives none.
INSTANTIATE_TEST_SUITE_P(LockBits, LockTest,
                         ::testing::Values(LockCase{1, {kLock1}}, LockCase{2, {kLock1, kLock2}},
                                           LockCase{3, {kLock1, kLock2, kLock3}},
                                           LockCase{4, {kLock1, kLock2, kLock3}}, LockCase{0, {}}));

// The port's log runs on over the three calls, so the six pulses appear as 1, then 1 2, then 1 2
// 3.
TEST(ProgramLockBits, AutoProgramsThreeCallsPulseBit1ThriceBit2TwiceBit3Once) {
  DriverRig d;
  for (int n = 1; n <= 3; ++n) ProgramLockBits(d.adapter, n);
  std::vector<Pins> modes;
  for (const ProgPulse& p : d.Pulses()) modes.push_back(ModePins(p.latches));
  EXPECT_EQ(modes, (std::vector<Pins>{kLock1, kLock1, kLock2, kLock1, kLock2, kLock3}));
}

// ---------------------------------------------------------------------------------------
// ProgramRange and ProgramByte

// A chip whose bytes take only a pulse of at least need(address) ms; until then it reads
// back the inverse of the byte on the data latch.
struct PulseNeedChip {
  // A reference, since the rig's port keeps a copy of this object and calls it while the rig is
  // running.
  DriverRig& d;
  std::function<unsigned(unsigned)> need;
  uint8_t operator()(unsigned address) const {
    const std::vector<ProgPulse> pulses = d.Pulses();
    const uint8_t data = d.port.latch(5);
    // Looks at the width of the latest pulse alone; earlier pulses do not add up. Three pulses of
    // 1, 2 and 3 ms do not satisfy a need of 4.
    const bool took = !pulses.empty() && pulses.back().widthMs >= need(address);
    return took ? data : static_cast<uint8_t>(~data);
  }
};

TEST(ProgramRange, EveryPulseWithAddressDataAndVoltage) {
  DriverRig d;
  for (int a = 0; a < 8; ++a) d.buffer[0x40 + a] = static_cast<uint8_t>(0x10 * a + 1);
  // Chip address 0x100 + k must show buffer index 0x40 + k, hence the negative offset of -0xC0.
  d.ChipMirrorsBuffer(0x40 - 0x100);
  EXPECT_EQ(
      AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0x100, 0x107, 0x40)),
      0x1000);
  const std::vector<ProgPulse> pulses = d.Pulses();
  ASSERT_EQ(pulses.size(), 8u);
  // The chip verifies each byte at once, so the width stays at 1 ms for all eight pulses.
  for (int k = 0; k < 8; ++k) {
    const Latches& l = pulses[k].latches;
    EXPECT_EQ(l[1], k);             // low address byte
    EXPECT_EQ(l[2] & 0x0F, 0x01);   // address bits 8..11
    EXPECT_EQ(l[4], 0x10 * k + 1);  // the buffer byte on the data latch
    EXPECT_EQ(ModePins(l), kWriteCode);
    EXPECT_TRUE(VppOn(l));
    EXPECT_TRUE(DataDriven(l));
    EXPECT_TRUE(EnableAOn(l) && EnableBOn(l));
    EXPECT_EQ(pulses[k].widthMs, 1u);
  }
}

TEST(ProgramRange, WidensThePulseAndCarriesTheWidthToLaterBytes) {
  DriverRig d;
  d.buffer.fill(0x00);
  // One entry per address 0 to 4; the array must cover the whole programmed range. The expected
  // widths split into byte 0: 1; byte 1: 1 to 5; byte 2: 5; byte 3: 5; byte 4: 5 to 8. The width
  // never goes back down within a run.
  const unsigned need[] = {1, 5, 1, 3, 8};
  d.port.SetChip(PulseNeedChip{d, [&](unsigned a) { return need[a]; }});
  EXPECT_EQ(AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0, 4, 0)), 0x1000);
  EXPECT_EQ(PulseWidths(d.Pulses()),
            (std::vector<unsigned long>{1, 1, 2, 3, 4, 5, 5, 5, 5, 6, 7, 8}));
}

TEST(ProgramRange, WidensUpTo70Ms) {
  DriverRig d;
  d.buffer.fill(0x00);
  // 70 ms is the widest pulse tried, and a byte that takes exactly then still counts as
  // programmed.
  d.port.SetChip(PulseNeedChip{d, [](unsigned) { return 70u; }});
  EXPECT_EQ(AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0, 1, 0)), 0x1000);
  std::vector<unsigned long> expected(70);
  std::iota(expected.begin(), expected.end(), 1);
  expected.push_back(70);  // the second byte starts at the carried width
  EXPECT_EQ(PulseWidths(d.Pulses()), expected);
}

TEST(ProgramRange, AByteThatNeverVerifiesEndsTheRunAtItsAddress) {
  DriverRig d;
  d.buffer.fill(0x00);  // the fake chip reads 0xFF: never equal
  EXPECT_EQ(
      AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0x0010, 0x0020, 0x0010)),
      0x0010);
  std::vector<unsigned long> expected(70);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(PulseWidths(d.Pulses()), expected);
  // Each pulse is followed by 20 verify reads of two status reads each.
  EXPECT_EQ(d.port.statusReads(), 70 * 20 * 2);
  // Address 0x11 and above would show that the run went on after the failure. Zero is accepted
  // because the run also puts address 0 on the latches.
  for (uint8_t low : d.LowAddresses()) EXPECT_TRUE(low == 0x10 || low == 0x00) << int{low};
  EXPECT_EQ(d.TicksOnScreen(), 16);
}

TEST(ProgramRange, LaterBytesUntouchedAfterAFailure) {
  DriverRig d;
  for (int a = 0x10; a <= 0x20; ++a) d.buffer[a] = static_cast<uint8_t>(a);
  // A need of 71 ms is one more than the widest pulse, so 0x13 can never verify, while 0x10 to
  // 0x12 take their first 1 ms pulse.
  d.port.SetChip(PulseNeedChip{d, [](unsigned a) { return a == 0x13 ? 71u : 1u; }});
  EXPECT_EQ(AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0x10, 0x20, 0x10)),
            0x13);
  std::vector<unsigned long> expected{1, 1, 1};
  for (unsigned long w = 1; w <= 70; ++w) expected.push_back(w);
  EXPECT_EQ(PulseWidths(d.Pulses()), expected);
  for (uint8_t low : d.LowAddresses()) EXPECT_LE(low, 0x13);
  // Each buffer byte equals its address, so this limit shows that no later byte was put on the
  // data latch during a pulse.
  for (const ProgPulse& p : d.Pulses()) EXPECT_LE(p.latches[4], 0x13);
  EXPECT_EQ(d.TicksOnScreen(), 16);
  EXPECT_FALSE(VppOn(d.port.latches()));
}

// A chip that shows the byte only from the n-th verify read after the pulse.
struct SlowChip {
  DriverRig& d;
  int readsNeeded;
  mutable size_t pulsesSeen = 0;
  mutable int halves = 0;
  uint8_t operator()(unsigned) const {
    const size_t pulses = d.Pulses().size();
    // A new pulse restarts the count, so the chip needs readsNeeded reads after each pulse, not in
    // total.
    if (pulses != pulsesSeen) {
      pulsesSeen = pulses;
      halves = 0;
    }
    ++halves;
    // Every byte read takes two status reads, so calls 1 and 2 belong to read 1, calls 3 and 4 to
    // read 2. With readsNeeded = 7 the byte appears from call 13 on, and the match is complete
    // after 14 status reads.
    const int read = (halves + 1) / 2;
    const uint8_t data = d.port.latch(5);
    return read >= readsNeeded ? data : static_cast<uint8_t>(~data);
  }
};

struct VerifyCase {
  int readsNeeded;
  int statusReads;
  unsigned long pulses;  // 1, 2, ... ms
  int16_t result;
};

class VerifyReadsTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyReadsTest, UpTo20ReadsPerPulseEndingAtTheFirstMatch) {
  const VerifyCase& c = GetParam();
  DriverRig d;
  d.buffer[0] = 0x3C;
  d.port.SetChip(SlowChip{d, c.readsNeeded});
  EXPECT_EQ(AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0, 0, 0)),
            c.result);
  EXPECT_EQ(d.port.statusReads(), c.statusReads);
  std::vector<unsigned long> widths(c.pulses);
  std::iota(widths.begin(), widths.end(), 1);
  EXPECT_EQ(PulseWidths(d.Pulses()), widths);
}

// 20 reads are just enough. With 21 needed, each of the 70 pulses uses up its 20 reads, 70 * 40
// status reads in all, and the result is the failing address 0.
INSTANTIATE_TEST_SUITE_P(Reads, VerifyReadsTest,
                         ::testing::Values(VerifyCase{1, 2, 1, 0x1000},
                                           VerifyCase{7, 14, 1, 0x1000},
                                           VerifyCase{20, 40, 1, 0x1000},
                                           VerifyCase{21, 70 * 40, 70, 0x0000}));

TEST(ProgramRange, BlankBytesAreSkippedButTheVoltageStillSwitchesOn) {
  DriverRig d(kDeviceTop51, 40);
  EXPECT_EQ(AsScreenResult(d.adapter, ProgramRange(d.adapter, d.buffer, d.ticks, 0, 7, 0)), 0x1000);
  EXPECT_TRUE(d.Pulses().empty());
  EXPECT_EQ(d.DataLatchWrites(), 0);
  // 100, Vpp off, Enable A, 1000, mode; one Vpp on per address; Vpp off, Enable A, 10.
  EXPECT_EQ(d.delay.waits(),
            (std::vector<unsigned>{100, 1, 40, 1000, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 40, 10}));
  int vppOnWrites = 0;
  // 0xB7 is the idle value 0xF7 with the Vpp bit 0x40 cleared, so this counts the writes to latch
  // 1 that have the voltage on.
  for (const LatchCapture& c : d.port.captures()) vppOnWrites += c.latch == 1 && c.value == 0xB7;
  EXPECT_EQ(vppOnWrites, 8 + 1);  // and the address-line-12 write before Vpp goes off
}

TEST(ProgramRange, WaitsPerAttemptAndAroundTheRun) {
  const unsigned delay = 40;
  DriverRig d(kDeviceTop51, delay);
  d.buffer[0] = 0x00;
  d.buffer[1] = 0xFF;
  d.ChipMirrorsBuffer();
  ProgramRange(d.adapter, d.buffer, d.ticks, 0, 1, 0);
  const unsigned start = 100 + 1 + delay + 1000 + 1;  // before the first byte
  const unsigned attempt = 1 + 1 + 1 + 1 + delay;     // Vpp on, mode, pulse 1 ms, Vpp off
  const unsigned skipped = 1;                         // Vpp on only
  const unsigned end = 1 + delay + 10;
  // For a delay of 40 this is 1142 + 44 + 1 + 51 = 1238 ms. The byte at address 0 verifies on its
  // first pulse, so there is one attempt, and the verify reads add no wait.
  EXPECT_EQ(d.delay.totalMs(), start + attempt + skipped + end);
  EXPECT_EQ(d.delay.waits().front(), 100u);
}

TEST(ProgramByte, OneAttemptInOrder) {
  DriverRig d(kDeviceTop51, 7);
  d.port.SetChip([](unsigned) { return uint8_t{0x96}; });
  // ProgramByte expects its caller to have switched Vpp on and set the address. The logs are
  // cleared after that, so the waits and captures below belong to ProgramByte alone.
  SetVpp(d.adapter, true);
  SetAddress(d.adapter, 0x0ABC);
  d.port.ClearLog();
  d.delay.Clear();
  EXPECT_TRUE(ProgramByte(d.adapter, 0x96, 9));
  // Mode 1, pulse 9, Vpp off 1, then the program delay of 7.
  EXPECT_EQ(d.delay.waits(), (std::vector<unsigned>{1, 9, 1, 7}));
  // The replay starts from the latches as the setup left them, not from idle: Vpp on in 0xB7, and
  // address 0x0ABC as 0xBC in latch 2 and 0xA in the low bits of latch 3.
  const std::vector<ProgPulse> pulses =
      ProgPulses({0xB7, 0xBC, 0x0A, 0x7F, 0xFF}, d.port.captures());
  ASSERT_EQ(pulses.size(), 1u);
  EXPECT_EQ(pulses[0].widthMs, 9u);
  EXPECT_EQ(pulses[0].latches[4], 0x96);
  EXPECT_FALSE(VppOn(d.port.latches()));
  EXPECT_FALSE(DataDriven(d.port.latches()));
  EXPECT_EQ(d.port.statusReads(), 2);
}

TEST(ProgramByte, NotOkAfter20ReadsThatDoNotMatch) {
  DriverRig d;
  // The fake chip's default 0xFF never equals 0x12. One call makes one round of 20 reads; trying
  // again with a wider pulse is up to ProgramRange.
  EXPECT_FALSE(ProgramByte(d.adapter, 0x12, 1));
  EXPECT_EQ(d.port.statusReads(), 40);
}
}  // namespace

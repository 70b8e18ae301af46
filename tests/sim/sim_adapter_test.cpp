// The adapter driver's device operations end to end on the simulated board and chip, with
// the chip's contents checked directly.

#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/device_access.h"
#include "adapter/signals.h"
#include "support/board_rig.h"

using namespace r5x;

namespace {

// Runs the adapter's device operations against a simulated board and then looks straight into the
// chip, at its flash, lock bits and pulse records, so a result the operations report is checked by
// a second route. A test puts data in the rig's buffer or the flash, calls an operation on an
// address range, and compares the reported address with what the chip now holds. The fixture owns
// one rig per test and resets the adapter before the body runs. A derived fixture repeats this on
// the 8 KB chip, and the signature tests build their own rigs because each case needs a different
// chip.
class SimAdapterTest : public ::testing::Test {
 protected:
  explicit SimAdapterTest(DeviceType type = DeviceType::AT89C51) : rig(type) {}
  void SetUp() override { ResetAdapter(rig.adapter); }

  BoardRig& app() { return rig; }
  SimChip& chip() { return rig.chip(); }
  // One past the chip's top address, for instance 0x1000 on the AT89C51. Zero cannot stand for
  // success here because address 0 can itself be the one that failed.
  int16_t NoFailure() const { return static_cast<int16_t>(rig.setup.deviceTop + 1); }
  // A pattern with some 0xFF bytes, which programming skips.
  void FillPattern(int first, int count) {
    // Values follow k, not the address, so the same bytes appear wherever the pattern starts: k =
    // 0 gives 0x0B, k = 1 gives 0x30, k = 4 gives 0xFF. The formula also yields 0xFF by itself at
    // k = 228, so a test must look at the buffer byte, not at k % 5, to know whether a byte is
    // skipped.
    for (int k = 0; k < count; ++k) {
      app().buffer[static_cast<size_t>(first + k)] =
          (k % 5 == 4) ? 0xFF : static_cast<uint8_t>(k * 37 + 11);
    }
  }
  // Chip and buffer positions are separate so that shifted copies can be checked. It reads the
  // flash array directly, without the adapter's read path, and both ranges must lie inside their
  // arrays.
  bool ChipMatches(int chipFirst, int bufFirst, int count) {
    return std::equal(chip().flash().begin() + chipFirst,
                      chip().flash().begin() + chipFirst + count, app().buffer.begin() + bufFirst);
  }
  // The adapter is back between operations: no programming voltage, enables off.
  void ExpectSwitchedOff() {
    // PROG is active low, so its resting state is true while the other three signals rest at
    // false.
    const BoardSignals s = rig.board.Signals();
    EXPECT_FALSE(s.vppSwitchOn);
    EXPECT_FALSE(s.enableB);
    EXPECT_FALSE(s.dataDrive);
    EXPECT_TRUE(s.prog);
  }

  BoardRig rig;
};

TEST_F(SimAdapterTest, ProgramsARangeAndVerifiesIt) {
  FillPattern(0x100, 0x100);
  // The three numbers are the first and last chip address, both included, and the buffer index of
  // the first byte: chip 0x040 takes buffer 0x100 and chip 0x13F takes buffer 0x1FF.
  EXPECT_EQ(AsScreenResult(app().adapter, ProgramRange(app().adapter, app().buffer, rig.ticks,
                                                       0x040, 0x13F, 0x100)),
            NoFailure());
  EXPECT_TRUE(ChipMatches(0x040, 0x100, 0x100));
  // The bytes just below and just above the range must stay erased, which catches a range that is
  // off by one at either end.
  EXPECT_EQ(chip().flash()[0x03F], 0xFF);
  EXPECT_EQ(chip().flash()[0x140], 0xFF);
  for (int k = 0; k < 0x100; ++k) {
    const bool skipped = app().buffer[static_cast<size_t>(0x100 + k)] == 0xFF;
    ASSERT_EQ(chip().WritePulses(static_cast<uint16_t>(0x040 + k)), skipped ? 0u : 1u) << k;
  }
  // The byte at 0x040 is 0x0B, so it did get a pulse. The upper limit shows that it verified at
  // the first 1 ms width; register accesses add a little to that time.
  const uint64_t width = chip().LastWritePulseUs(0x040);
  EXPECT_GE(width, 1000u);
  EXPECT_LT(width, 2000u);
  ExpectSwitchedOff();
  EXPECT_EQ(AsScreenResult(app().adapter, CompareRange(app().adapter, app().buffer, rig.ticks,
                                                       0x040, 0x13F, 0x100)),
            NoFailure());
}

TEST_F(SimAdapterTest, CompareFindsTheFirstMismatch) {
  FillPattern(0, 0x80);
  ASSERT_EQ(AsScreenResult(app().adapter,
                           ProgramRange(app().adapter, app().buffer, rig.ticks, 0, 0x7F, 0)),
            NoFailure());
  // The buffer holds 0x6A at 0x33 and 0x9B at 0x50, so both zeros are real mismatches and only the
  // order of the comparison decides which is named.
  chip().flash()[0x33] = 0x00;
  chip().flash()[0x50] = 0x00;
  EXPECT_EQ(AsScreenResult(app().adapter,
                           CompareRange(app().adapter, app().buffer, rig.ticks, 0, 0x7F, 0)),
            0x33);
  ExpectSwitchedOff();
}

TEST_F(SimAdapterTest, ReadsIntoAnotherBufferPlace) {
  // Mixing the high address byte into the low one makes the 256-byte pages differ: 0x0F00 holds
  // 0x0F while 0x0000 holds 0x00. A read with wrong upper address lines would therefore show.
  for (size_t a = 0; a < chip().size(); ++a) chip().flash()[a] = static_cast<uint8_t>(a ^ (a >> 8));
  ReadRange(app().adapter, app().buffer, rig.ticks, 0x0F00, 0x0FFF, 0x1800);
  EXPECT_TRUE(ChipMatches(0x0F00, 0x1800, 0x100));
  EXPECT_EQ(app().buffer[0x17FF], 0xFF);  // untouched around it
}

TEST_F(SimAdapterTest, BlankCheckAndErase) {
  BlankResult blank = BlankCheck(app().adapter, rig.ticks, 0, app().setup.deviceTop);
  EXPECT_TRUE(blank.blank);
  EXPECT_EQ(blank.next, NoFailure());

  app().buffer[0] = 0x12;
  ASSERT_EQ(AsScreenResult(app().adapter,
                           ProgramRange(app().adapter, app().buffer, rig.ticks, 0x0ABC, 0x0ABC, 0)),
            NoFailure());
  blank = BlankCheck(app().adapter, rig.ticks, 0, app().setup.deviceTop);
  EXPECT_FALSE(blank.blank);
  EXPECT_EQ(blank.next, 0x0ABD);

  // Lock bits are set first so that the erase has something to clear besides the one programmed
  // byte.
  ProgramLockBits(app().adapter, 3);
  EraseChip(app().adapter);
  EXPECT_EQ(chip().Erases(), 1u);
  EXPECT_EQ(chip().lockBits(), LockBits{});
  EXPECT_TRUE(std::all_of(chip().flash().begin(), chip().flash().end(),
                          [](uint8_t byte) { return byte == 0xFF; }));
  // 500 ms plus 20 program delays of 40 ms.
  const PulseRecord& pulse = chip().RecentPulses().back();
  EXPECT_EQ(pulse.mode, ChipMode::ChipErase);
  EXPECT_GE(pulse.widthUs, 1'300'000u);
  ExpectSwitchedOff();
  EXPECT_TRUE(BlankCheck(app().adapter, rig.ticks, 0, app().setup.deviceTop).blank);
}

TEST_F(SimAdapterTest, LocksEachNumberOfBits) {
  struct Case {
    int n;
    LockBits bits;
  };
  const Case cases[] = {{1, {.lb1 = true}},
                        {2, {.lb1 = true, .lb2 = true}},
                        {3, {.lb1 = true, .lb2 = true, .lb3 = true}}};
  for (const Case& c : cases) {
    // Lock bits add up, so without this reset the bits left by the previous case could hide one
    // that the current run failed to program. The counters are cleared for the same reason.
    chip().lockBits() = LockBits{};
    chip().ClearCounters();
    ProgramLockBits(app().adapter, c.n);
    EXPECT_EQ(chip().lockBits(), c.bits) << c.n;
    const ChipMode modes[] = {ChipMode::WriteLockBit1, ChipMode::WriteLockBit2,
                              ChipMode::WriteLockBit3};
    // With n = 2, for example, modes 1 and 2 must show one pulse each and mode 3 none.
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(chip().Pulses(modes[k - 1]), k <= c.n ? 1u : 0u) << c.n << " " << k;
    }
    for (const PulseRecord& pulse : chip().RecentPulses()) EXPECT_GE(pulse.widthUs, 25'000u);
    ExpectSwitchedOff();
  }
}

TEST_F(SimAdapterTest, SlowByteWidensThePulseForTheRestOfTheRun) {
  chip().faults.slowBytes.push_back({0x0011, 5});
  // Zeros everywhere mean that no byte is skipped, so the neighbours 0x0010 and 0x0012 also get
  // pulses whose widths can be compared.
  for (int k = 0; k < 0x20; ++k) app().buffer[static_cast<size_t>(k)] = 0x00;
  ASSERT_EQ(AsScreenResult(app().adapter,
                           ProgramRange(app().adapter, app().buffer, rig.ticks, 0x0000, 0x001F, 0)),
            NoFailure());
  EXPECT_TRUE(ChipMatches(0, 0, 0x20));
  EXPECT_EQ(chip().WritePulses(0x0010), 1u);
  EXPECT_LT(chip().LastWritePulseUs(0x0010), 2000u);
  EXPECT_EQ(chip().WritePulses(0x0011), 5u);  // 1, 2, 3, 4, 5 ms
  EXPECT_GE(chip().LastWritePulseUs(0x0011), 5000u);
  EXPECT_EQ(chip().WritePulses(0x0012), 1u);  // the next byte starts at 5 ms
  EXPECT_GE(chip().LastWritePulseUs(0x0012), 5000u);
  EXPECT_LT(chip().LastWritePulseUs(0x0012), 6000u);
}

TEST_F(SimAdapterTest, LockBit1RefusesProgrammingAndTheRunNamesTheAddress) {
  ProgramLockBits(app().adapter, 1);
  // 0xFF bytes are skipped, so 0x24 is the first address that gets a pulse at all, and 0x30 would
  // be the next.
  app().buffer.fill(0xFF);
  app().buffer[0x24] = 0x00;
  app().buffer[0x30] = 0x00;
  EXPECT_EQ(AsScreenResult(app().adapter,
                           ProgramRange(app().adapter, app().buffer, rig.ticks, 0x20, 0x3F, 0x20)),
            0x24);
  EXPECT_EQ(chip().flash()[0x24], 0xFF);
  EXPECT_EQ(chip().WritePulses(0x24), 70u);  // 1 ms up to 70 ms
  EXPECT_GE(chip().LastWritePulseUs(0x24), 70'000u);
  EXPECT_EQ(chip().WritePulses(0x30), 0u);  // the run ended at the failure
  ExpectSwitchedOff();
}

TEST_F(SimAdapterTest, LockBit2HidesTheContents) {
  app().buffer[0] = 0x5A;
  ASSERT_EQ(
      AsScreenResult(app().adapter, ProgramRange(app().adapter, app().buffer, rig.ticks, 0, 0, 0)),
      NoFailure());
  ProgramLockBits(app().adapter, 2);
  // The zero is an address, not success: the locked chip reads back as 0xFF, which differs from
  // 0x5A at address 0.
  EXPECT_EQ(
      AsScreenResult(app().adapter, CompareRange(app().adapter, app().buffer, rig.ticks, 0, 0, 0)),
      0);
  ReadRange(app().adapter, app().buffer, rig.ticks, 0, 0, 0x100);
  EXPECT_EQ(app().buffer[0x100], 0xFF);  // verify disabled: the lines' idle level
}

TEST_F(SimAdapterTest, StuckBitFailsProgramming) {
  // Bit 3 of address 7 stays at 1, so programming 0x00 there leaves 0x08 and the verify never
  // succeeds. The erased byte at 0x0008 shows that the run stopped.
  chip().faults.stuckBits.push_back({0x0007, 3, true});
  app().buffer.fill(0x00);
  EXPECT_EQ(AsScreenResult(app().adapter,
                           ProgramRange(app().adapter, app().buffer, rig.ticks, 0, 0x0F, 0)),
            0x0007);
  EXPECT_EQ(chip().flash()[0x0006], 0x00);
  EXPECT_EQ(chip().flash()[0x0007], 0x08);
  EXPECT_EQ(chip().flash()[0x0008], 0xFF);
}

TEST_F(SimAdapterTest, EmptySocket) {
  rig.board.faults.noChip = true;
  app().buffer.fill(0xFF);
  app().buffer[0x10] = 0x00;
  // With idle lines reading 0xFF, the single 0x00 in the buffer is the only byte that can differ.
  EXPECT_EQ(AsScreenResult(app().adapter,
                           CompareRange(app().adapter, app().buffer, rig.ticks, 0, 0x1F, 0)),
            0x10);
  EXPECT_EQ(AsScreenResult(app().adapter,
                           CompareRange(app().adapter, app().buffer, rig.ticks, 0, 0x0F, 0)),
            NoFailure());  // all 0xFF, like the idle lines
  EXPECT_TRUE(BlankCheck(app().adapter, rig.ticks, 0, app().setup.deviceTop).blank);
  EXPECT_EQ(AsScreenResult(app().adapter,
                           ProgramRange(app().adapter, app().buffer, rig.ticks, 0, 0x1F, 0)),
            0x10);
}

TEST_F(SimAdapterTest, UnpluggedAdapterReadsAsBlank) {
  rig.board.faults.unplugged = true;
  // This byte would fail the blank check if the chip could be reached, so a blank result alone
  // does not prove that a chip is connected.
  chip().flash()[0] = 0x00;
  EXPECT_TRUE(BlankCheck(app().adapter, rig.ticks, 0, app().setup.deviceTop).blank);
  app().buffer[0] = 0x00;
  EXPECT_EQ(
      AsScreenResult(app().adapter, CompareRange(app().adapter, app().buffer, rig.ticks, 0, 0, 0)),
      0);
}

TEST_F(SimAdapterTest, NoProgramDelayPollsTheWriteCycleOut) {
  // Without a program delay the first verify read comes about 1 ms after PROG rises,
  // inside the 1.5 ms write cycle; the back-to-back reads that follow see it end, so the
  // byte verifies after its first pulse.
  app().setup.programDelayMs = 0;
  app().adapter.Configure(app().setup);
  app().buffer[0] = 0x5A;
  EXPECT_EQ(
      AsScreenResult(app().adapter, ProgramRange(app().adapter, app().buffer, rig.ticks, 0, 0, 0)),
      NoFailure());
  EXPECT_EQ(chip().flash()[0], 0x5A);
  EXPECT_EQ(chip().WritePulses(0), 1u);
}

TEST_F(SimAdapterTest, WaitsTakeNoWallTime) {
  EraseChip(app().adapter);  // 1.3 s of simulated pulse
  // WaitedMs counts the prescribed delays and leaves out register access time; the erase accounts
  // for 500 + 20 * 40 = 1300 ms.
  EXPECT_GE(rig.clock.WaitedMs(), 1300u);
}

class SimAdapter52Test : public SimAdapterTest {
 protected:
  SimAdapter52Test() : SimAdapterTest(DeviceType::AT89C52) {}
};

TEST_F(SimAdapter52Test, ProgramsAndReadsTheUpperFourKilobytes) {
  FillPattern(0x0FF0, 0x20);
  ASSERT_EQ(AsScreenResult(app().adapter, ProgramRange(app().adapter, app().buffer, rig.ticks,
                                                       0x0FF0, 0x100F, 0x0FF0)),
            NoFailure());
  EXPECT_TRUE(ChipMatches(0x0FF0, 0x0FF0, 0x20));
  EXPECT_EQ(chip().flash()[0x0000], 0xFF);  // no aliasing on the 8 KB chip
  EXPECT_EQ(AsScreenResult(app().adapter, CompareRange(app().adapter, app().buffer, rig.ticks,
                                                       0x0FF0, 0x100F, 0x0FF0)),
            NoFailure());
  ReadRange(app().adapter, app().buffer, rig.ticks, 0x1000, 0x100F, 0x0000);
  EXPECT_TRUE(ChipMatches(0x1000, 0x0000, 0x10));
  const BlankResult blank = BlankCheck(app().adapter, rig.ticks, 0, app().setup.deviceTop);
  EXPECT_FALSE(blank.blank);
  EXPECT_EQ(blank.next, 0x0FF1);
}

TEST_F(SimAdapter52Test, BlankCheckCoversTheTopByte) {
  chip().flash()[0x1FFF] = 0xFE;
  const BlankResult blank = BlankCheck(app().adapter, rig.ticks, 0, app().setup.deviceTop);
  EXPECT_FALSE(blank.blank);
  // A fully blank chip gives the same 0x2000, so only the blank flag tells the two results apart
  // when the last byte is the one written.
  EXPECT_EQ(blank.next, 0x2000);
}

}  // namespace

// The signature read finds the data sheet's bytes, works the chip in its signature mode,
// gives no programming pulse and leaves the adapter switched off.
TEST(SimSignature, ReadSignatureGivesTheChipsBytes) {
  // An empty `other` leaves the signature to the chip type. The case ending in 0x05 matters
  // because 0xFF as a third byte is also what idle lines give, so only a different value shows
  // that the byte was really read.
  struct Case {
    DeviceType type;
    std::optional<std::array<uint8_t, 3>> other;
    std::array<uint8_t, 3> expected;
  };
  const Case cases[] = {
      {DeviceType::AT89C51, std::nullopt, {0x1E, 0x51, 0xFF}},
      {DeviceType::AT89C52, std::nullopt, {0x1E, 0x52, 0xFF}},
      {DeviceType::AT89C52, std::array<uint8_t, 3>{0x1E, 0x52, 0x05}, {0x1E, 0x52, 0x05}},
  };
  for (const Case& c : cases) {
    BoardRig rig(c.type);
    rig.chip().signature = c.other;
    ResetAdapter(rig.adapter);
    EXPECT_EQ(ReadSignature(rig.adapter), c.expected);
    for (ChipMode mode : {ChipMode::WriteCode, ChipMode::ChipErase, ChipMode::WriteLockBit1,
                          ChipMode::WriteLockBit2, ChipMode::WriteLockBit3}) {
      EXPECT_EQ(rig.chip().Pulses(mode), 0u);
    }
    const BoardSignals s = rig.board.Signals();
    EXPECT_FALSE(s.vppSwitchOn);
    EXPECT_FALSE(s.enableA);
    EXPECT_FALSE(s.enableB);
  }
}

TEST(SimSignature, AnEmptySocketReadsFF) {
  BoardRig rig(DeviceType::AT89C51);
  rig.board.faults.noChip = true;
  ResetAdapter(rig.adapter);
  EXPECT_EQ(ReadSignature(rig.adapter), (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
}

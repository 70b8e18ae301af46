// The chip model against the AT89C51/AT89C52 data sheet: modes, programming, erase, lock
// bits, data polling, signature bytes, the AT89C51's 4 KB aliasing, and the test faults.

#include "sim/sim_chip.h"

#include <gtest/gtest.h>

#include <optional>

using namespace r5x;

namespace {

struct ModePins {
  ChipMode mode;
  bool p26, p27, p36, p37;
};

// The data sheet's flash programming mode table.
constexpr ModePins kModeTable[] = {
    {ChipMode::WriteCode, false, true, true, true},
    {ChipMode::ReadCode, false, false, true, true},
    {ChipMode::WriteLockBit1, true, true, true, true},
    {ChipMode::WriteLockBit2, true, true, false, false},
    {ChipMode::WriteLockBit3, true, false, true, false},
    {ChipMode::ChipErase, true, false, false, false},
    {ChipMode::ReadSignature, false, false, false, false},
};

class ChipTest : public ::testing::Test {
 protected:
  explicit ChipTest(DeviceType type = DeviceType::AT89C51) : chip(type) { Apply(); }

  void Apply() { chip.Update(pins, now); }
  void SetMode(ChipMode mode) {
    for (const ModePins& row : kModeTable) {
      if (row.mode != mode) continue;
      pins.p26 = row.p26;
      pins.p27 = row.p27;
      pins.p36 = row.p36;
      pins.p37 = row.p37;
    }
    Apply();
  }
  void Pulse(uint64_t widthUs) {
    pins.prog = false;
    Apply();
    now += widthUs;
    pins.prog = true;
    Apply();
  }
  // Programs one byte and waits out the write cycle.
  void Program(uint16_t address, uint8_t data, uint64_t widthUs = 1000) {
    pins.vpp = true;
    pins.address = address;
    pins.p0 = data;
    SetMode(ChipMode::WriteCode);
    Pulse(widthUs);
    now += SimChip::kWriteCycleUs;
    pins.p0 = 0xFF;
    pins.vpp = false;
    Apply();
  }
  void PulseMode(ChipMode mode, uint64_t widthUs) {
    pins.vpp = true;
    SetMode(mode);
    Pulse(widthUs);
    pins.vpp = false;
    Apply();
  }
  std::optional<uint8_t> Read(uint16_t address, ChipMode mode = ChipMode::ReadCode) {
    pins.address = address;
    SetMode(mode);
    return chip.Output(now);
  }

  SimChip chip;
  ChipPins pins{.powered = true};
  uint64_t now = 0;
};

class Chip52Test : public ChipTest {
 protected:
  Chip52Test() : ChipTest(DeviceType::AT89C52) {}
};

TEST(ChipModeTest, DecodesTheDataSheetModeTable) {
  for (const ModePins& row : kModeTable) {
    ChipPins pins;
    pins.p26 = row.p26;
    pins.p27 = row.p27;
    pins.p36 = row.p36;
    pins.p37 = row.p37;
    EXPECT_EQ(DecodeMode(pins), row.mode) << static_cast<int>(row.mode);
  }
  // P2.6 low, P2.7 high, P3.6 low, P3.7 low: no operation defined.
  EXPECT_EQ(DecodeMode(ChipPins{.p26 = false, .p27 = true, .p36 = false, .p37 = false}),
            ChipMode::None);
}

TEST(ChipSizeTest, SizesAndErasedStart) {
  SimChip c51(DeviceType::AT89C51), c52(DeviceType::AT89C52);
  EXPECT_EQ(c51.size(), 4096u);
  EXPECT_EQ(c52.size(), 8192u);
  for (uint8_t byte : c52.flash()) ASSERT_EQ(byte, 0xFF);
  EXPECT_EQ(c52.lockBits(), LockBits{});
}

TEST_F(ChipTest, ProgrammingOnlyClearsBits) {
  struct Case {
    uint8_t first, second, result;
  };
  const Case cases[] = {{0xF0, 0x3C, 0x30},
                        {0x00, 0xFF, 0x00},
                        {0xA5, 0xA5, 0xA5},
                        {0x7F, 0xFE, 0x7E},
                        {0xFF, 0x5A, 0x5A}};
  uint16_t address = 0x100;
  for (const Case& c : cases) {
    Program(address, c.first);
    Program(address, c.second);
    EXPECT_EQ(chip.flash()[address], c.result) << std::hex << int(c.first) << " " << int(c.second);
    EXPECT_EQ(Read(address), c.result);
    ++address;
  }
}

TEST_F(ChipTest, WriteNeedsProgrammingVoltagePowerAndAStablePulse) {
  // No 12 V.
  pins.address = 0x10;
  pins.p0 = 0x00;
  SetMode(ChipMode::WriteCode);
  Pulse(1000);
  EXPECT_EQ(chip.flash()[0x10], 0xFF);

  // Unpowered socket.
  now += 5000;
  pins.vpp = true;
  pins.powered = false;
  Apply();
  Pulse(1000);
  EXPECT_EQ(chip.flash()[0x10], 0xFF);

  // The address changes while PROG is low.
  pins.powered = true;
  Apply();
  pins.prog = false;
  Apply();
  pins.address = 0x11;
  Apply();
  now += 1000;
  pins.prog = true;
  Apply();
  EXPECT_EQ(chip.flash()[0x10], 0xFF);
  EXPECT_EQ(chip.flash()[0x11], 0xFF);

  // The data changes while PROG is low and changes back: still a broken pulse.
  now += 5000;
  pins.address = 0x10;
  Apply();
  pins.prog = false;
  Apply();
  pins.p0 = 0x55;
  Apply();
  pins.p0 = 0x00;
  Apply();
  pins.prog = true;
  Apply();
  EXPECT_EQ(chip.flash()[0x10], 0xFF);

  // The same pulse done right programs.
  now += 5000;
  Pulse(1000);
  EXPECT_EQ(chip.flash()[0x10], 0x00);
}

TEST_F(ChipTest, ReadModeDoesNotProgram) {
  pins.vpp = true;
  pins.p0 = 0x00;
  SetMode(ChipMode::ReadCode);
  Pulse(1000);
  EXPECT_EQ(chip.flash()[0], 0xFF);
}

TEST_F(ChipTest, DataPollingDuringTheWriteCycle) {
  struct Case {
    uint8_t data;
    uint8_t polled;  // bit 7 complemented
  };
  for (const Case c : {Case{0x5A, 0xDA}, Case{0x80, 0x00}, Case{0x00, 0x80}}) {
    chip.flash()[0x20] = 0xFF;
    pins.vpp = true;
    pins.address = 0x20;
    pins.p0 = c.data;
    SetMode(ChipMode::WriteCode);
    Pulse(1000);
    const uint64_t edge = now;
    pins.vpp = false;
    pins.p0 = 0xFF;
    EXPECT_EQ(Read(0x20), c.polled);
    now = edge + SimChip::kWriteCycleUs - 1;
    EXPECT_EQ(Read(0x20), c.polled);
    EXPECT_TRUE(chip.Busy(now));
    now = edge + SimChip::kWriteCycleUs;
    EXPECT_EQ(Read(0x20), c.data);
    EXPECT_FALSE(chip.Busy(now));
  }
}

TEST_F(ChipTest, WriteCycleIsTimedFromTheRisingEdge) {
  pins.vpp = true;
  pins.address = 0x21;
  pins.p0 = 0x12;
  SetMode(ChipMode::WriteCode);
  Pulse(5000);  // longer than the cycle: the cycle only starts when PROG goes high
  EXPECT_TRUE(chip.Busy(now));
  EXPECT_TRUE(chip.Busy(now + SimChip::kWriteCycleUs - 1));
}

TEST_F(ChipTest, PulseDuringTheWriteCycleIsIgnored) {
  pins.vpp = true;
  pins.address = 0x30;
  pins.p0 = 0xF0;
  SetMode(ChipMode::WriteCode);
  Pulse(1000);
  pins.address = 0x31;
  pins.p0 = 0x0F;
  Apply();
  Pulse(100);
  now += SimChip::kWriteCycleUs;
  EXPECT_EQ(chip.flash()[0x30], 0xF0);
  EXPECT_EQ(chip.flash()[0x31], 0xFF);
}

TEST_F(ChipTest, EraseNeedsATenMillisecondPulse) {
  Program(0x40, 0x00);
  PulseMode(ChipMode::WriteLockBit1, 1000);
  PulseMode(ChipMode::ChipErase, 9999);
  EXPECT_EQ(chip.flash()[0x40], 0x00);
  EXPECT_TRUE(chip.lockBits().lb1);
  EXPECT_EQ(chip.Erases(), 0u);

  PulseMode(ChipMode::ChipErase, 10000);
  EXPECT_EQ(chip.Erases(), 1u);
  for (uint8_t byte : chip.flash()) ASSERT_EQ(byte, 0xFF);
  EXPECT_EQ(chip.lockBits(), LockBits{});
}

TEST_F(ChipTest, EraseNeedsProgrammingVoltage) {
  Program(0x40, 0x00);
  SetMode(ChipMode::ChipErase);
  Pulse(500'000);
  EXPECT_EQ(chip.flash()[0x40], 0x00);
}

TEST_F(ChipTest, EachLockModeProgramsItsBit) {
  struct Case {
    ChipMode mode;
    LockBits bits;
  };
  const Case cases[] = {{ChipMode::WriteLockBit1, {.lb1 = true}},
                        {ChipMode::WriteLockBit2, {.lb2 = true}},
                        {ChipMode::WriteLockBit3, {.lb3 = true}}};
  for (const Case& c : cases) {
    chip.lockBits() = LockBits{};
    PulseMode(c.mode, 25000);
    EXPECT_EQ(chip.lockBits(), c.bits) << static_cast<int>(c.mode);
  }
  // Without 12 V nothing is programmed.
  chip.lockBits() = LockBits{};
  SetMode(ChipMode::WriteLockBit1);
  Pulse(25000);
  EXPECT_EQ(chip.lockBits(), LockBits{});
}

TEST_F(ChipTest, LockBit1DisablesProgrammingButNotVerify) {
  Program(0x50, 0xF0);
  PulseMode(ChipMode::WriteLockBit1, 25000);
  Program(0x50, 0x00);
  Program(0x51, 0x00);
  EXPECT_EQ(chip.flash()[0x50], 0xF0);
  EXPECT_EQ(chip.flash()[0x51], 0xFF);
  EXPECT_EQ(Read(0x50), 0xF0);
  EXPECT_FALSE(chip.Busy(now));
}

TEST_F(ChipTest, LockBit2DisablesVerify) {
  Program(0x60, 0x12);
  PulseMode(ChipMode::WriteLockBit1, 25000);
  PulseMode(ChipMode::WriteLockBit2, 25000);
  EXPECT_EQ(Read(0x60), std::nullopt);
  // The signature stays readable.
  EXPECT_EQ(Read(0x30, ChipMode::ReadSignature), 0x1E);
}

TEST_F(ChipTest, OutputsOnlyInAReadModeWithProgHighAndPower) {
  chip.flash()[0x70] = 0x3C;
  EXPECT_EQ(Read(0x70), 0x3C);
  for (ChipMode mode : {ChipMode::WriteCode, ChipMode::WriteLockBit1, ChipMode::WriteLockBit2,
                        ChipMode::WriteLockBit3, ChipMode::ChipErase, ChipMode::None}) {
    EXPECT_EQ(Read(0x70, mode), std::nullopt) << static_cast<int>(mode);
  }
  SetMode(ChipMode::ReadCode);
  pins.prog = false;
  Apply();
  EXPECT_EQ(chip.Output(now), std::nullopt);
  pins.prog = true;
  pins.powered = false;
  Apply();
  EXPECT_EQ(chip.Output(now), std::nullopt);
}

TEST_F(ChipTest, SignatureBytesOfTheAT89C51) {
  EXPECT_EQ(Read(0x30, ChipMode::ReadSignature), 0x1E);
  EXPECT_EQ(Read(0x31, ChipMode::ReadSignature), 0x51);
  EXPECT_EQ(Read(0x32, ChipMode::ReadSignature), 0xFF);
  // In the read code mode the same addresses are ordinary flash.
  chip.flash()[0x31] = 0x00;
  EXPECT_EQ(Read(0x31), 0x00);
}

TEST_F(Chip52Test, SignatureBytesOfTheAT89C52) {
  EXPECT_EQ(Read(0x30, ChipMode::ReadSignature), 0x1E);
  EXPECT_EQ(Read(0x31, ChipMode::ReadSignature), 0x52);
  EXPECT_EQ(Read(0x32, ChipMode::ReadSignature), 0xFF);
}

TEST_F(ChipTest, AT89C51AliasesModulo4K) {
  Program(0x1005, 0x5A);
  EXPECT_EQ(chip.flash()[0x0005], 0x5A);
  EXPECT_EQ(Read(0x0005), 0x5A);
  EXPECT_EQ(Read(0x1005), 0x5A);
  EXPECT_EQ(chip.WritePulses(0x0005), 1u);
}

TEST_F(Chip52Test, AT89C52HasAddressLine12) {
  Program(0x1005, 0x5A);
  EXPECT_EQ(chip.flash()[0x1005], 0x5A);
  EXPECT_EQ(chip.flash()[0x0005], 0xFF);
  EXPECT_EQ(Read(0x1005), 0x5A);
  EXPECT_EQ(Read(0x0005), 0xFF);
}

TEST_F(ChipTest, SlowByteNeedsItsPulseWidth) {
  chip.faults.slowBytes.push_back({0x80, 5});
  Program(0x80, 0x00, 4999);
  EXPECT_EQ(chip.flash()[0x80], 0xFF);
  Program(0x81, 0x00, 1000);  // other bytes program as usual
  EXPECT_EQ(chip.flash()[0x81], 0x00);
  Program(0x80, 0x00, 5000);
  EXPECT_EQ(chip.flash()[0x80], 0x00);
}

TEST_F(ChipTest, SlowBytesEverywhere) {
  chip.faults.slowBytes.push_back({std::nullopt, 3});
  Program(0x82, 0x00, 2000);
  Program(0xF82, 0x00, 2000);
  EXPECT_EQ(chip.flash()[0x82], 0xFF);
  EXPECT_EQ(chip.flash()[0xF82], 0xFF);
}

TEST_F(ChipTest, StuckBits) {
  chip.faults.stuckBits.push_back({0x90, 2, true});           // bit 2 stuck at 1 at 0x90
  chip.faults.stuckBits.push_back({std::nullopt, 7, false});  // bit 7 stuck at 0 everywhere
  Program(0x90, 0x00);
  EXPECT_EQ(chip.flash()[0x90], 0x04);
  EXPECT_EQ(Read(0x90), 0x04);
  EXPECT_EQ(Read(0x91), 0x7F);  // an erased cell reads its stuck bit
  PulseMode(ChipMode::ChipErase, 10000);
  EXPECT_EQ(chip.flash()[0x90], 0x7F);
  EXPECT_EQ(chip.flash()[0x91], 0x7F);
}

TEST_F(ChipTest, FadingByteLosesItsDataAfterItsHoldTime) {
  chip.faults.fadingBytes.push_back({0x40, 5});
  Program(0x40, 0x12);  // the write cycle is waited out: 1.5 ms after the pulse
  Program(0x41, 0x34);
  EXPECT_EQ(Read(0x40), 0x12);
  now += 5000;  // 5 ms after the pulse of 0x40
  EXPECT_EQ(Read(0x40), 0xFF);
  EXPECT_EQ(Read(0x41), 0x34);  // its neighbour keeps its byte
  PulseMode(ChipMode::ChipErase, 10000);
  chip.faults.fadingBytes.clear();
  Program(0x40, 0x56);  // after an erase the cell holds again
  now += 100000;
  EXPECT_EQ(Read(0x40), 0x56);
}

TEST_F(ChipTest, CountsWritePulsesAndTheirWidths) {
  Program(0xA0, 0x00, 1000);
  Program(0xA0, 0x00, 7000);
  Program(0xA1, 0x00, 2000);
  EXPECT_EQ(chip.WritePulses(0xA0), 2u);
  EXPECT_EQ(chip.LastWritePulseUs(0xA0), 7000u);
  EXPECT_EQ(chip.WritePulses(0xA1), 1u);
  EXPECT_EQ(chip.WritePulses(0xA2), 0u);
  PulseMode(ChipMode::WriteLockBit2, 25000);
  ASSERT_EQ(chip.RecentPulses().size(), 4u);
  const PulseRecord& last = chip.RecentPulses().back();
  EXPECT_EQ(last.mode, ChipMode::WriteLockBit2);
  EXPECT_EQ(last.widthUs, 25000u);
  EXPECT_TRUE(last.acted);
  EXPECT_EQ(chip.Pulses(ChipMode::WriteCode), 3u);
  EXPECT_EQ(chip.Pulses(ChipMode::WriteLockBit2), 1u);
  EXPECT_EQ(chip.Pulses(ChipMode::ChipErase), 0u);
  chip.ClearCounters();
  EXPECT_EQ(chip.Pulses(ChipMode::WriteCode), 0u);
  EXPECT_EQ(chip.WritePulses(0xA0), 0u);
  EXPECT_TRUE(chip.RecentPulses().empty());
}

}  // namespace

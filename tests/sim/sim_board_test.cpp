// The board's decoding of the three printer-port registers: latch addressing and clocking,
// the read path's two halves, the latch bits as chip pins and switches, and the faults.
// The register sequences here are the adapter's latch write and byte read, written out.

#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <array>

using namespace r5x;

namespace {

constexpr std::array<uint8_t, 6> kSelect{0x00, 0x01, 0x09, 0x0B, 0x02, 0x0A};  // by latch

void WriteLatchOn(SimBoard& board, int latch, uint8_t value) {
  const uint8_t select = kSelect[latch];
  board.WriteControl(0x00);
  board.WriteData(0x00);
  board.WriteControl(0x00);
  board.WriteControl(select);
  board.WriteData(value);
  board.WriteControl(select | 0x04);
  board.WriteControl(select);
  board.WriteControl(0x00);
  board.WriteData(0x00);
}

struct Halves {
  uint8_t high, low;  // the two raw status reads
};

Halves ReadHalves(SimBoard& board) {
  board.WriteControl(0x00);
  const uint8_t high = board.ReadStatus();
  board.WriteControl(0x04);
  const uint8_t low = board.ReadStatus();
  board.WriteData(0xFF);
  board.WriteControl(0x00);
  return {high, low};
}

uint8_t ReadByteOn(SimBoard& board) {
  const Halves h = ReadHalves(board);
  return static_cast<uint8_t>(((h.high & 0xF0) ^ 0x80) | (((h.low & 0xF0) ^ 0x80) >> 4));
}

// Latch values of the adapter's idle state and of a chip read at address 0x0123.
constexpr std::array<uint8_t, 5> kIdle{0xF7, 0xFF, 0x77, 0x7F, 0xFF};

class BoardTest : public ::testing::Test {
 protected:
  explicit BoardTest(DeviceType type = DeviceType::AT89C51) : board(clock, type) {}

  void Load(const std::array<uint8_t, 5>& latches) {
    for (int k = 1; k <= 5; ++k) WriteLatchOn(board, k, latches[k - 1]);
  }
  // Read code data at `address`: enables on, 5 V, P2.7 low, data drive released.
  void SelectRead(uint16_t address) {
    WriteLatchOn(board, 2, static_cast<uint8_t>(address));
    WriteLatchOn(board, 3, static_cast<uint8_t>((address >> 8) & 0x0F));  // P2.6/P2.7 low, EnA on
    WriteLatchOn(board, 1, (address & 0x1000) ? 0xF5 : 0xF7);
    WriteLatchOn(board, 4, 0x3F);  // Enable B on, data released, 12 V level, 5 V supply
  }

  SimClock clock;
  SimBoard board;
};

TEST_F(BoardTest, EachLatchTakesTheDataOnItsClock) {
  for (int latch = 1; latch <= 5; ++latch) {
    const auto value = static_cast<uint8_t>(0x10 * latch + 3);
    std::array<uint8_t, 5> before{};
    for (int k = 1; k <= 5; ++k) before[k - 1] = board.Latch(k);
    WriteLatchOn(board, latch, value);
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(board.Latch(k), k == latch ? value : before[k - 1]) << latch << " " << k;
      EXPECT_EQ(board.LatchWrites(k), k <= latch ? 1u : 0u) << latch << " " << k;
    }
  }
}

TEST_F(BoardTest, PowersUpWithTheIdleLatchesAndBothEnablesOff) {
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(board.Latch(k), SimBoard::kPowerUpLatches[k - 1]);
  const BoardSignals s = board.Signals();
  EXPECT_FALSE(s.enableA);
  EXPECT_FALSE(s.enableB);
  EXPECT_FALSE(s.VppOn());
}

TEST_F(BoardTest, ReadHalfSelectClocksNoLatch) {
  board.WriteData(0x12);
  board.WriteControl(0x00);
  board.WriteControl(0x04);
  board.WriteControl(0x00);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(board.LatchWrites(k), 0u);
}

TEST_F(BoardTest, ClockNeedsTheAddressSetUpBeforeIt) {
  board.WriteData(0x42);
  board.WriteControl(0x00);
  board.WriteControl(0x0F);  // address and clock in one write: no set-up time
  EXPECT_EQ(board.LatchWrites(3), 0u);
  EXPECT_EQ(board.Latch(3), 0x77);
}

TEST_F(BoardTest, LatchIsEdgeTriggered) {
  board.WriteControl(0x01);
  board.WriteData(0x11);
  board.WriteControl(0x05);
  board.WriteData(0x22);  // the clock stays high: no new edge
  board.WriteControl(0x05);
  EXPECT_EQ(board.Latch(1), 0x11);
  EXPECT_EQ(board.LatchWrites(1), 1u);
}

TEST_F(BoardTest, RecordsLatchWritesInOrder) {
  board.RecordLatchWrites(true);
  WriteLatchOn(board, 1, 0xF2);
  WriteLatchOn(board, 3, 0x37);
  const std::vector<SimBoard::LatchEvent> expected{{1, 0xF2}, {3, 0x37}};
  EXPECT_EQ(board.LatchLog(), expected);
  board.ClearLatchLog();
  EXPECT_TRUE(board.LatchLog().empty());
}

TEST_F(BoardTest, StatusCarriesTheDataLinesInTwoHalves) {
  // The data drive puts latch 5 on P0, which the read path shows.
  struct Case {
    uint8_t lines;
    uint8_t high, low;  // status reads; bit 7 inverted, bits 0..3 read as 1s
  };
  const Case cases[] = {
      {0xA5, 0x2F, 0xDF}, {0xFF, 0x7F, 0x7F}, {0x00, 0x8F, 0x8F}, {0x81, 0x0F, 0x9F}};
  for (const Case& c : cases) {
    WriteLatchOn(board, 5, c.lines);
    WriteLatchOn(board, 4, 0x77);  // data drive on (bit 3 = 0)
    EXPECT_EQ(board.DataLines(), c.lines);
    const Halves h = ReadHalves(board);
    EXPECT_EQ(h.high, c.high) << std::hex << int(c.lines);
    EXPECT_EQ(h.low, c.low) << std::hex << int(c.lines);
    EXPECT_EQ(ReadByteOn(board), c.lines);
  }
}

TEST_F(BoardTest, UndrivenLinesReadAsPulledUp) {
  board.chip().flash()[0] = 0x00;
  Load(kIdle);  // enables off: the chip drives nothing
  EXPECT_EQ(ReadHalves(board).high, 0x7F);
  EXPECT_EQ(ReadByteOn(board), 0xFF);
}

TEST_F(BoardTest, DecodesTheIdleState) {
  Load(kIdle);
  const BoardSignals s = board.Signals();
  EXPECT_TRUE(s.p26 && s.p27 && s.p36 && s.p37);
  EXPECT_TRUE(s.prog);
  EXPECT_FALSE(s.vppSwitchOn);
  EXPECT_FALSE(s.dataDrive);
  EXPECT_FALSE(s.enableA);
  EXPECT_FALSE(s.enableB);
  EXPECT_TRUE(s.vpp12Selected);
  EXPECT_TRUE(s.supply5);
  EXPECT_EQ(s.address, 0x07FF);  // latch 3 low bits 0111, A12 off
}

TEST_F(BoardTest, DecodesEachLatchBit) {
  struct Case {
    int latch;
    uint8_t value;
    bool BoardSignals::*signal;
    bool expected;
  };
  const Case cases[] = {
      {1, 0xF6, &BoardSignals::p37, false},
      {1, 0xF3, &BoardSignals::p36, false},
      {1, 0x77, &BoardSignals::prog, false},
      {1, 0xB7, &BoardSignals::vppSwitchOn, true},
      {3, 0x67, &BoardSignals::p26, false},
      {3, 0x37, &BoardSignals::p27, false},
      {3, 0x57, &BoardSignals::enableA, true},
      {4, 0x77, &BoardSignals::dataDrive, true},
      {4, 0x6F, &BoardSignals::vpp12Selected, false},
      {4, 0x5F, &BoardSignals::vpp12Selected, false},
      {4, 0x3F, &BoardSignals::enableB, true},
      {4, 0xFF, &BoardSignals::supply5, false},
  };
  for (const Case& c : cases) {
    Load(kIdle);
    const BoardSignals before = board.Signals();
    WriteLatchOn(board, c.latch, c.value);
    EXPECT_EQ(board.Signals().*c.signal, c.expected) << c.latch << " " << std::hex << int(c.value);
    EXPECT_NE(before.*c.signal, c.expected) << c.latch << " " << std::hex << int(c.value);
  }
}

TEST_F(BoardTest, DecodesTheAddressLines) {
  struct Case {
    uint8_t l1, l2, l3;
    uint16_t address;
  };
  const Case cases[] = {{0xF7, 0x34, 0x02, 0x0234},
                        {0xF5, 0x34, 0x02, 0x1234},
                        {0xF5, 0xFF, 0x1F, 0x1FFF},
                        {0xF7, 0x00, 0x00, 0x0000}};
  for (const Case& c : cases) {
    WriteLatchOn(board, 1, c.l1);
    WriteLatchOn(board, 2, c.l2);
    WriteLatchOn(board, 3, c.l3);
    EXPECT_EQ(board.Signals().address, c.address);
    EXPECT_EQ(board.SocketPins().address, c.address);
  }
}

TEST_F(BoardTest, ReadsTheChipThroughTheReadPath) {
  board.chip().flash()[0x123] = 0x5A;
  board.chip().flash()[0xFFF] = 0xC3;
  SelectRead(0x123);
  EXPECT_EQ(ReadByteOn(board), 0x5A);
  SelectRead(0xFFF);
  EXPECT_EQ(ReadByteOn(board), 0xC3);
}

TEST_F(BoardTest, ChipWorksOnlyWithBothEnablesAndTheFiveVoltSupply) {
  board.chip().flash()[0x10] = 0x3C;
  struct Case {
    uint8_t l3, l4;
    bool powered;
  };
  const Case cases[] = {{0x00, 0x3F, true},    // Enable A, Enable B, 5 V
                        {0x20, 0x3F, false},   // Enable A off
                        {0x00, 0x7F, false},   // Enable B off
                        {0x00, 0xBF, false}};  // supply level not 5 V
  for (const Case& c : cases) {
    WriteLatchOn(board, 2, 0x10);
    WriteLatchOn(board, 3, c.l3);
    WriteLatchOn(board, 1, 0xF7);
    WriteLatchOn(board, 4, c.l4);
    EXPECT_EQ(board.SocketPins().powered, c.powered) << std::hex << int(c.l3) << " " << int(c.l4);
    EXPECT_EQ(ReadByteOn(board), c.powered ? 0x3C : 0xFF);
  }
}

TEST_F(BoardTest, ProgrammingVoltageNeedsSwitchLevelAndPower) {
  struct Case {
    uint8_t l1, l4;
    bool vpp;
  };
  const Case cases[] = {{0xB7, 0x3F, true},    // switch on, 12 V level, powered
                        {0xF7, 0x3F, false},   // switch off
                        {0xB7, 0x2F, false},   // level bit 4 low
                        {0xB7, 0x7F, false}};  // Enable B off: socket unpowered
  for (const Case& c : cases) {
    WriteLatchOn(board, 3, 0x00);
    WriteLatchOn(board, 1, c.l1);
    WriteLatchOn(board, 4, c.l4);
    EXPECT_EQ(board.SocketPins().vpp, c.vpp) << std::hex << int(c.l1) << " " << int(c.l4);
    EXPECT_EQ(board.Signals().VppOn(), c.vpp);
  }
}

TEST_F(BoardTest, DataDriveWinsOverTheChipAndCountsContention) {
  board.chip().flash()[0x10] = 0x00;
  SelectRead(0x10);
  WriteLatchOn(board, 5, 0xA5);
  WriteLatchOn(board, 4, 0x37);  // data drive on while the chip drives P0
  EXPECT_EQ(ReadByteOn(board), 0xA5);
  EXPECT_GT(board.Contentions(), 0u);
  EXPECT_EQ(board.SocketPins().p0, 0xA5);
}

TEST_F(BoardTest, ProgramsAByteThroughTheLatches) {
  WriteLatchOn(board, 4, 0x3F);  // Enable B on, 12 V level, 5 V supply
  WriteLatchOn(board, 2, 0x45);
  WriteLatchOn(board, 3, 0x00);  // A8..A11 = 0, Enable A on
  WriteLatchOn(board, 1, 0xB7);  // VPP on
  WriteLatchOn(board, 3, 0x40);  // P2.7 high: write code data
  WriteLatchOn(board, 5, 0x96);
  WriteLatchOn(board, 4, 0x37);  // drive the data
  WriteLatchOn(board, 1, 0x37);  // PROG low
  clock.DelayMs(1);
  WriteLatchOn(board, 1, 0xB7);  // PROG high
  EXPECT_EQ(board.chip().flash()[0x045], 0x96);
  EXPECT_EQ(board.chip().WritePulses(0x045), 1u);
  const uint64_t width = board.chip().LastWritePulseUs(0x045);
  EXPECT_GE(width, 1000u);
  EXPECT_LT(width, 1100u);
}

TEST_F(BoardTest, EveryRegisterAccessTakesSimulatedTime) {
  const uint64_t start = clock.NowUs();
  WriteLatchOn(board, 1, 0xF7);  // nine accesses
  ReadHalves(board);             // six more
  EXPECT_EQ(clock.NowUs() - start, 15 * SimBoard::kAccessUs);
  EXPECT_EQ(clock.WaitedMs(), 0u);
}

TEST_F(BoardTest, EmptySocketShowsTheIdleLevel) {
  board.faults.noChip = true;
  board.chip().flash()[0x10] = 0x00;
  SelectRead(0x10);
  EXPECT_EQ(ReadByteOn(board), 0xFF);
}

TEST_F(BoardTest, UnpluggedAdapterIgnoresWritesAndReadsAsABarePort) {
  board.faults.unplugged = true;
  WriteLatchOn(board, 4, 0x00);
  WriteLatchOn(board, 5, 0x00);
  EXPECT_EQ(board.LatchWrites(4), 0u);
  EXPECT_EQ(board.Latch(4), SimBoard::kPowerUpLatches[3]);
  const Halves h = ReadHalves(board);
  EXPECT_EQ(h.high, SimBoard::kUnpluggedStatus);
  EXPECT_EQ(h.low, SimBoard::kUnpluggedStatus);
  EXPECT_EQ(ReadByteOn(board), 0xFF);
}

class Board52Test : public BoardTest {
 protected:
  Board52Test() : BoardTest(DeviceType::AT89C52) {}
};

TEST_F(Board52Test, AddressLine12ReachesTheAT89C52) {
  board.chip().flash()[0x1123] = 0x11;
  board.chip().flash()[0x0123] = 0x22;
  SelectRead(0x1123);
  EXPECT_EQ(ReadByteOn(board), 0x11);
  SelectRead(0x0123);
  EXPECT_EQ(ReadByteOn(board), 0x22);
}

}  // namespace

// The latch values each device operation leaves on the simulated board, started from the
// idle state, and the port accesses the read loops make per byte.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adapter/device_access.h"
#include "adapter/signals.h"
#include "support/adapter_rig.h"
#include "support/board_rig.h"

using namespace r5x;

namespace {
using Latches = std::array<uint8_t, 5>;

// Latches are numbered from 1 but the array from 0, so latch 4 is element 3 in every expected
// value below.
Latches BoardLatches(const SimBoard& board) {
  return {board.Latch(1), board.Latch(2), board.Latch(3), board.Latch(4), board.Latch(5)};
}

// One operation to run from idle, and what latches 1 to 5 must hold once it has returned.
struct BoardCase {
  std::string name;
  std::function<void(BoardRig&)> run;
  Latches latches;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages; otherwise
// it would dump the bytes of the struct.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class BoardLatchesTest : public ::testing::TestWithParam<BoardCase> {};

// The idle values are asserted before the operation runs, so a wrong start ends the test there and
// is not mistaken for a fault of the operation. Latches an operation does not touch must still
// hold these values afterwards.
TEST_P(BoardLatchesTest, FromIdle) {
  BoardRig rig;
  ResetAdapter(rig.adapter);
  ASSERT_EQ(BoardLatches(rig.board), (Latches{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
  GetParam().run(rig);
  EXPECT_EQ(BoardLatches(rig.board), GetParam().latches);
}

// Each expected row reads best against the idle row F7 FF 77 7F FF. ReadRange, for example, ends
// with latch 4 at 3F, bit 6 low, while CompareRange and BlankCheck over the same addresses leave
// it at 7F.
INSTANTIATE_TEST_SUITE_P(
    Operations, BoardLatchesTest,
    ::testing::Values(
        BoardCase{
            "ReadRange",
            [](BoardRig& rig) { ReadRange(rig.adapter, rig.buffer, rig.ticks, 0, 0x0FFF, 0); },
            {0xF7, 0xFF, 0x6F, 0x3F, 0xFF}},
        BoardCase{"CompareRange",
                  [](BoardRig& rig) {
                    // The new chip is blank, so a buffer full of FF matches it at every address
                    // and the compare runs through to the end of the range.
                    rig.buffer.fill(0xFF);
                    EXPECT_EQ(AsScreenResult(rig.adapter, CompareRange(rig.adapter, rig.buffer,
                                                                       rig.ticks, 0, 0x0FFF, 0)),
                              0x1000);
                  },
                  {0xF7, 0xFF, 0x6F, 0x7F, 0xFF}},
        BoardCase{
            "BlankCheck",
            [](BoardRig& rig) { EXPECT_TRUE(BlankCheck(rig.adapter, rig.ticks, 0, 0x0FFF).blank); },
            {0xF7, 0xFF, 0x6F, 0x7F, 0xFF}},
        BoardCase{"EraseChip",
                  [](BoardRig& rig) { EraseChip(rig.adapter); },
                  {0xF2, 0xFF, 0x37, 0x7F, 0xFF}},
        BoardCase{"ProgramLockBits3",
                  [](BoardRig& rig) { ProgramLockBits(rig.adapter, 3); },
                  {0xF6, 0xFF, 0x37, 0x7F, 0xFF}},
        BoardCase{"ProgramRange",
                  [](BoardRig& rig) {
                    // The pattern gives each of the 32 addresses its own value. The last is 0x1F *
                    // 3 = 93 = 0x5D, which is expected both in the flash and in latch 5.
                    for (int a = 0; a < 0x20; ++a) rig.buffer[a] = static_cast<uint8_t>(a * 3);
                    // The result is 0x1000 here too, although the range ends at 0x1F: it marks a
                    // run without error and is not the last address plus one.
                    EXPECT_EQ(AsScreenResult(rig.adapter, ProgramRange(rig.adapter, rig.buffer,
                                                                       rig.ticks, 0, 0x1F, 0)),
                              0x1000);
                    EXPECT_EQ(rig.chip().flash()[0x1F], 0x5D);
                  },
                  {0xF7, 0x00, 0x00, 0x7F, 0x5D}}),
    [](const auto& info) { return info.param.name; });

// One chip read: the address (latches 2 and 3, and latch 1 when address bit 12 is set),
// P2.7 low, the byte read, P2.7 high.
struct ReadCostCase {
  std::string name;
  // Runs the loop over as many bytes as the second argument says; the range end is inclusive,
  // hence the n - 1 in the cases.
  std::function<void(AdapterRig&, int16_t)> run;
  int perByte;
};

void PrintTo(const ReadCostCase& c, std::ostream* os) { *os << c.name; }

class ReadCostTest : public ::testing::TestWithParam<ReadCostCase> {};

TEST_P(ReadCostTest, PortAccessesPerByte) {
  const ReadCostCase& c = GetParam();
  // Every call builds its own rig, so the two counts below start from the same state. The device
  // top goes into the setup before Configure is given it.
  auto accesses = [&c](int16_t count) {
    AdapterRig a;
    a.setup.deviceTop = kDeviceTop52;
    a.adapter.Configure(a.setup);
    a.Idle();
    c.run(a, count);
    int n = 0;
    // The port's log holds waits as well as accesses. The comparison yields 0 or 1, so waits add
    // nothing.
    for (const PortAccess& access : a.port.accesses()) n += access.kind != PortAccess::Wait;
    return n;
  };
  // The count includes the set-up and whatever the loop does once before and after. Taking the
  // two-byte run from the three-byte run cancels that fixed part and leaves the cost of one byte.
  EXPECT_EQ(accesses(3) - accesses(2), c.perByte);
}

// Addresses from 0x1100 have bit 12 set and those from 0x0100 do not, so the upper cases add the
// write to latch 1: 51 - 42 = 9 accesses. Runs of two and three bytes stay within one 256-byte
// page, so the high address byte does not change on the way.
INSTANTIATE_TEST_SUITE_P(ReadLoops, ReadCostTest,
                         ::testing::Values(ReadCostCase{"Read",
                                                        [](AdapterRig& a, int16_t n) {
                                                          ReadRange(a.adapter, a.buffer, a.ticks,
                                                                    0x0100, 0x0100 + n - 1, 0);
                                                        },
                                                        42},
                                           ReadCostCase{"ReadAbove4K",
                                                        [](AdapterRig& a, int16_t n) {
                                                          ReadRange(a.adapter, a.buffer, a.ticks,
                                                                    0x1100, 0x1100 + n - 1, 0);
                                                        },
                                                        51},
                                           ReadCostCase{"Compare",
                                                        [](AdapterRig& a, int16_t n) {
                                                          // A compare that stopped at its first byte would
                                                          // cost the same for two bytes as for three and give
                                                          // 0, so the 42 also shows that it went on.
                                                          CompareRange(a.adapter, a.buffer, a.ticks,
                                                                       0x0100, 0x0100 + n - 1, 0);
                                                        },
                                                        42},
                                           ReadCostCase{"CompareAbove4K",
                                                        [](AdapterRig& a, int16_t n) {
                                                          CompareRange(a.adapter, a.buffer, a.ticks,
                                                                       0x1100, 0x1100 + n - 1, 0);
                                                        },
                                                        51}),
                         [](const auto& info) { return info.param.name; });
}  // namespace

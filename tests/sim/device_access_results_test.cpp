// What the device operations report, as the addresses they are about: the first address
// that differs or failed (none when every byte agreed or programmed), and where a blank
// check stopped. On the simulated board, with the chip's contents set directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "adapter/device_access.h"
#include "adapter/signals.h"
#include "support/board_rig.h"

using namespace r5x;

namespace {

constexpr uint32_t kLast51 = 0x0FFF;
constexpr uint32_t kLast52 = 0x1FFF;

// The chip and the buffer hold the same pattern over the whole chip.
void SamePattern(BoardRig& rig) {
  for (size_t a = 0; a < rig.chip().size(); ++a) {
    const auto byte = static_cast<uint8_t>(a * 7 + 3);
    rig.chip().flash()[a] = byte;
    rig.buffer[a] = byte;
  }
}

TEST(DeviceAccessResults, TheChipsLastAddressIsItsAddress) {
  EXPECT_EQ(BoardRig(DeviceType::AT89C51).adapter.lastAddress(), kLast51);
  EXPECT_EQ(BoardRig(DeviceType::AT89C52).adapter.lastAddress(), kLast52);
}

struct CompareCase {
  std::string name;
  DeviceType type;
  uint32_t first, last;
  std::optional<uint32_t> changed;  // the buffer byte made to differ from the chip
  std::optional<uint32_t> differs;  // what CompareRange reports
};

class CompareResult : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareResult, NamesTheFirstAddressThatDiffers) {
  const CompareCase& c = GetParam();
  BoardRig rig(c.type);
  ResetAdapter(rig.adapter);
  SamePattern(rig);
  if (c.changed) rig.buffer[*c.changed] = static_cast<uint8_t>(~rig.buffer[*c.changed]);
  EXPECT_EQ(CompareRange(rig.adapter, rig.buffer, rig.ticks, c.first, c.last, c.first), c.differs);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CompareResult,
    ::testing::Values(
        CompareCase{"AtTheLastAddressOf52", DeviceType::AT89C52, 0, kLast52, kLast52, kLast52},
        CompareCase{"AtTheLastAddressOf51", DeviceType::AT89C51, 0, kLast51, kLast51, kLast51},
        CompareCase{"AtAddressZero", DeviceType::AT89C52, 0, kLast52, 0, 0},
        CompareCase{"Above4K", DeviceType::AT89C52, 0x1000, 0x1FFF, 0x1800, 0x1800},
        CompareCase{"NoneOverTheWhole52", DeviceType::AT89C52, 0, kLast52, std::nullopt,
                    std::nullopt},
        CompareCase{"NoneWhenTheDifferenceIsOutsideTheRange", DeviceType::AT89C52, 0x100, 0x1FF,
                    0x200, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceAccessResults, AByteThatCannotProgramAtAddressZeroIsTheFailure) {
  // Programming only clears bits: 0x0F over a byte that holds 0xF0 leaves 0x00.
  BoardRig rig(DeviceType::AT89C52);
  ResetAdapter(rig.adapter);
  rig.chip().flash()[0] = 0xF0;
  rig.buffer[0] = 0x0F;
  rig.buffer[1] = 0x55;
  uint8_t found = 0xFF;
  EXPECT_EQ(ProgramRange(rig.adapter, rig.buffer, rig.ticks, 0, 1, 0, &found),
            std::optional<uint32_t>(0));
  EXPECT_EQ(found, 0x00);
  EXPECT_EQ(rig.chip().flash()[1], 0xFF);  // the run stopped at the failure
}

TEST(DeviceAccessResults, AProgrammingRunThatSucceedsNamesNoAddress) {
  BoardRig rig(DeviceType::AT89C52);
  ResetAdapter(rig.adapter);
  rig.buffer[0x1FFE] = 0x12;
  rig.buffer[0x1FFF] = 0x34;
  EXPECT_EQ(ProgramRange(rig.adapter, rig.buffer, rig.ticks, 0x1FFE, kLast52, 0x1FFE),
            std::nullopt);
  EXPECT_EQ(rig.chip().flash()[0x1FFE], 0x12);
  EXPECT_EQ(rig.chip().flash()[0x1FFF], 0x34);
}

TEST(DeviceAccessResults, AProgrammingFailureAtTheLastAddressOf52IsThatAddress) {
  BoardRig rig(DeviceType::AT89C52);
  ResetAdapter(rig.adapter);
  rig.chip().flash()[0x1FFF] = 0x00;
  rig.buffer[0x1FFF] = 0x01;
  EXPECT_EQ(ProgramRange(rig.adapter, rig.buffer, rig.ticks, 0x1FF0, kLast52, 0x1FF0),
            std::optional<uint32_t>(kLast52));
}

struct BlankCase {
  std::string name;
  DeviceType type;
  std::optional<uint32_t> written;  // the one byte that is not FF
  bool blank;
  uint32_t next;
};

class BlankResultTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankResultTest, NextIsTheAddressAfterTheLastOneRead) {
  const BlankCase& c = GetParam();
  BoardRig rig(c.type);
  ResetAdapter(rig.adapter);
  if (c.written) rig.chip().flash()[*c.written] = 0x5A;
  const BlankResult r = BlankCheck(rig.adapter, rig.ticks, 0, rig.adapter.lastAddress());
  EXPECT_EQ(r.blank, c.blank);
  EXPECT_EQ(r.next, c.next);
  EXPECT_EQ(r.found, c.written ? 0x5A : 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, BlankResultTest,
    ::testing::Values(
        BlankCase{"AByteAtZero", DeviceType::AT89C52, 0, false, 1},
        BlankCase{"AByteAtTheLastAddressOf52", DeviceType::AT89C52, kLast52, false, kLast52 + 1},
        BlankCase{"Blank52IsItsSize", DeviceType::AT89C52, std::nullopt, true, 0x2000},
        BlankCase{"Blank51IsItsSize", DeviceType::AT89C51, std::nullopt, true, 0x1000}),
    [](const auto& info) { return info.param.name; });

}  // namespace

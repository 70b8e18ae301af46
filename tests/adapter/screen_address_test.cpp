// The full-screen program's edge with the device operations: its signed addresses into
// the operations' unsigned ones, and a result back into its DeviceTop + 1 for "none".

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "records/device_range.h"
#include "records/setup_choices.h"

using namespace r5x;

namespace {

TEST(ScreenAddress, NoneIsDeviceTopPlusOne) {
  EXPECT_EQ(ScreenAddress(std::nullopt, DeviceTopOf(DeviceType::AT89C51)), 0x1000);
  EXPECT_EQ(ScreenAddress(std::nullopt, DeviceTopOf(DeviceType::AT89C52)), 0x2000);
}

TEST(ScreenAddress, AnAddressStaysItself) {
  for (const int16_t top : {DeviceTopOf(DeviceType::AT89C51), DeviceTopOf(DeviceType::AT89C52)}) {
    EXPECT_EQ(ScreenAddress(0u, top), 0);
    EXPECT_EQ(ScreenAddress(0x0FFFu, top), 0x0FFF);
  }
  EXPECT_EQ(ScreenAddress(0x1FFFu, DeviceTopOf(DeviceType::AT89C52)), 0x1FFF);
}

TEST(ChipAddress, TheRangesAddressesConvertAsTheyAre) {
  EXPECT_EQ(ChipAddress(0), 0u);
  EXPECT_EQ(ChipAddress(0x0FFF), 0x0FFFu);
  EXPECT_EQ(ChipAddress(0x1FFF), 0x1FFFu);
}

}  // namespace

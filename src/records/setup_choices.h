#pragma once
#include <cstdint>

#include "records/chips.h"
#include "records/program_delays.h"

namespace r5x {

// The full-screen program keeps a chip's last address as a signed 16-bit number; these
// are the table's, in that form.
constexpr int16_t DeviceTopOf(DeviceType type) {
  return static_cast<int16_t>(ChipOf(type).lastAddress);
}
constexpr uint16_t kDeviceTop51 = ChipOf(DeviceType::AT89C51).lastAddress;
constexpr uint16_t kDeviceTop52 = ChipOf(DeviceType::AT89C52).lastAddress;
static_assert(LargestChip().lastAddress <= INT16_MAX, "the full-screen program's addresses");

// Load methods for binary files.
constexpr uint8_t kLoadOdd = 1, kLoadEven = 2, kLoadAll = 3;

struct SetupChoices {
  uint8_t loadMethod = kLoadAll;
  char fileType = 'H';  // a format row's Setup type: 'H' Intel HEX, 'S' S-record, 'B' binary
  DeviceType deviceType = DeviceType::AT89C51;
  int16_t deviceTop = DeviceTopOf(DeviceType::AT89C51);
  int delayStep = kStartDelayStep;
  unsigned programDelayMs = kStartDelayMs;
};

}  // namespace r5x

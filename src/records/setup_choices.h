#pragma once
#include <cstdint>

namespace r5x {

enum class DeviceType { AT89C51, AT89C52 };

constexpr uint16_t kDeviceTop51 = 0x0FFF;
constexpr uint16_t kDeviceTop52 = 0x1FFF;

// Load methods for binary files.
constexpr uint8_t kLoadOdd = 1, kLoadEven = 2, kLoadAll = 3;

struct SetupChoices {
  uint8_t loadMethod = kLoadAll;
  char fileType = 'H';  // 'H' Intel HEX, 'S' Motorola S-record, 'B' binary
  DeviceType deviceType = DeviceType::AT89C51;
  int16_t deviceTop = kDeviceTop51;
  int delayStep = 9;
  unsigned programDelayMs = 40;  // the start pair 09 / 40 ms
};

}  // namespace r5x

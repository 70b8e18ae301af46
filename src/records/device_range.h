#pragma once
#include <cstdint>

#include "records/chips.h"

namespace r5x {

// Chip address StartDevice + k pairs with buffer index StartBuffer + k. All compared
// as signed 16-bit numbers.
struct DeviceRange {
  int16_t startDevice = 0;
  int16_t endDevice = static_cast<int16_t>(ChipOf(DeviceType::AT89C51).lastAddress);
  int16_t startBuffer = 0;
  int16_t checkSum = 0;
};

}  // namespace r5x

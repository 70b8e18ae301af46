#pragma once
#include <cstdint>

namespace r5x {

// Chip address StartDevice + k pairs with buffer index StartBuffer + k. All compared
// as signed 16-bit numbers.
struct DeviceRange {
  int16_t startDevice = 0;
  int16_t endDevice = 0x0FFF;
  int16_t startBuffer = 0;
  int16_t checkSum = 0;
};

}  // namespace r5x

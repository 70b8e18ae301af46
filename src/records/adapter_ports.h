#pragma once
// The printer port's register addresses and the shadows of the adapter's five
// write-only latches.

#include <array>
#include <cstdint>

namespace r5x {

struct AdapterPorts {
  uint16_t data = 0;
  uint16_t status = 1;
  uint16_t control = 2;
};

// LatchShadow[k - 1] is the value last written to latch k (1..5).
using LatchShadow = std::array<uint8_t, 5>;
constexpr LatchShadow kLatchStartValues{0xF7, 0xFF, 0x77, 0xFF, 0xFF};

}  // namespace r5x

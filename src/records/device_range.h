#pragma once
#include <cstdint>
#include <optional>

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

// The device operations work on unsigned addresses and name the address a result is
// about, or none. The full-screen program holds addresses signed, with DeviceTop + 1
// for "none"; these convert between the two. Only addresses of a valid range
// (0..DeviceTop, buffer 0..8191) are converted to the chip's.
constexpr uint32_t ChipAddress(int16_t address) { return static_cast<uint16_t>(address); }
constexpr int16_t ScreenAddress(std::optional<uint32_t> address, int16_t deviceTop) {
  return address ? static_cast<int16_t>(*address) : static_cast<int16_t>(deviceTop + 1);
}

}  // namespace r5x

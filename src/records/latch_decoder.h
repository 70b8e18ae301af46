#pragma once
// The R5X board's latch-address decoder, shared by the simulated board and the test port
// that watches the latches: control bits 0, 1 and 3 address one of the five write-only
// latches, and control bit 2 rising while that address is held clocks the data lines into
// it.

#include <cstdint>

namespace r5x {

constexpr uint8_t kLatchClockBit = 0x04;
constexpr uint8_t kLatchAddressBits = 0x0B;

// The latch (1..5) that a control value addresses: 0x01 latch 1, 0x09 latch 2, 0x0B
// latch 3, 0x02 latch 4, 0x0A latch 5; 0 for none.
constexpr int AddressedLatch(uint8_t control) {
  switch (control & kLatchAddressBits) {
    case 0x01:
      return 1;
    case 0x09:
      return 2;
    case 0x0B:
      return 3;
    case 0x02:
      return 4;
    case 0x0A:
      return 5;
    default:
      return 0;
  }
}

// The latch that a control write from `before` to `after` clocks; 0 for none (no rising
// clock, an address that changes with the clock, or no latch addressed).
constexpr int ClockedLatch(uint8_t before, uint8_t after) {
  const bool rises = (before & kLatchClockBit) == 0 && (after & kLatchClockBit) != 0;
  const bool held = (before & kLatchAddressBits) == (after & kLatchAddressBits);
  return rises && held ? AddressedLatch(after) : 0;
}

}  // namespace r5x

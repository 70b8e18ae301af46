#pragma once
// What each latch bit drives, and where it meets the chip's 40-pin DIP socket. The signal
// operations take their bit masks from this table; the pin test and the socket drawing
// read it too, so the three cannot disagree.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "records/chips.h"

namespace r5x {

struct LatchBit {
  std::string_view signal;  // "A0", "P2.6", "Enable A", ...
  int latch;                // 1..5
  uint8_t mask;             // the bit (or bits) in the latch
  bool activeLow;           // the signal is on (or high, for a line) when the bits are 0
  int socketPin;            // the DIP pin it reaches; 0 for the board's own switches
  std::string_view meaning;
};

inline constexpr std::array<LatchBit, 34> kLatchBits{{
    {"A0", 2, 0x01, false, 1, "address line 0 (P1.0)"},
    {"A1", 2, 0x02, false, 2, "address line 1 (P1.1)"},
    {"A2", 2, 0x04, false, 3, "address line 2 (P1.2)"},
    {"A3", 2, 0x08, false, 4, "address line 3 (P1.3)"},
    {"A4", 2, 0x10, false, 5, "address line 4 (P1.4)"},
    {"A5", 2, 0x20, false, 6, "address line 5 (P1.5)"},
    {"A6", 2, 0x40, false, 7, "address line 6 (P1.6)"},
    {"A7", 2, 0x80, false, 8, "address line 7 (P1.7)"},
    {"A8", 3, 0x01, false, 21, "address line 8 (P2.0)"},
    {"A9", 3, 0x02, false, 22, "address line 9 (P2.1)"},
    {"A10", 3, 0x04, false, 23, "address line 10 (P2.2)"},
    {"A11", 3, 0x08, false, 24, "address line 11 (P2.3)"},
    {"A12", 1, 0x02, true, 25, "address line 12 (P2.4, AT89C52 only), inverted"},
    {"P3.7", 1, 0x01, false, 17, "mode pin P3.7"},
    {"P3.6", 1, 0x04, false, 16, "mode pin P3.6"},
    {"P2.6", 3, 0x10, false, 27, "mode pin P2.6"},
    {"P2.7", 3, 0x40, false, 28, "mode pin P2.7, the output enable when reading"},
    {"ALE/PROG", 1, 0x80, false, 30, "ALE/PROG; low is a programming pulse"},
    {"VPP switch", 1, 0x40, true, 31, "programming voltage on EA/VPP"},
    {"VPP level", 4, 0x30, false, 31, "programming voltage level: both bits 1 = 12 V"},
    {"data drive", 4, 0x08, true, 0, "latch 5 drives P0"},
    {"Enable A", 3, 0x20, true, 40, "socket supply VCC"},
    {"Enable B", 4, 0x40, true, 0, "the board's lines connected to the socket"},
    {"supply level", 4, 0x80, true, 40, "supply level: 0 = 5 V"},
    {"P0.0", 5, 0x01, false, 39, "data line P0.0"},
    {"P0.1", 5, 0x02, false, 38, "data line P0.1"},
    {"P0.2", 5, 0x04, false, 37, "data line P0.2"},
    {"P0.3", 5, 0x08, false, 36, "data line P0.3"},
    {"P0.4", 5, 0x10, false, 35, "data line P0.4"},
    {"P0.5", 5, 0x20, false, 34, "data line P0.5"},
    {"P0.6", 5, 0x40, false, 33, "data line P0.6"},
    {"P0.7", 5, 0x80, false, 32, "data line P0.7"},
    {"(latch 1 bit 4)", 1, 0x10, false, 0, "no signal; written 1 with the voltage off"},
    {"(latch 4 bit 2)", 4, 0x04, false, 0, "no signal; written 1 at shut-down"},
}};

constexpr const LatchBit& LatchBitOf(std::string_view signal) {
  for (const LatchBit& bit : kLatchBits) {
    if (bit.signal == signal) return bit;
  }
  return kLatchBits.back();  // never reached for a name in the table
}

// The chip's address lines the latches drive (A0, A1, ...): every chip of the table must
// fit in what they address, or its upper half would alias its lower one.
constexpr int AddressLineCount() {
  int count = 0;
  for (const LatchBit& bit : kLatchBits) {
    const std::string_view digits = bit.signal.substr(1);
    const bool isAddress = bit.signal.starts_with('A') && !digits.empty() &&
                           digits.find_first_not_of("0123456789") == std::string_view::npos;
    count += isAddress ? 1 : 0;
  }
  return count;
}
static_assert(LargestChip().flashSize <= (uint32_t{1} << AddressLineCount()),
              "a chip of the table is larger than the adapter's address lines reach");

// The pins the software does not drive: the adapter holds them itself.
struct OwnPin {
  int pin;
  std::string_view signal;
  std::string_view note;
};
inline constexpr std::array<OwnPin, 14> kAdapterOwnPins{{
    {9, "RST", "held high by the adapter"},
    {10, "P3.0", "not used"},
    {11, "P3.1", "not used"},
    {12, "P3.2", "not used"},
    {13, "P3.3", "not used"},
    {14, "P3.4", "not used"},
    {15, "P3.5", "not used"},
    {18, "XTAL2", "the adapter's clock"},
    {19, "XTAL1", "the adapter's clock"},
    {20, "GND", "ground"},
    {26, "P2.5", "not used"},
    {29, "PSEN", "held low by the adapter"},
    {31, "EA/VPP", "programming voltage"},
    {40, "VCC", "supply"},
}};

// The signal names at a socket pin: the driven one first, "" when none.
std::string_view DrivenSignalAt(int pin);
std::string_view OwnSignalAt(int pin);

}  // namespace r5x

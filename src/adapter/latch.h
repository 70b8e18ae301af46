#pragma once
// The lowest layer of the adapter: one byte into one latch, one byte back.

#include <cstdint>

#include "adapter/adapter.h"

namespace r5x {

// Control-register values; index k = 1..5 addresses latch k, 6 the low read half, 7 idle.
inline constexpr uint8_t LatchSelectTable[8] = {0x03, 0x05, 0x0D, 0x0F, 0x06, 0x0E, 0x04, 0x00};

// Sets the three register addresses from a port base.
void SetAdapterBase(Adapter& adapter, uint16_t base);
// Nine port writes that clock `value` into latch 1..5 (any other number writes nothing).
// The shadow is the caller's business.
void WriteLatch(Adapter& adapter, int latch, uint8_t value);
// The chip's data lines, from two status reads (high half, then low half).
uint8_t ReadDataByte(Adapter& adapter);

}  // namespace r5x

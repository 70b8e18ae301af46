#pragma once
// The byte selection of the binary loader, block by block, without the screen.

#include <cstdint>
#include <span>

#include "records/data_buffer.h"
#include "records/setup_choices.h"

namespace r5x {

constexpr size_t kFileBlockSize = 512;

struct BinaryLoadState {
  uint8_t loadMethod = kLoadAll;  // kLoadOdd, kLoadEven, kLoadAll
  int64_t address = 0;            // buffer address of the next byte taken
  uint32_t fileCounter = 0;       // position in the file of the next byte
  bool overflow = false;          // a taken byte fell outside the buffer
};

// Whether the next block is to be read: no overflow, and the address still at or
// below the top of the buffer.
bool WantsNextBlock(const BinaryLoadState& state);

// Takes the bytes of one block that the load method selects (Odd: odd file positions,
// Even: even ones, All: every byte; positions counted from 0 across blocks). The first
// taken byte outside the buffer raises overflow and ends the block.
void StoreBinaryBlock(std::span<const uint8_t> block, DataBuffer& buffer, BinaryLoadState& state);

}  // namespace r5x

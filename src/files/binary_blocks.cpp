/*
 * Selects a file's bytes by position and packs them into consecutive buffer cells, carrying its
 * progress between blocks in the caller's BinaryLoadState.
 */
#include "files/binary_blocks.h"

namespace r5x {

namespace {
bool Takes(uint8_t loadMethod, uint32_t fileCounter) {
  switch (loadMethod) {
    case kLoadOdd:
      return fileCounter % 2 == 1;
    case kLoadEven:
      return fileCounter % 2 == 0;
    default:
      return true;
  }
}
}  // namespace

bool WantsNextBlock(const BinaryLoadState& state) {
  return !state.overflow && state.address <= kBufferTop;
}

void StoreBinaryBlock(std::span<const uint8_t> block, DataBuffer& buffer, BinaryLoadState& state) {
  for (const uint8_t byte : block) {
    if (Takes(state.loadMethod, state.fileCounter)) {
      if (state.address < 0 || state.address > kBufferTop) {
        state.overflow = true;
        return;
      }
      buffer[static_cast<size_t>(state.address)] = byte;
      ++state.address;
    }
    // Skipped bytes count too: with kLoadOdd from address 0, file bytes 1, 3, 5 land at 0, 1, 2.
    ++state.fileCounter;
  }
}

}  // namespace r5x

#pragma once
// Splits a fuzzer's input into the loader's number (offset or start address) and the
// file's bytes, and holds the buffer on the heap so that any store outside it is caught.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "records/data_buffer.h"

using namespace r5x;

struct FuzzInput {
  int32_t number = 0;
  std::span<const uint8_t> file;
};

inline FuzzInput SplitFuzzInput(const uint8_t* data, size_t size) {
  FuzzInput input;
  if (size >= sizeof(int32_t)) {
    std::memcpy(&input.number, data, sizeof(int32_t));
    data += sizeof(int32_t);
    size -= sizeof(int32_t);
  }
  input.file = std::span<const uint8_t>(data, size);
  return input;
}

// An exactly sized heap buffer: one byte past either end is in a redzone.
inline std::unique_ptr<DataBuffer> ErasedBuffer() {
  auto buffer = std::make_unique<DataBuffer>();
  buffer->fill(0xFF);
  return buffer;
}

#pragma once
// The image that files, editor and device operations share.

#include <array>
#include <cstdint>

#include "records/chips.h"

namespace r5x {

using DataBuffer = std::array<uint8_t, 8192>;
constexpr int kBufferTop = 0x1FFF;  // also the mask the hex editor wraps its addresses with
static_assert(kBufferTop + 1 == std::tuple_size_v<DataBuffer>, "the buffer's last index");
static_assert(LargestChip().flashSize <= std::tuple_size_v<DataBuffer>,
              "the buffer holds the largest chip");

}  // namespace r5x

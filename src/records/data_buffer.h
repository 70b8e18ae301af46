#pragma once
// The image that files, editor and device operations share.

#include <array>
#include <cstdint>

namespace r5x {

using DataBuffer = std::array<uint8_t, 8192>;
constexpr int kBufferTop = 0x1FFF;

}  // namespace r5x

#pragma once
// Hexadecimal text; its two parsers, HexToWord and HexToLong, are in platform/hex.h.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/hex.h"

namespace r5x {

void UpCaseText(std::string& text);
std::string ByteToHex(uint8_t value);
std::string WordToHex(uint16_t value);

}  // namespace r5x

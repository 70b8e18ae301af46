#pragma once
// Hexadecimal text and its two parsers.

#include <cstdint>
#include <string>
#include <string_view>

namespace r5x {

void UpCaseText(std::string& text);
// Skips every character that is not a hexadecimal digit; 16 bits.
uint16_t HexToWord(std::string_view text);
// Takes every character as a digit (foreign ones as code - 55, 8-bit); 32 bits.
void HexToLong(std::string_view text, int32_t& result);
std::string ByteToHex(uint8_t value);
std::string WordToHex(uint16_t value);

}  // namespace r5x

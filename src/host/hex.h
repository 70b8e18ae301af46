#pragma once
// Upper-case hexadecimal text, the one formatter every message, trace line, record and
// screen field uses; and the two parsers of the full-screen program's fields and record
// readers.

#include <cstdint>
#include <string>
#include <string_view>

namespace r5x {

// Appends `digits` hexadecimal digits of `value` (its low 4 x digits bits) to `out`.
inline void AppendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
}

// At least `digits` digits, more where the value needs them: Hex(0x1A, 4) is "001A".
inline std::string HexText(uint32_t value, int digits) {
  int needed = 1;
  while (needed < 8 && (value >> (4 * needed)) != 0) ++needed;
  std::string text;
  AppendHex(text, value, needed > digits ? needed : digits);
  return text;
}

// Skips every character that is not a hexadecimal digit; 16 bits.
inline uint16_t HexToWord(std::string_view text) {
  uint16_t value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = static_cast<uint16_t>(value * 16 + (c - '0'));
    } else {
      const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (up >= 'A' && up <= 'F') value = static_cast<uint16_t>(value * 16 + (up - 55));
    }
  }
  return value;
}

// Takes every character as a digit (foreign ones as code - 55, 8-bit); 32 bits.
inline void HexToLong(std::string_view text, int32_t& result) {
  result = 0;
  uint32_t value = 0;
  bool first = true;
  for (char c : text.substr(0, 9)) {  // digit values are held for at most 9 characters
    const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    const auto code = static_cast<uint8_t>(up);
    const auto digit = static_cast<uint8_t>(code >= '0' && code <= '9' ? code - 48 : code - 55);
    value = first ? digit : value * 16 + digit;
    first = false;
  }
  result = static_cast<int32_t>(value);
}

}  // namespace r5x

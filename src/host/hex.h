#pragma once
// Upper-case hexadecimal text, the one formatter every message, trace line, record and
// screen field uses.

#include <cstdint>
#include <string>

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

}  // namespace r5x

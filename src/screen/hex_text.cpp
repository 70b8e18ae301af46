#include "screen/hex_text.h"

#include "host/hex.h"

namespace r5x {

void UpCaseText(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

uint16_t HexToWord(std::string_view text) {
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

void HexToLong(std::string_view text, int32_t& result) {
  result = 0;
  if (text.empty()) return;
  std::string up(text.substr(0, 9));  // digit values are held for at most 9 characters
  UpCaseText(up);
  uint32_t value = 0;
  bool first = true;
  for (char c : up) {
    const auto code = static_cast<uint8_t>(c);
    const auto digit = static_cast<uint8_t>(code >= '0' && code <= '9' ? code - 48 : code - 55);
    value = first ? digit : value * 16 + digit;
    first = false;
  }
  result = static_cast<int32_t>(value);
}

std::string ByteToHex(uint8_t value) { return HexText(value, 2); }

std::string WordToHex(uint16_t value) { return HexText(value, 4); }

}  // namespace r5x

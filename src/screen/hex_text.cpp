#include "screen/hex_text.h"

#include "host/hex.h"

namespace r5x {

void UpCaseText(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

std::string ByteToHex(uint8_t value) { return HexText(value, 2); }

std::string WordToHex(uint16_t value) { return HexText(value, 4); }

}  // namespace r5x

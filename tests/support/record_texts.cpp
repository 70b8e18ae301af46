#include "support/record_texts.h"

#include <algorithm>
#include <cstddef>

namespace record_texts {

std::vector<uint8_t> PatternBytes(size_t count, unsigned seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256 + seed);
  return bytes;
}

namespace {
std::string Hex(unsigned byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(byte >> 4) & 15], kDigits[byte & 15]};
}

// The digits of the bytes and their sum.
std::string HexBytes(const std::vector<unsigned>& bytes, unsigned& sum) {
  std::string text;
  for (const unsigned byte : bytes) {
    text += Hex(byte);
    sum += byte;
  }
  return text;
}

std::vector<unsigned> AddressBytes(size_t address, int count) {
  std::vector<unsigned> bytes;
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
    bytes.push_back(static_cast<unsigned>(address >> shift) & 0xFF);
  return bytes;
}
}  // namespace

std::string IntelHexText(const std::vector<uint8_t>& data, size_t recordSize) {
  std::string text;
  for (size_t at = 0; at < data.size(); at += recordSize) {
    const size_t n = std::min(recordSize, data.size() - at);
    std::vector<unsigned> fields{static_cast<unsigned>(n)};
    for (const unsigned byte : AddressBytes(at, 2)) fields.push_back(byte);
    fields.push_back(0);  // data record
    fields.insert(fields.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + n));
    unsigned sum = 0;
    const std::string digits = HexBytes(fields, sum);
    text += ":" + digits + Hex((0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
  }
  return text + ":00000001FF\r\n";
}

std::string SRecordText(const std::vector<uint8_t>& data, size_t recordSize, int addressBytes) {
  const auto record = [addressBytes](char type, size_t address, const uint8_t* bytes, size_t n) {
    std::vector<unsigned> fields{static_cast<unsigned>(n + static_cast<size_t>(addressBytes) + 1)};
    for (const unsigned byte : AddressBytes(address, addressBytes)) fields.push_back(byte);
    fields.insert(fields.end(), bytes, bytes + n);
    unsigned sum = 0;
    const std::string digits = HexBytes(fields, sum);
    return std::string("S") + type + digits + Hex(~sum & 0xFF) + "\r\n";
  };
  const char dataType = static_cast<char>('0' + addressBytes - 1);
  const char endType = static_cast<char>('0' + 11 - addressBytes);
  std::string text;
  for (size_t at = 0; at < data.size(); at += recordSize)
    text += record(dataType, at, data.data() + at, std::min(recordSize, data.size() - at));
  return text + record(endType, 0, nullptr, 0);
}

}  // namespace record_texts

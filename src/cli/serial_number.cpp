/*
 * Handles a batch's serial numbers from the option's text to the bytes in the image.
 * ParseSerialNumber checks the form and the limits of the largest chip, and CheckSerialPlace then
 * checks the place against the actual chip and the file. SerialNumbers hands out the numbers, and
 * PlaceSerial writes one into the image without bounds checks, so CheckSerialPlace must have
 * passed first.
 */
#include "cli/serial_number.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <vector>

#include "host/hex.h"

namespace r5x {

namespace {
constexpr uint32_t kLargestAddress = LargestChip().lastAddress;
constexpr const char* kForm = "--serial needs ADDRESS,BYTES,FIRST (e.g. 1FFC,4,1000)";

std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    // Empty parts are kept: "1FFC,,5" gives three parts, and the empty one is then refused as a
    // number.
    parts.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// The whole text as a number in `base`; false for anything else (signs, blanks, overflow).
bool WholeNumber(std::string_view text, int base, uint64_t& value) {
  // Twenty digits are enough for the largest 64-bit decimal number.
  if (text.empty() || text.size() > 20) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::string Hex4(uint32_t value) { return HexText(value, 4); }

std::string BytesText(unsigned bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
}  // namespace

// With 1 to 4 bytes the shift is at most 32, within the 64-bit type; 2 bytes give 65535.
uint64_t LargestSerial(unsigned bytes) { return (uint64_t{1} << (8 * bytes)) - 1; }

uint64_t SerialFor(const SerialNumber& serial, uint64_t good) { return serial.first + good; }

bool SerialFits(const SerialNumber& serial, uint64_t number) {
  return number <= LargestSerial(serial.bytes);
}

uint64_t SerialNumbers::Take() {
  if (givenBack_.empty()) return next_++;
  // The set is ordered, so its first element is the smallest. If 1000 and 1001 were taken and 1000
  // came back, the next calls give 1000 and then 1002.
  const uint64_t number = *givenBack_.begin();
  givenBack_.erase(givenBack_.begin());
  return number;
}

uint64_t SerialNumbers::LargestOfNext(size_t count) const {
  // Returned numbers go first, the rest come from next_. With 1001 returned, next_ at 1005 and a
  // count of 3, the chips take 1001, 1005 and 1006: 1005 + 2 - 1.
  if (count > givenBack_.size()) return next_ + (count - givenBack_.size()) - 1;
  return *std::next(givenBack_.begin(), static_cast<std::ptrdiff_t>(count) - 1);
}

std::string ParseSerialNumber(std::string_view text, SerialNumber& serial) {
  const std::vector<std::string_view> parts = SplitAtCommas(text);
  if (parts.size() != 3) return std::string(kForm) + ", not '" + std::string(text) + "'";
  uint64_t address = 0, bytes = 0, first = 0;
  std::string_view addressText = parts[0];
  if (addressText.starts_with("0x") || addressText.starts_with("0X")) addressText.remove_prefix(2);
  if (!WholeNumber(addressText, 16, address) || address > kLargestAddress) {
    return "--serial: the address must be hexadecimal 0000-" + HexText(kLargestAddress, 4) +
           ", not '" + std::string(parts[0]) + "'";
  }
  if (!WholeNumber(parts[1], 10, bytes) || bytes < 1 || bytes > 4) {
    return "--serial: the number takes 1 to 4 bytes, not '" + std::string(parts[1]) + "'";
  }
  if (!WholeNumber(parts[2], 10, first)) {
    return "--serial: the first number must be decimal, not '" + std::string(parts[2]) + "'";
  }
  // Filled in before the last check, which needs the width; a first number that is too large is
  // refused with `serial` already overwritten.
  serial = SerialNumber{static_cast<uint32_t>(address), static_cast<unsigned>(bytes), first};
  if (!SerialFits(serial, first)) {
    return "--serial: " + std::string(parts[2]) + " does not fit in " + BytesText(serial.bytes) +
           " (at most " + std::to_string(LargestSerial(serial.bytes)) + ")";
  }
  return "";
}

std::string SerialRangeText(const SerialNumber& serial) {
  return Hex4(serial.address) + "-" + Hex4(serial.address + serial.bytes - 1);
}

std::string CheckSerialPlace(const SerialNumber& serial, uint32_t chipTop,
                             const std::array<bool, kLargestFlash>& given) {
  const uint32_t last = serial.address + serial.bytes - 1;
  if (last > chipTop) {
    return "--serial " + SerialRangeText(serial) + " is outside the chip (0000-" + Hex4(chipTop) +
           ")";
  }
  // The check above keeps the index at or below chipTop, which must itself lie inside the array.
  for (uint32_t address = serial.address; address <= last; ++address) {
    if (given[address]) {
      return "--serial " + SerialRangeText(serial) + " overlaps the file, which gives " +
             Hex4(address);
    }
  }
  return "";
}

void PlaceSerial(const SerialNumber& serial, uint64_t number,
                 std::array<uint8_t, kLargestFlash>& bytes) {
  for (unsigned i = 0; i < serial.bytes; ++i) {
    // The highest byte goes first: 1000 is 03E8 hexadecimal, so four bytes at 1FFC become 00 00 03
    // E8.
    const unsigned shift = 8 * (serial.bytes - 1 - i);
    bytes[serial.address + i] = static_cast<uint8_t>(number >> shift);
  }
}

}  // namespace r5x

#pragma once
// Serial numbers in the chips of a batch: `--serial=ADDRESS,BYTES,FIRST` puts a number,
// big-endian, into BYTES bytes at ADDRESS of what is programmed: FIRST in the first good
// chip, one more in each good chip after it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "records/chips.h"

namespace r5x {

struct SerialNumber {
  uint32_t address = 0;  // where the most significant byte goes
  unsigned bytes = 0;    // 1..4
  uint64_t first = 0;    // the number of the first good chip
};

// Parses ADDRESS,BYTES,FIRST: ADDRESS in hexadecimal (up to 1FFF), BYTES 1 to 4, FIRST in
// decimal and within BYTES bytes. Returns "" or what is wrong, naming the option.
std::string ParseSerialNumber(std::string_view text, SerialNumber& serial);

// The largest number BYTES bytes hold.
uint64_t LargestSerial(unsigned bytes);
// The number of the chip after `good` good chips, and whether it still fits in BYTES.
uint64_t SerialFor(const SerialNumber& serial, uint64_t good);
bool SerialFits(const SerialNumber& serial, uint64_t number);

// The numbers of a batch as the chips take them. A chip that fails after it was given a
// number that never reached it gives it back, and the next chip to take one gets the
// smallest given back first; a number that may be in a chip is never given back (see
// SerialSource), so no number is ever in two chips.
class SerialNumbers {
 public:
  explicit SerialNumbers(uint64_t first) : next_(first) {}
  uint64_t Take();
  void GiveBack(uint64_t number) { givenBack_.insert(number); }
  // The largest of the numbers the next `count` chips would take (count >= 1).
  uint64_t LargestOfNext(size_t count) const;

 private:
  std::set<uint64_t> givenBack_;
  uint64_t next_;  // the smallest number never given out
};

// Refuses a place outside the chip (0..chipTop) or over a byte the file gives. Returns ""
// or what is wrong, naming the addresses.
std::string CheckSerialPlace(const SerialNumber& serial, uint32_t chipTop,
                             const std::array<bool, kLargestFlash>& given);

// Writes `number` big-endian into the bytes to program. The place must have been checked;
// only the low BYTES bytes of the number are written.
void PlaceSerial(const SerialNumber& serial, uint64_t number,
                 std::array<uint8_t, kLargestFlash>& bytes);

// "1FFC-1FFF": the addresses the number takes.
std::string SerialRangeText(const SerialNumber& serial);

}  // namespace r5x

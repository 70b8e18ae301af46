#pragma once
#include <cstdint>

namespace r5x {

// Chip addresses, inclusive. Wide enough for any chip of the table.
struct AddressRange {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const AddressRange&) const = default;
};

}  // namespace r5x

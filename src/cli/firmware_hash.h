#pragma once
// The SHA-256 a job record gives of the firmware, so a line of the log tells which firmware
// a chip holds.

#include <cstdint>
#include <string>

#include "cli/chip_file.h"

namespace r5x {

// The SHA-256, 64 lowercase hexadecimal digits (as sha256sum prints it), of bytes[first]
// to bytes[last] in address order: the bytes the file puts in the range programmed, FF
// where it gives none (left erased). A serial number is not in it.
std::string FirmwareSha256(const uint8_t* bytes, AddressRange range);

}  // namespace r5x

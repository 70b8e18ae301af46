#pragma once
// Files of chip data for the command line: a file read whole and bounded, through the
// strict reader of its format (formats/format_table.h: a malformed record is an error
// naming its line) into the bytes it gives, and what that means for a chip.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "formats/format_table.h"
#include "formats/text_bytes.h"

namespace r5x {

// No file of a chip comes near this: an Intel HEX file of the 8 KB chip is under 25 KB,
// forty times that leaves room for comments, long line ends and padding.
constexpr size_t kLargestChipFile = 1u << 20;

// A file's name as messages show it: "standard input" for "-", else Escaped (control
// characters and every byte that is not part of well-formed UTF-8 escaped) so that it
// cannot garble the line.
std::string ShownName(const std::string& path);

// Reads the whole file ("-": standard input), refusing one larger than kLargestChipFile
// and, unless `format` is given, text that is no records (NotBinary). Returns "" or the
// error as "FILE: what" / "FILE:LINE: what".
std::string ReadChipFile(const std::string& path, std::optional<FileFormat> format,
                         FileContents& contents);

// What is programmed and verified: the file's bytes, FF where it gives none.
struct ChipImage {
  std::array<uint8_t, kLargestFlash> bytes{};
  std::array<bool, kLargestFlash> given{};
  ChipImage() { bytes.fill(0xFF); }
};

// Places the file's bytes into a chip of `top` + 1 bytes, a binary file's first byte at
// `origin` (records carry their addresses). A byte above `top` is an error
// "FILE:LINE: address 1000 is outside the AT89C51 (0000-0FFF)". With a `window` only the
// bytes that land in it are placed, and only those checked.
std::string FitToChip(const FileContents& contents, const std::string& path, DeviceType chip,
                      ChipImage& image, uint32_t origin = 0,
                      std::optional<AddressRange> window = std::nullopt);

// The span from the lowest to the highest address the image gives; nullopt when none.
std::optional<AddressRange> GivenSpan(const ChipImage& image, uint32_t top);
// Number of bytes the image gives within the range.
unsigned GivenCount(const ChipImage& image, AddressRange range);

// The 16-bit sum of the bytes (as the range dialog's checksum).
uint16_t ByteSum(const uint8_t* bytes, AddressRange range);
// Hexadecimal text of at least `digits` digits, upper case.
std::string Hex(uint32_t value, int digits);
// "0000-07FF".
std::string RangeText(AddressRange range);

}  // namespace r5x

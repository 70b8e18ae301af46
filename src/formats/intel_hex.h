#pragma once
// Intel HEX: its detection, the strict reader of the command-line jobs, the lenient
// reader of the full-screen Load, and the writer of `read`.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/file_format.h"
#include "formats/lenient_records.h"

namespace r5x {

// The names a file written in Intel HEX takes, lower case.
inline constexpr std::array<std::string_view, 2> kIntelHexExtensions{".hex", ".ihx"};

// The text, blanks before it cut off, starts as an Intel HEX file does: with ':'.
bool StartsIntelHex(std::string_view text);
// The line, blanks and NULs around it cut off, reads as a record: ':' and at least the
// ten digits of the shortest one.
bool IntelHexLike(std::string_view line);

// Reads the records of the text strictly; "" or "LINE: what is wrong".
std::string ParseIntelHex(std::string_view text, FileContents& contents);
// The same for a whole file: a byte order mark before the records and an end-of-file
// mark or padding after them are no records.
std::string ReadIntelHex(std::string_view content, FileContents& contents);

// One line for the full-screen Load: ":" count(2) address(4) type(2) data(2 each)
// checksum (ignored). Data goes to ((address + offset) AND 1FFFF) plus the upper address
// of the last type 02 (segment x 16) or 04 (linear << 16) record; types 02 to 05 store
// nothing.
void StoreIntelHexRecord(std::string_view line, RecordState& state);

// 16 data bytes a record from `start`, extended linear address records (04) only where
// an address needs more than 16 bits, and the end-of-file record.
std::string FormatIntelHex(std::span<const uint8_t> bytes, uint32_t start);

}  // namespace r5x

#pragma once
// Files written by `read`: binary, Intel HEX and Motorola S-record text, and the safe
// replacement of the target file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/arguments.h"

namespace r5x {

// Intel HEX: 16 data bytes a record from `start`, extended linear address records (04)
// only where an address needs more than 16 bits, and the end-of-file record.
std::string FormatIntelHex(std::span<const uint8_t> bytes, uint32_t start);
// S-record: an S0 header, S1 records (S2, or S3, when an address needs it), 16 data
// bytes each, and the matching end record (S9, S8 or S7).
std::string FormatSRecord(std::span<const uint8_t> bytes, uint32_t start);
// The file's content for a format.
std::string FormatFile(FileFormat format, std::span<const uint8_t> bytes, uint32_t start);

// Writes `content` to a new file in the folder of `path`, flushes it to the disk and
// renames it over `path`, as Save does: the new file keeps the old one's permissions (and,
// for root, its owner), a symbolic link keeps leading to it, and a device or FIFO is
// written in place. On any failure `path` is left as it was. Returns "" or the error in
// plain words.
std::string ReplaceFile(const std::string& path, std::string_view content);

// Writes `content` to standard output whole (`read -`). Returns "" or the error.
std::string WriteStandardOutput(std::string_view content);

}  // namespace r5x

#pragma once
// Motorola S-record: its detection, the strict reader of the command-line jobs, the
// lenient reader of the full-screen Load, and the writer of `read`.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/file_format.h"
#include "formats/lenient_records.h"

namespace r5x {

// The names a file written in S-records takes, lower case.
inline constexpr std::array<std::string_view, 5> kSRecordExtensions{".s19", ".s28", ".s37", ".srec",
                                                                    ".mot"};

// The text, blanks before it cut off, starts as an S-record file does: with 'S'.
bool StartsSRecord(std::string_view text);
// The line, blanks and NULs around it cut off, reads as a record: 'S', a type digit and
// at least the eight digits of the shortest one.
bool SRecordLike(std::string_view line);

// Reads the records of the text strictly; "" or "LINE: what is wrong".
std::string ParseSRecord(std::string_view text, FileContents& contents);
// The same for a whole file: a byte order mark before the records and an end-of-file
// mark or padding after them are no records.
std::string ReadSRecord(std::string_view content, FileContents& contents);

// One line for the full-screen Load: "S" type count(2) address data checksum (ignored).
// S1: 16-bit address, (address + offset) AND 1FFFF, count - 3 bytes; S2: 24-bit, S3:
// 32-bit address plus offset, not reduced, count - 4 or count - 5 bytes. Every other type
// stores nothing.
void StoreSRecord(std::string_view line, RecordState& state);

// An S0 header, S1 records (S2, or S3, when an address needs it), 16 data bytes each,
// and the matching end record (S9, S8 or S7).
std::string FormatSRecord(std::span<const uint8_t> bytes, uint32_t start);

}  // namespace r5x

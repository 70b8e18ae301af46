#pragma once
// Files for the tests of the formats and of what reads them: bytes in a pattern, and valid
// Intel HEX and Motorola S-record texts of them, made independently of r5x's writers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace record_texts {

// Bytes whose value depends on the position, so a shifted or restarted copy shows.
std::vector<uint8_t> PatternBytes(size_t count, unsigned seed = 0);

// A valid Intel HEX text of `data` from address 0 in records of `recordSize` bytes
// (1 to 255), with checksums and the end-of-file record, lines ending in CR LF.
std::string IntelHexText(const std::vector<uint8_t>& data, size_t recordSize);
// A valid Motorola S-record text of `data` from address 0: records of `recordSize` data
// bytes with 2 (S1), 3 (S2) or 4 (S3) address bytes, checksums, and the matching
// termination record.
std::string SRecordText(const std::vector<uint8_t>& data, size_t recordSize, int addressBytes);

}  // namespace record_texts

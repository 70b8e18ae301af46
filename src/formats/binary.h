#pragma once
// Binary files: the bytes as they are. The guard that keeps text from being programmed
// as bytes, the strict reader of the command-line jobs, the block loader of the
// full-screen Load, and the writers of `read` and of the full-screen Save.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_format.h"
#include "records/data_buffer.h"
#include "records/setup_choices.h"

namespace r5x {

// The names that say binary, lower case: what `read` writes for firmware. A file so named
// is taken as bytes whatever its first bytes are (an 8051 program may well start with
// 3A, 53, blanks or FE FF).
inline constexpr std::array<std::string_view, 1> kBinaryExtensions{".bin"};

// Why a file that would be taken as binary (`detected` by the format table) is no binary
// file, "" when it may be one: text or record lines programmed as bytes would put their
// characters into the chip.
std::string NotBinary(std::string_view content, FileFormat detected);

// Every byte of the file at its offset.
std::string ReadBinary(std::string_view content, FileContents& contents);

// The bytes as they are (a binary file carries no addresses: `start` is not written).
std::string FormatBinary(std::span<const uint8_t> bytes, uint32_t start);

// --- the full-screen Load and Save, block by block, without the screen ---

constexpr size_t kFileBlockSize = 512;

struct BinaryLoadState {
  uint8_t loadMethod = kLoadAll;  // kLoadOdd, kLoadEven, kLoadAll
  int64_t address = 0;            // buffer address of the next byte taken
  uint32_t fileCounter = 0;       // position in the file of the next byte
  bool overflow = false;          // a taken byte fell outside the buffer
};

// Whether the next block is to be read: no overflow, and the address still at or
// below the top of the buffer.
bool WantsNextBlock(const BinaryLoadState& state);

// Takes the bytes of one block that the load method selects (Odd: odd file positions,
// Even: even ones, All: every byte; positions counted from 0 across blocks). The first
// taken byte outside the buffer raises overflow and ends the block.
void StoreBinaryBlock(std::span<const uint8_t> block, DataBuffer& buffer, BinaryLoadState& state);

// A buffer range as the Save fields give it: inclusive, signed.
struct SaveRange {
  int32_t start = 0;
  int32_t end = 0;
};

struct SaveBlock {
  int32_t address;
  size_t count;
};
// The blocks a checked range is written in: 512 bytes each, the last one shorter.
std::vector<SaveBlock> SaveBlocks(const SaveRange& range);

}  // namespace r5x

#include "formats/binary.h"

#include <algorithm>
#include <array>

#include "formats/format_table.h"
#include "formats/text_bytes.h"
#include "host/hex.h"

namespace r5x {

namespace {
bool Takes(uint8_t loadMethod, uint32_t fileCounter) {
  switch (loadMethod) {
    case kLoadOdd:
      return fileCounter % 2 == 1;
    case kLoadEven:
      return fileCounter % 2 == 0;
    default:
      return true;
  }
}

// The bytes a damaged record file has around its records, that make no record.
constexpr std::string_view kBlanksAndNuls(" \t\0", 3);

// The record format a line reads as once the blanks and NULs around it are cut off;
// nullptr for a line that is no record.
const FormatSpec* RecordLike(std::string_view line) {
  const size_t first = line.find_first_not_of(kBlanksAndNuls);
  if (first == std::string_view::npos) return nullptr;
  line = line.substr(first, line.find_last_not_of(kBlanksAndNuls) + 1 - first);
  for (const FormatSpec& format : kFormats) {
    if (format.recordLike && format.recordLike(line)) return &format;
  }
  return nullptr;
}

// The record format of the file when at least half of its lines that hold more than NULs
// and blanks read as records (of that format, mostly; the earlier row on a tie); nullptr
// otherwise. Lines, not bytes: one long garbled line (a header) must not hide the
// records of a small file.
const FormatSpec* MostlyRecords(std::string_view content) {
  size_t lines = 0;
  size_t recordLines = 0;
  std::array<size_t, kFormats.size()> counts{};
  for (size_t at = 0; at <= content.size();) {
    const size_t end = std::min(content.find_first_of("\r\n", at), content.size());
    const std::string_view line = content.substr(at, end - at);
    at = end + 1;
    if (line.find_first_not_of(kBlanksAndNuls) == std::string_view::npos) continue;
    ++lines;
    if (const FormatSpec* format = RecordLike(line)) {
      ++counts[static_cast<size_t>(format - kFormats.data())];
      ++recordLines;
    }
  }
  if (recordLines == 0 || recordLines * 2 < lines) return nullptr;
  const auto most = std::max_element(counts.begin(), counts.end());  // the first of equals
  return &kFormats[static_cast<size_t>(most - counts.begin())];
}

// A byte that made a record file look binary, as a message names it.
std::string StrayByte(std::string_view content, size_t at) {
  const auto byte = static_cast<unsigned char>(content[at]);
  return (byte == 0 ? std::string("a NUL") : "byte " + HexText(byte, 2)) + " at offset " +
         HexText(static_cast<uint32_t>(at), 4);
}
}  // namespace

std::string NotBinary(std::string_view content, FileFormat detected) {
  const char* const asBytes = "; --format=bin programs it as bytes";
  const bool binary = !FormatOf(detected).carriesAddresses;
  if (Utf16Text(content) || (binary && Utf8Text(content))) {
    return "looks like text, not " + RecordKindsText() + " records" + asBytes;
  }
  if (!binary) return {};
  const FormatSpec* records = MostlyRecords(content);
  if (!records) return {};
  return "looks like " + std::string(records->records) + " with stray bytes (" +
         StrayByte(content, FirstNonText(content)) + ")" + asBytes;
}

std::string ReadBinary(std::string_view content, FileContents& contents) {
  contents.format = FileFormat::Binary;
  for (size_t i = 0; i < content.size(); ++i) {
    contents.bytes.emplace_hint(contents.bytes.end(), static_cast<uint32_t>(i),
                                GivenByte{static_cast<uint8_t>(content[i]), 0});
  }
  return {};
}

std::string FormatBinary(std::span<const uint8_t> bytes, uint32_t) {
  return std::string(bytes.begin(), bytes.end());
}

bool WantsNextBlock(const BinaryLoadState& state) {
  return !state.overflow && state.address <= kBufferTop;
}

void StoreBinaryBlock(std::span<const uint8_t> block, DataBuffer& buffer, BinaryLoadState& state) {
  for (const uint8_t byte : block) {
    if (Takes(state.loadMethod, state.fileCounter)) {
      if (state.address < 0 || state.address > kBufferTop) {
        state.overflow = true;
        return;
      }
      buffer[static_cast<size_t>(state.address)] = byte;
      ++state.address;
    }
    ++state.fileCounter;
  }
}

std::vector<SaveBlock> SaveBlocks(const SaveRange& range) {
  std::vector<SaveBlock> blocks;
  for (int32_t address = range.start; address <= range.end;) {
    const int32_t count = std::min(range.end - address + 1, static_cast<int32_t>(kFileBlockSize));
    blocks.push_back({address, static_cast<size_t>(count)});
    address += count;
  }
  return blocks;
}

}  // namespace r5x

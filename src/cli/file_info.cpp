/*
 * Turns the parsed bytes of a file into a report, as text lines or as one JSON object. Both forms
 * draw on the same helpers for ranges, checksum and fitting chips, so their figures agree. Nothing
 * here keeps state; each call recomputes from the contents it is given.
 */
#include "cli/file_info.h"

#include "cli/report.h"

namespace r5x {

namespace {
// Relies on the bytes being walked in ascending address order: bytes at 0000, 0001 and 1000 give
// 0000-0001 and 1000-1000.
std::vector<AddressRange> Ranges(const FileContents& contents) {
  std::vector<AddressRange> ranges;
  for (const auto& [address, byte] : contents.bytes) {
    if (!ranges.empty() && ranges.back().last + 1 == address) {
      ranges.back().last = address;
    } else {
      ranges.push_back({address, address});
    }
  }
  return ranges;
}

std::string ChipList(const std::vector<DeviceType>& chips) {
  if (chips.empty()) return "none";
  std::string text;
  for (DeviceType chip : chips) text += (text.empty() ? "" : ", ") + ChipName(chip);
  return text;
}
}  // namespace

std::string RangesText(const FileContents& contents) {
  std::string text;
  for (const AddressRange& range : Ranges(contents)) {
    text += (text.empty() ? "" : ", ") + RangeText(range);
  }
  return text.empty() ? "none" : text;
}

std::vector<DeviceType> ChipsItFits(const FileContents& contents) {
  std::vector<DeviceType> chips;
  // The last key is the highest address, so one comparison per chip is enough. An empty file
  // counts as address 0.
  const uint32_t highest = contents.bytes.empty() ? 0 : contents.bytes.rbegin()->first;
  for (const ChipSpec& chip : kChips) {
    if (highest <= chip.lastAddress) chips.push_back(chip.type);
  }
  return chips;
}

uint16_t FileChecksum(const FileContents& contents) {
  unsigned sum = 0;
  for (const auto& [address, byte] : contents.bytes) sum += byte.value;
  // Keeps the low 16 bits: 768 bytes of FF sum to 2FD00 and give FD00. Gaps between ranges add
  // nothing.
  return static_cast<uint16_t>(sum);
}

std::string InfoText(const std::string& path, const FileContents& contents) {
  return "file:     " + ShownName(path) + "\n" + "format:   " + FormatName(contents.format) + "\n" +
         "ranges:   " + RangesText(contents) + "\n" +
         "bytes:    " + std::to_string(contents.bytes.size()) + "\n" +
         "checksum: " + Hex(FileChecksum(contents), 4) + "\n" +
         "fits:     " + ChipList(ChipsItFits(contents)) + "\n";
}

// An empty file gives an empty "ranges" array here, not the word "none" of the text form.
std::string InfoJson(const std::string& path, const FileContents& contents) {
  std::string fits;
  for (DeviceType chip : ChipsItFits(contents)) {
    if (!fits.empty()) fits += ',';
    fits += JsonString(ChipName(chip));
  }
  std::string ranges;
  for (const AddressRange& range : Ranges(contents)) {
    if (!ranges.empty()) ranges += ',';
    ranges += JsonString(RangeText(range));
  }
  return "{\"command\":\"info\",\"file\":" + JsonString(path) +
         ",\"format\":" + JsonString(FormatName(contents.format)) + ",\"ranges\":[" + ranges +
         "],\"bytes\":" + std::to_string(contents.bytes.size()) +
         ",\"checksum\":" + JsonString(Hex(FileChecksum(contents), 4)) + ",\"fits\":[" + fits +
         "],\"result\":\"ok\"}\n";
}

}  // namespace r5x

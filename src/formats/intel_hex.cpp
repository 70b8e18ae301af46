#include "formats/intel_hex.h"

#include <algorithm>
#include <vector>

#include "formats/record_lines.h"
#include "host/hex.h"

namespace r5x {

namespace {
// --- the strict reader ---

struct HexState {
  uint32_t base = 0;  // from the last type 02 or 04 record
  bool ended = false;
};

std::string HexRecord(const std::vector<uint8_t>& r, int line, HexState& state,
                      FileContents& contents) {
  const unsigned count = r[0];
  const uint16_t offset = static_cast<uint16_t>(r[1] << 8 | r[2]);
  const unsigned type = r[3];
  const auto needCount = [&](unsigned n) -> std::string {
    if (count == n) return {};
    return "record type " + HexText(type, 2) + " must have " + std::to_string(n) + " data bytes";
  };
  switch (type) {
    case 0x00:
      for (unsigned i = 0; i < count; ++i) {
        const uint32_t address = state.base + static_cast<uint16_t>(offset + i);
        if (std::string e = Store(contents, address, r[4 + i], line); !e.empty()) return e;
      }
      return {};
    case 0x01:
      state.ended = true;
      return needCount(0);
    case 0x02:
    case 0x04:  // the count first: the base is read from the record's two data bytes
      if (std::string e = needCount(2); !e.empty()) return e;
      state.base = static_cast<uint32_t>(r[4] << 8 | r[5]) << (type == 0x02 ? 4 : 16);
      return {};
    case 0x03:
    case 0x05:
      return needCount(4);  // start addresses: nothing to store
    default:
      return "unknown record type " + HexText(type, 2);
  }
}

std::string HexLine(std::string_view text, int line, HexState& state, FileContents& contents) {
  if (state.ended) return "data after the end-of-file record";
  if (text[0] != ':') return "an Intel HEX record must start with ':'";
  std::vector<uint8_t> r;
  if (std::string e = DecodeBytes(text.substr(1), r); !e.empty()) return e;
  if (r.size() < 5) return "record too short";
  if (r.size() != r[0] + 5u) {
    return "byte count " + HexText(r[0], 2) + " does not match the record's length";
  }
  const uint8_t expected = static_cast<uint8_t>(-Sum(r, r.size() - 1));
  if (r.back() != expected) {
    return "checksum " + HexText(r.back(), 2) + " is wrong (should be " + HexText(expected, 2) +
           ")";
  }
  return HexRecord(r, line, state, contents);
}

// --- the lenient reader ---

namespace IntelType {
constexpr int ExtendedSegment = 0x02, StartSegment = 0x03, ExtendedLinear = 0x04,
              StartLinear = 0x05;
}

// The 16-bit value of an address record: its first two data bytes, high byte first.
int64_t TakeAddressWord(std::string_view& line) {
  const int high = TakeByte(line);
  return (high << 8) | TakeByte(line);
}

// Address records set the upper address and store nothing; true when `type` is one.
bool TakeIntelAddressRecord(int type, std::string_view& line, RecordState& state) {
  switch (type) {
    case IntelType::ExtendedSegment:
      state.upperAddress = TakeAddressWord(line) * 16;
      return true;
    case IntelType::ExtendedLinear:
      state.upperAddress = TakeAddressWord(line) << 16;
      return true;
    case IntelType::StartSegment:
    case IntelType::StartLinear:
      return true;
    default:
      return false;
  }
}

// --- the writer ---

std::string HexRecordLine(uint16_t offset, uint8_t type, std::span<const uint8_t> data) {
  std::vector<uint8_t> r{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                         static_cast<uint8_t>(offset), type};
  r.insert(r.end(), data.begin(), data.end());
  r.push_back(static_cast<uint8_t>(-Sum(r, r.size())));
  return std::string(":").append(HexBytes(r)).append("\n");
}
}  // namespace

bool StartsIntelHex(std::string_view text) { return !text.empty() && text[0] == ':'; }

bool IntelHexLike(std::string_view line) {
  return !line.empty() && line[0] == ':' && line.size() - 1 >= 10 && AllHexDigits(line.substr(1));
}

std::string ParseIntelHex(std::string_view text, FileContents& contents) {
  contents.format = FileFormat::IntelHex;
  HexState state;
  return ParseLines(
      text, state, HexLine, [](const HexState& s) { return s.ended; },
      "no end-of-file record (:00000001FF)", contents);
}

std::string ReadIntelHex(std::string_view content, FileContents& contents) {
  return ParseIntelHex(RecordsOf(content), contents);
}

void StoreIntelHexRecord(std::string_view line, RecordState& state) {
  if (line.empty() || line.front() != ':') {
    state.error = RecordError::InvalidFileType;
    return;
  }
  line.remove_prefix(1);
  const int count = TakeHexField(line, 2);
  const int32_t address = TakeHexField(line, 4);
  const int type = TakeHexField(line, 2);
  if (TakeIntelAddressRecord(type, line, state)) return;
  const int64_t bufferAddress = state.upperAddress + ReducedAddress(address, state.offset);
  if (count > 0) SetEditorStartOnce(state, bufferAddress);
  StoreDataBytes(line, bufferAddress, count, state);
}

std::string FormatIntelHex(std::span<const uint8_t> bytes, uint32_t start) {
  std::string text;
  uint32_t upper = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint32_t address = start + static_cast<uint32_t>(i);
    // A record never crosses a 64 KB boundary: its offset would wrap.
    const size_t count =
        std::min({kRecordBytes, bytes.size() - i, size_t{0x10000} - (address & 0xFFFF)});
    if ((address >> 16) != upper) {
      upper = address >> 16;
      const uint8_t high[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      text += HexRecordLine(0, 0x04, high);
    }
    text += HexRecordLine(static_cast<uint16_t>(address), 0x00, bytes.subspan(i, count));
    i += count;
  }
  return text + ":00000001FF\n";
}

}  // namespace r5x

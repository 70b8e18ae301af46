#include "formats/srecord.h"

#include <algorithm>
#include <vector>

#include "formats/record_lines.h"
#include "formats/text_bytes.h"
#include "host/hex.h"

namespace r5x {

namespace {
// --- the strict reader ---

struct SRecordState {
  unsigned dataRecords = 0;
  bool ended = false;
  // The last record was a count that matched: a file may end there without an end record
  // (srec_cat writes none when it knows no start address), the count shows it is whole.
  bool counted = false;
};

// Address width in bytes of each record type, 0 for the types not accepted.
unsigned AddressBytes(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

std::string SRecordData(char type, const std::vector<uint8_t>& r, unsigned width, int line,
                        SRecordState& state, FileContents& contents) {
  uint32_t address = 0;
  for (unsigned i = 0; i < width; ++i) address = address << 8 | r[1 + i];
  const size_t dataStart = 1 + width;
  const size_t dataEnd = r.size() - 1;
  state.counted = false;
  if (type == '1' || type == '2' || type == '3') {
    ++state.dataRecords;
    for (size_t i = dataStart; i < dataEnd; ++i) {
      const uint64_t at = uint64_t{address} + (i - dataStart);
      if (std::string e = Store(contents, at, r[i], line); !e.empty()) return e;
    }
  } else if (type == '5') {
    if (dataEnd != dataStart) return "an S5 record holds no data";
    if (address != (state.dataRecords & 0xFFFF)) {
      return "S5 counts " + std::to_string(address) + " data records, the file has " +
             std::to_string(state.dataRecords);
    }
    state.counted = true;
  } else if (type != '0') {
    if (dataEnd != dataStart) return std::string("an S") + type + " record holds no data";
    state.ended = true;
  }
  return {};
}

std::string SRecordLine(std::string_view text, int line, SRecordState& state,
                        FileContents& contents) {
  if (state.ended) return "data after the end record";
  if (text[0] != 'S') return "an S-record must start with 'S'";
  if (text.size() < 2) return "record too short";
  const char type = text[1];
  const unsigned width = AddressBytes(type);
  if (width == 0) return "unknown record type S" + Escaped(std::string_view(&type, 1));
  std::vector<uint8_t> r;
  if (std::string e = DecodeBytes(text.substr(2), r); !e.empty()) return e;
  if (r.size() < 2 + width) return "record too short";
  if (r.size() != r[0] + 1u) {
    return "byte count " + HexText(r[0], 2) + " does not match the record's length";
  }
  const uint8_t expected = static_cast<uint8_t>(~Sum(r, r.size() - 1));
  if (r.back() != expected) {
    return "checksum " + HexText(r.back(), 2) + " is wrong (should be " + HexText(expected, 2) +
           ")";
  }
  return SRecordData(type, r, width, line, state, contents);
}

// Whether the text may end here without its end record.
bool Whole(const SRecordState& state) { return state.ended || state.counted; }

// --- the lenient reader ---

struct SRecordLayout {
  int addressWidth;
  int overhead;  // address and checksum bytes counted in the count field
  bool reduced;  // the 17-bit reduction (S1) or the full sum (S2, S3)
};

// The layout of the S-record data types; false for every other type character.
bool SRecordLayoutOf(char type, SRecordLayout& layout) {
  switch (type) {
    case '1':
      layout = {4, 3, true};
      return true;
    case '2':
      layout = {6, 4, false};
      return true;
    case '3':
      layout = {8, 5, false};
      return true;
    default:
      return false;
  }
}

// --- the writer ---

// S-record of `type` with an address of `width` bytes.
std::string SRecordText(char type, unsigned width, uint32_t address,
                        std::span<const uint8_t> data) {
  std::vector<uint8_t> r;
  r.reserve(width + data.size() + 2);
  r.push_back(static_cast<uint8_t>(width + data.size() + 1));
  for (unsigned i = width; i-- > 0;) r.push_back(static_cast<uint8_t>(address >> (8 * i)));
  r.insert(r.end(), data.begin(), data.end());
  r.push_back(static_cast<uint8_t>(~Sum(r, r.size())));
  return std::string("S").append(1, type).append(HexBytes(r)).append("\n");
}
}  // namespace

bool StartsSRecord(std::string_view text) { return !text.empty() && text[0] == 'S'; }

bool SRecordLike(std::string_view line) {
  return line.size() >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9' &&
         line.size() - 2 >= 8 && AllHexDigits(line.substr(2));
}

std::string ParseSRecord(std::string_view text, FileContents& contents) {
  contents.format = FileFormat::SRecord;
  SRecordState state;
  return ParseLines(text, state, SRecordLine, Whole, "no end record (S7, S8 or S9)", contents);
}

std::string ReadSRecord(std::string_view content, FileContents& contents) {
  return ParseSRecord(RecordsOf(content), contents);
}

void StoreSRecord(std::string_view line, RecordState& state) {
  if (line.empty() || line.front() != 'S') {
    state.error = RecordError::InvalidFileType;
    return;
  }
  line.remove_prefix(1);
  const char type = line.empty() ? '\0' : line.front();
  line.remove_prefix(line.empty() ? 0 : 1);
  SRecordLayout layout{};
  if (!SRecordLayoutOf(type, layout)) return;  // S0, S4 to S9 and the rest: nothing stored
  const int count = TakeHexField(line, 2);
  // Wider addresses are unsigned 32-bit values, so no sum wraps back into the buffer.
  const int32_t field = TakeHexField(line, layout.addressWidth);
  const int64_t bufferAddress = layout.reduced
                                    ? ReducedAddress(field, state.offset)
                                    : int64_t{static_cast<uint32_t>(field)} + state.offset;
  const int dataCount = (count - layout.overhead) & 0xFF;
  SetEditorStartOnce(state, bufferAddress);
  StoreDataBytes(line, bufferAddress, dataCount, state);
}

std::string FormatSRecord(std::span<const uint8_t> bytes, uint32_t start) {
  const uint64_t top = bytes.empty() ? start : uint64_t{start} + bytes.size() - 1;
  const unsigned width = top <= 0xFFFF ? 2 : top <= 0xFFFFFF ? 3 : 4;
  const char dataType = static_cast<char>('0' + width - 1);  // S1, S2, S3
  const char endType = static_cast<char>('0' + 11 - width);  // S9, S8, S7
  const uint8_t header[3] = {'r', '5', 'x'};
  std::string text = SRecordText('0', 2, 0, header);
  for (size_t i = 0; i < bytes.size(); i += kRecordBytes) {
    const size_t count = std::min(kRecordBytes, bytes.size() - i);
    text += SRecordText(dataType, width, start + static_cast<uint32_t>(i), bytes.subspan(i, count));
  }
  return text + SRecordText(endType, width, 0, {});
}

}  // namespace r5x

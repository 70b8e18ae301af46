#include "files/record_readers.h"

#include <string>

#include "host/process.h"
#include "screen/hex_text.h"

namespace r5x {

namespace {
bool InBuffer(int64_t address) { return address >= 0 && address <= kBufferTop; }

// The 17-bit reduction of a 16-bit record address plus the offset.
int64_t ReducedAddress(int32_t address, int32_t offset) {
  return (int64_t{address} + offset) & 0x1FFFF;
}

uint8_t TakeByte(std::string_view& line) { return static_cast<uint8_t>(TakeHexField(line, 2)); }

void SetEditorStartOnce(RecordState& state, int64_t address) {
  if (!state.firstRecord) return;
  state.editorStart = static_cast<int32_t>(address);  // may lie outside the buffer
  state.firstRecord = false;
}

// Stores `count` data bytes of the line from `address` on; the first byte that falls
// outside the buffer raises ExceedBuffer and ends the record. Bytes the line does not
// hold read as 00.
void StoreDataBytes(std::string_view& line, int64_t address, int count, RecordState& state) {
  for (int i = 0; i < count; ++i, ++address) {
    const uint8_t byte = TakeByte(line);
    if (!InBuffer(address)) {
      state.error = RecordError::ExceedBuffer;
      return;
    }
    state.buffer[static_cast<size_t>(address)] = byte;
  }
}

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
}  // namespace

std::string_view RecordErrorText(RecordError error) {
  switch (error) {
    case RecordError::InvalidFileType:
      return "Invalid file type";
    case RecordError::ExceedBuffer:
      return "Exceed buffer error";
    case RecordError::None:
      break;
  }
  return {};
}

int32_t TakeHexField(std::string_view& line, int width) {
  const std::string_view field = line.substr(0, static_cast<size_t>(width));
  line.remove_prefix(field.size());
  if (width <= 4) return HexToWord(field);
  int32_t value = 0;
  HexToLong(field, value);
  return value;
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

RecordError StoreRecordLines(RecordText& text, RecordHandler handler, RecordState& state) {
  std::string line;
  while (state.error == RecordError::None && text.NextLine(line)) {
    StopIfRequested();  // a file of many lines is not read to its end after a stop signal
    if (text.LastLineCut())
      state.error = RecordError::InvalidFileType;  // longer than any record
    else if (!line.empty())
      handler(line, state);
  }
  return state.error;
}

}  // namespace r5x

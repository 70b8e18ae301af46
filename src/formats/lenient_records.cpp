#include "formats/lenient_records.h"

#include <string>

#include "host/hex.h"
#include "host/process.h"

namespace r5x {

namespace {
bool InBuffer(int64_t address) { return address >= 0 && address <= kBufferTop; }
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

uint8_t TakeByte(std::string_view& line) { return static_cast<uint8_t>(TakeHexField(line, 2)); }

int64_t ReducedAddress(int32_t address, int32_t offset) {
  return (int64_t{address} + offset) & 0x1FFFF;
}

void SetEditorStartOnce(RecordState& state, int64_t address) {
  if (!state.firstRecord) return;
  state.editorStart = static_cast<int32_t>(address);  // may lie outside the buffer
  state.firstRecord = false;
}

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

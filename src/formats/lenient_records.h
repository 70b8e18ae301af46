#pragma once
// What the lenient record readers of the full-screen Load share: the state across the
// lines of one file, the fields of a line, and the line loop that feeds a format's
// handler. No screen work here: an error is reported back in the state, and the caller
// shows its text.

#include <cstdint>
#include <string_view>

#include "formats/record_text.h"
#include "records/data_buffer.h"
#include "records/setup_choices.h"

namespace r5x {

enum class RecordError : uint8_t { None, InvalidFileType, ExceedBuffer };

// "Invalid file type", "Exceed buffer error"; empty for None.
std::string_view RecordErrorText(RecordError error);

// What the handlers work on across the lines of one file.
struct RecordState {
  RecordState(DataBuffer& buffer, int32_t& editorStart, int32_t offset)
      : buffer(buffer), editorStart(editorStart), offset(offset) {}
  DataBuffer& buffer;
  int32_t& editorStart;
  int32_t offset;                         // added to every record address
  bool firstRecord = true;                // no record has set editorStart yet
  int64_t upperAddress = 0;               // Intel HEX: from the last type 02 or 04 record
  RecordError error = RecordError::None;  // the first error; the load stops on it
};

// Removes the first `width` characters of the line (fewer when it is shorter) and
// returns their value: widths 2 and 4 by HexToWord (foreign characters skipped), widths
// 6 and 8 by HexToLong (every character a digit).
int32_t TakeHexField(std::string_view& line, int width);
uint8_t TakeByte(std::string_view& line);

// The 17-bit reduction of a 16-bit record address plus the offset.
int64_t ReducedAddress(int32_t address, int32_t offset);

// The first record that stores sets where the editor opens.
void SetEditorStartOnce(RecordState& state, int64_t address);

// Stores `count` data bytes of the line from `address` on; the first byte that falls
// outside the buffer raises ExceedBuffer and ends the record. Bytes the line does not
// hold read as 00.
void StoreDataBytes(std::string_view& line, int64_t address, int count, RecordState& state);

using RecordHandler = void (*)(std::string_view line, RecordState& state);

// Hands every non-empty line to the handler until the text ends or an error is raised.
// A line longer than any record (kMaxRecordLine) raises InvalidFileType.
RecordError StoreRecordLines(RecordText& text, RecordHandler handler, RecordState& state);

}  // namespace r5x

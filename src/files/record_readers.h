#pragma once
// The per-line handlers of the Intel HEX and Motorola S-record readers and the line
// loop that feeds them. No screen work here: an error is reported back in the state,
// and the caller shows its text.

#include <cstdint>
#include <string_view>

#include "files/record_text.h"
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

// One Intel HEX line: ":" count(2) address(4) type(2) data(2 each) checksum (ignored).
// Data goes to ((address + offset) AND 1FFFF) plus the upper address of the last type
// 02 (segment x 16) or 04 (linear << 16) record; types 02 to 05 store nothing.
void StoreIntelHexRecord(std::string_view line, RecordState& state);

// One S-record line: "S" type count(2) address data checksum (ignored). S1: 16-bit
// address, (address + offset) AND 1FFFF, count - 3 bytes; S2: 24-bit, S3: 32-bit address
// plus offset, not reduced, count - 4 or count - 5 bytes. Every other type stores nothing.
void StoreSRecord(std::string_view line, RecordState& state);

using RecordHandler = void (*)(std::string_view line, RecordState& state);

// Hands every non-empty line to the handler until the text ends or an error is raised.
// A line longer than any record (kMaxRecordLine) raises InvalidFileType.
RecordError StoreRecordLines(RecordText& text, RecordHandler handler, RecordState& state);

}  // namespace r5x

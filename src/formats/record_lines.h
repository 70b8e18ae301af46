#pragma once
// What the strict readers and the writers of the record formats share: the lines of a
// record file, its hexadecimal pairs, the stored bytes and the record checksum.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_format.h"

namespace r5x {

// A line of a record file, its number counted from 1.
struct RecordLine {
  std::string_view text;
  int number;
};

// Splits at LF, CRLF or a CR alone (as the full-screen loader does); the blanks around a
// record belong to neither it nor the line end.
std::vector<RecordLine> SplitLines(std::string_view text);

// The value of a hexadecimal digit, -1 for any other character.
int HexDigit(char c);
// Every character a hexadecimal digit.
bool AllHexDigits(std::string_view text);

// The hexadecimal pairs after the start of a record as bytes; "" or what is wrong.
std::string DecodeBytes(std::string_view digits, std::vector<uint8_t>& bytes);

// The low byte of the sum of the first `count` bytes.
uint8_t Sum(std::span<const uint8_t> bytes, size_t count);

// "LINE: what".
std::string LineError(int line, const std::string& what);

// Stores one byte; a second, different value for the same address is an error.
std::string Store(FileContents& contents, uint64_t address, uint8_t value, int line);

// Hands every non-empty line to `handle` (which returns "" or what is wrong) and then
// asks `whole` whether the text may end there; "" or "LINE: what is wrong".
template <typename State, typename Handler, typename Whole>
std::string ParseLines(std::string_view text, State& state, Handler handle, Whole whole,
                       const char* missingEnd, FileContents& contents) {
  int last = 0;
  for (const RecordLine& line : SplitLines(text)) {
    last = line.number;
    if (line.text.empty()) continue;
    if (std::string e = handle(line.text, line.number, state, contents); !e.empty()) {
      return LineError(line.number, e);
    }
  }
  if (!whole(state)) return LineError(last + 1, missingEnd);
  return {};
}

// The text without a UTF-8 byte order mark before it: some editors put one before a
// text file's first line.
std::string_view WithoutByteOrderMark(std::string_view text);

// The text of a record file that holds the records: without a UTF-8 byte order mark
// before it, and without the DOS end-of-file mark (Ctrl-Z) or NUL padding after it.
std::string_view RecordsOf(std::string_view content);

// The bytes as hexadecimal pairs, upper case.
std::string HexBytes(std::span<const uint8_t> bytes);

// The bytes a record file writes in one data record.
constexpr size_t kRecordBytes = 16;

}  // namespace r5x

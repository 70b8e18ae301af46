// The command line's strict readers with the fuzzer's bytes as a file, read as each
// format (and as the format its content suggests), then placed into each chip. A read
// either refuses the file with a message naming it (and, for Intel HEX and S-record, a
// line of the file) or gives bytes that the chip holds exactly, at addresses inside it.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cli/chip_file.h"
#include "fuzz_files.h"

using namespace r5x;

namespace {
void Check(bool holds) {
  if (!holds) std::abort();
}

bool IsRecordFormat(FileFormat format) {
  return format == FileFormat::IntelHex || format == FileFormat::SRecord;
}

// The lines a text has, as the readers count them (split at LF, CR LF or a CR alone).
int LineCount(std::string_view text) {
  int lines = 0;
  for (size_t at = 0; at < text.size();) {
    ++lines;
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

// Refused before any record is read: text that is no records, or a file taken as binary
// that is mostly record lines (unless a format is given); or more than any chip file holds.
bool RefusedWhole(const std::string& error, const std::string& path,
                  std::optional<FileFormat> format, FileFormat effective) {
  const std::string text = path + ": looks like text, not Intel HEX or S-record records";
  const bool records =
      effective == FileFormat::Binary &&
      (error.rfind(path + ": looks like Intel HEX records with stray bytes (", 0) == 0 ||
       error.rfind(path + ": looks like S-records with stray bytes (", 0) == 0);
  return (!format && (error.rfind(text, 0) == 0 || records)) ||
         error.rfind(path + ": larger than 1 MiB", 0) == 0;
}

// "LINE: what" at the start of `rest`: the line, or 0 when there is none.
int LeadingLine(std::string_view rest) {
  int line = 0;
  size_t i = 0;
  for (; i < rest.size() && i < 9 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    line = line * 10 + (rest[i] - '0');
  }
  if (i == 0 || rest.substr(i, 2) != ": " || rest.size() <= i + 2) return 0;
  return line;
}

std::string_view After(std::string_view text, std::string_view start) {
  Check(text.substr(0, start.size()) == start);
  return text.substr(start.size());
}

// A refusal names the file; a record file's also names a line of it.
void CheckRefusal(const std::string& error, const std::string& path, FileFormat format, int lines) {
  const std::string_view rest = After(error, path + ":");
  if (!IsRecordFormat(format)) return;
  const int line = LeadingLine(rest);
  Check(line >= 1 && line <= lines + 1);  // one past the last: a missing end record
}

// What the reader gave: a binary file byte for byte; a record file's bytes each on a line.
void CheckContents(const FileContents& contents, std::string_view text, int lines) {
  if (!IsRecordFormat(contents.format)) {
    Check(contents.bytes.size() == text.size());
    for (const auto& [address, byte] : contents.bytes) {
      Check(address < text.size() && byte.value == static_cast<uint8_t>(text[address]));
      Check(byte.line == 0);
    }
    return;
  }
  for (const auto& [address, byte] : contents.bytes) {
    Check(byte.line >= 1 && byte.line <= lines);
  }
}

// Placed into a chip: refused when some address lies above it, naming the file and where;
// otherwise every given address inside the chip, holding its byte, FF elsewhere, and as
// many bytes given as the file has addresses.
// `counted`: also the count and span that write reports (slow loops under coverage, so for
// one reading of the file only).
void CheckFit(const FileContents& contents, const std::string& path, DeviceType chip,
              bool counted) {
  const uint32_t top = ChipOf(chip).lastAddress;
  ChipImage image;
  const std::string error = FitToChip(contents, path, chip, image);
  const bool outside = !contents.bytes.empty() && contents.bytes.rbegin()->first > top;
  Check(error.empty() != outside);
  if (!error.empty()) {
    const std::string_view rest = After(error, path);
    Check(IsRecordFormat(contents.format) ? rest[0] == ':' && LeadingLine(rest.substr(1)) >= 1
                                          : rest.substr(0, 9) == ": offset ");
    return;
  }
  ChipImage expected;  // FF and not given everywhere, then the file's bytes
  for (const auto& [address, byte] : contents.bytes) {
    Check(address <= top);
    expected.bytes[address] = byte.value;
    expected.given[address] = true;
  }
  Check(image.bytes == expected.bytes && image.given == expected.given);
  if (!counted) return;
  Check(GivenCount(image, {0, top}) == contents.bytes.size());
  const std::optional<AddressRange> span = GivenSpan(image, top);
  Check(span.has_value() == !contents.bytes.empty());
  if (span) {
    Check(span->first == contents.bytes.begin()->first);
    Check(span->last == contents.bytes.rbegin()->first);
  }
}

void ReadAs(const std::string& path, std::string_view text, std::optional<FileFormat> format) {
  FileContents contents;
  const std::string error = ReadChipFile(path, format, contents);
  FileFormat effective = format.value_or(DetectFormat(text));
  // A name that gives no format takes records only when they parse: bytes that only start
  // like records, and are not text, are read as binary.
  if (!format && error.empty() && IsRecordFormat(effective) &&
      contents.format == FileFormat::Binary) {
    effective = FileFormat::Binary;
  }
  const int lines = LineCount(text);
  Check(contents.format == effective);
  if (!error.empty()) {
    if (RefusedWhole(error, path, format, effective)) return;
    Check(IsRecordFormat(effective));  // a binary file of other bytes is read
    CheckRefusal(error, path, effective, lines);
    return;
  }
  CheckContents(contents, text, lines);
  for (DeviceType chip : {DeviceType::AT89C51, DeviceType::AT89C52}) {
    CheckFit(contents, path, chip, /*counted=*/!format);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzFile("firmware");
  PutFuzzFile(path, std::span<const uint8_t>(data, size));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::optional<FileFormat> format :
       {std::optional<FileFormat>{}, std::optional{FileFormat::IntelHex},
        std::optional{FileFormat::SRecord}, std::optional{FileFormat::Binary}}) {
    ReadAs(path, text, format);
  }
  return 0;
}

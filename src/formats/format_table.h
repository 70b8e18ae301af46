#pragma once
// The file formats r5x reads and writes, one row each: everything the program knows
// about a format. --format, the content detection and the text-as-binary guard of the
// jobs, the extension guess of `read`, the jobs' readers and writers, and the Load of
// the full-screen program read it; the tests check the help, the manual and the
// completion against it. Adding a format is a file and a row (see ARCHITECTURE.md).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/binary.h"
#include "formats/file_format.h"
#include "formats/intel_hex.h"
#include "formats/lenient_records.h"
#include "formats/srecord.h"

namespace r5x {

struct FormatSpec {
  FileFormat format;
  std::string_view option;   // "ihex", as --format takes it
  std::string_view name;     // "Intel HEX", as `info` and the messages name the format
  std::string_view kind;     // "Intel HEX", in "not Intel HEX or S-record records"
  std::string_view records;  // "Intel HEX records", in "looks like Intel HEX records ..."
  // The names a file written in the format ends in, lower case; none for the format of
  // every other name.
  std::span<const std::string_view> extensions;
  char setupType;               // the Setup menu's file type that loads it: 'H', 'S', 'B'
  std::string_view setupLabel;  // the Setup menu's File Type item when it is chosen
  bool carriesAddresses;        // records carry their addresses; else --offset places the bytes
  // Detection: the text (byte order mark and blanks cut off) starts as a file of the
  // format does; nullptr for the format of whatever no other row claims.
  bool (*detect)(std::string_view text);
  // A line (blanks and NULs cut off) reads as a record of the format; nullptr: no lines.
  bool (*recordLike)(std::string_view line);
  // The strict reader of the jobs: the whole file; "" or "LINE: what is wrong".
  std::string (*read)(std::string_view content, FileContents& contents);
  // The lenient reader of the full-screen Load: line by line, or block by block.
  RecordHandler loadLine;
  void (*loadBlock)(std::span<const uint8_t> block, DataBuffer& buffer, BinaryLoadState& state);
  // The writer of `read`: the file's content for the bytes from chip address `start`.
  std::string (*write)(std::span<const uint8_t> bytes, uint32_t start);
};

inline constexpr auto kFormats = std::to_array<FormatSpec>({
    {.format = FileFormat::Binary,
     .option = "bin",
     .name = "binary",
     .kind = "",
     .records = "",
     .extensions = {},
     .setupType = 'B',
     .setupLabel = " File      Bin ",
     .carriesAddresses = false,
     .detect = nullptr,
     .recordLike = nullptr,
     .read = ReadBinary,
     .loadLine = nullptr,
     .loadBlock = StoreBinaryBlock,
     .write = FormatBinary},
    {.format = FileFormat::IntelHex,
     .option = "ihex",
     .name = "Intel HEX",
     .kind = "Intel HEX",
     .records = "Intel HEX records",
     .extensions = kIntelHexExtensions,
     .setupType = 'H',
     .setupLabel = " Intel     Hex ",
     .carriesAddresses = true,
     .detect = StartsIntelHex,
     .recordLike = IntelHexLike,
     .read = ReadIntelHex,
     .loadLine = StoreIntelHexRecord,
     .loadBlock = nullptr,
     .write = FormatIntelHex},
    {.format = FileFormat::SRecord,
     .option = "srec",
     .name = "Motorola S-record",
     .kind = "S-record",
     .records = "S-records",
     .extensions = kSRecordExtensions,
     .setupType = 'S',
     .setupLabel = " Motorola  Hex ",
     .carriesAddresses = true,
     .detect = StartsSRecord,
     .recordLike = SRecordLike,
     .read = ReadSRecord,
     .loadLine = StoreSRecord,
     .loadBlock = nullptr,
     .write = FormatSRecord},
});

// The row of a format (the first row for a format that has none, which cannot happen
// while every FileFormat has its row: the static_assert below checks it).
constexpr const FormatSpec& FormatOf(FileFormat format) {
  for (const FormatSpec& spec : kFormats)
    if (spec.format == format) return spec;
  return kFormats[0];
}

// The format --format names ("ihex"); nullptr for any other text.
constexpr const FormatSpec* FindFormatByOption(std::string_view text) {
  for (const FormatSpec& spec : kFormats)
    if (text == spec.option) return &spec;
  return nullptr;
}

// The format of a file whose content and name no other row claims: binary.
constexpr const FormatSpec& FallbackFormat() {
  for (const FormatSpec& spec : kFormats)
    if (!spec.detect) return spec;
  return kFormats[0];
}

// The row the Setup menu's file type loads; its default Intel HEX for any other value.
constexpr const FormatSpec& FormatForSetupType(char type) {
  for (const FormatSpec& spec : kFormats)
    if (spec.setupType == type) return spec;
  return FormatOf(FileFormat::IntelHex);
}

// The Setup menu's File Type item steps through the rows in the table's order, cyclic:
// the row after the one of `current`; Intel HEX, the item's first choice, from a type no
// row has.
constexpr const FormatSpec& NextSetupFormat(char current) {
  for (size_t i = 0; i < kFormats.size(); ++i)
    if (kFormats[i].setupType == current) return kFormats[(i + 1) % kFormats.size()];
  return FormatOf(FileFormat::IntelHex);
}

// The names --format takes: "bin, ihex or srec".
std::string FormatOptionsText();
// The record formats as the text guard names them: "Intel HEX or S-record".
std::string RecordKindsText();
// The extension guess as the help words it: ".hex .ihx; .s19 .s28 .s37 .srec .mot; else
// binary".
std::string FormatExtensionsText();

// The format of a file to read, from its content: the first row whose detection claims
// it once a UTF-8 byte order mark and the blanks and line ends before it are cut off,
// else the fallback format.
FileFormat DetectFormat(std::string_view content);
// The format of a file to write, from its extension (any case).
FileFormat FormatForName(const std::string& path);
// The format a file's name says: a row's extension, or a binary name (kBinaryExtensions);
// none for any other name and for standard input ("-").
std::optional<FileFormat> FormatNamedBy(const std::string& path);
// "Intel HEX", "Motorola S-record", "binary".
std::string FormatName(FileFormat format);
// Whether the format's files carry their addresses.
bool CarriesAddresses(FileFormat format);
// The strict reader and the writer of a format.
std::string ReadFormat(FileFormat format, std::string_view content, FileContents& contents);
std::string FormatFile(FileFormat format, std::span<const uint8_t> bytes, uint32_t start);

namespace formats_check {
// The operations are function pointers, which not every build can compare at compile
// time: FormatRow.RowHasItsOperations (tests/e2e/format_table_conformance_test.cpp)
// checks them.
constexpr bool RowsAreWhole() {
  for (const FormatSpec& spec : kFormats) {
    if (&FormatOf(spec.format) != &spec) return false;  // one row per format
    if (FindFormatByOption(spec.option) != &spec) return false;
    if (&FormatForSetupType(spec.setupType) != &spec) return false;
  }
  return true;
}
static_assert(RowsAreWhole(), "each format row: its own format, --format name and Setup type");
}  // namespace formats_check

}  // namespace r5x

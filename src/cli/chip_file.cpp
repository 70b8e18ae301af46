#include "cli/chip_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace r5x {

namespace {
// A line of a record file, its number counted from 1.
struct Line {
  std::string_view text;
  int number;
};

// Splits at LF; a CR before it (or a CR alone at the end of the text) belongs to the line end.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({line, number});
  }
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hexadecimal pairs after the start of a record as bytes; "" or what is wrong.
std::string DecodeBytes(std::string_view digits, std::vector<uint8_t>& bytes) {
  if (digits.size() % 2 != 0) return "odd number of hexadecimal digits";
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexDigit(digits[i]);
    const int low = HexDigit(digits[i + 1]);
    if (high < 0 || low < 0) {
      const char bad = high < 0 ? digits[i] : digits[i + 1];
      return std::string("'") + bad + "' is not a hexadecimal digit";
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return {};
}

uint8_t Sum(const std::vector<uint8_t>& bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

std::string LineError(int line, const std::string& what) {
  return std::to_string(line) + ": " + what;
}

// Stores one byte; a second, different value for the same address is an error.
std::string Store(FileContents& contents, uint64_t address, uint8_t value, int line) {
  if (address > 0xFFFFFFFFull) return "address above FFFFFFFF";
  const auto [it, inserted] =
      contents.bytes.try_emplace(static_cast<uint32_t>(address), GivenByte{value, line});
  if (!inserted && it->second.value != value) {
    return "address " + Hex(static_cast<uint32_t>(address), 4) + " was already given on line " +
           std::to_string(it->second.line) + " with another value";
  }
  return {};
}

// --- Intel HEX ---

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
    return "record type " + Hex(type, 2) + " must have " + std::to_string(n) + " data bytes";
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
      return "unknown record type " + Hex(type, 2);
  }
}

std::string HexLine(std::string_view text, int line, HexState& state, FileContents& contents) {
  if (state.ended) return "data after the end-of-file record";
  if (text[0] != ':') return "an Intel HEX record must start with ':'";
  std::vector<uint8_t> r;
  if (std::string e = DecodeBytes(text.substr(1), r); !e.empty()) return e;
  if (r.size() < 5) return "record too short";
  if (r.size() != r[0] + 5u) {
    return "byte count " + Hex(r[0], 2) + " does not match the record's length";
  }
  const uint8_t expected = static_cast<uint8_t>(-Sum(r, r.size() - 1));
  if (r.back() != expected) {
    return "checksum " + Hex(r.back(), 2) + " is wrong (should be " + Hex(expected, 2) + ")";
  }
  return HexRecord(r, line, state, contents);
}

// --- Motorola S-record ---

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
  if (width == 0) return std::string("unknown record type S") + type;
  std::vector<uint8_t> r;
  if (std::string e = DecodeBytes(text.substr(2), r); !e.empty()) return e;
  if (r.size() < 2 + width) return "record too short";
  if (r.size() != r[0] + 1u) {
    return "byte count " + Hex(r[0], 2) + " does not match the record's length";
  }
  const uint8_t expected = static_cast<uint8_t>(~Sum(r, r.size() - 1));
  if (r.back() != expected) {
    return "checksum " + Hex(r.back(), 2) + " is wrong (should be " + Hex(expected, 2) + ")";
  }
  return SRecordData(type, r, width, line, state, contents);
}

// Whether the text may end here without its end record.
bool Whole(const HexState& state) { return state.ended; }
bool Whole(const SRecordState& state) { return state.ended || state.counted; }

template <typename State, typename Handler>
std::string ParseLines(std::string_view text, State& state, Handler handle, const char* missingEnd,
                       FileContents& contents) {
  int last = 0;
  for (const Line& line : SplitLines(text)) {
    last = line.number;
    if (line.text.empty()) continue;
    if (std::string e = handle(line.text, line.number, state, contents); !e.empty()) {
      return LineError(line.number, e);
    }
  }
  if (!Whole(state)) return LineError(last + 1, missingEnd);
  return {};
}

std::string ReadWhole(const std::string& path, std::string& content) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return "it is a folder";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open it";
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return "cannot read it";
  content = buffer.str();
  return {};
}

bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != end[i]) return false;
  }
  return true;
}

constexpr size_t kLargestFile = 16u << 20;

// Some editors put a UTF-8 byte order mark before a text file's first line.
std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}
}  // namespace

std::string ParseIntelHex(std::string_view text, FileContents& contents) {
  contents.format = FileFormat::IntelHex;
  HexState state;
  return ParseLines(text, state, HexLine, "no end-of-file record (:00000001FF)", contents);
}

std::string ParseSRecord(std::string_view text, FileContents& contents) {
  contents.format = FileFormat::SRecord;
  SRecordState state;
  return ParseLines(text, state, SRecordLine, "no end record (S7, S8 or S9)", contents);
}

FileFormat DetectFormat(std::string_view content) {
  content = WithoutByteOrderMark(content);
  content.remove_prefix(std::min(content.find_first_not_of("\r\n"), content.size()));
  if (!content.empty() && content[0] == ':') return FileFormat::IntelHex;
  if (!content.empty() && content[0] == 'S') return FileFormat::SRecord;
  return FileFormat::Binary;
}

FileFormat FormatForName(const std::string& path) {
  for (const char* ext : {".hex", ".ihx"}) {
    if (EndsWith(path, ext)) return FileFormat::IntelHex;
  }
  for (const char* ext : {".s19", ".s28", ".s37", ".srec", ".mot"}) {
    if (EndsWith(path, ext)) return FileFormat::SRecord;
  }
  return FileFormat::Binary;
}

std::string FormatName(FileFormat format) {
  switch (format) {
    case FileFormat::IntelHex:
      return "Intel HEX";
    case FileFormat::SRecord:
      return "Motorola S-record";
    case FileFormat::Binary:
      break;
  }
  return "binary";
}

std::string ReadChipFile(const std::string& path, std::optional<FileFormat> format,
                         FileContents& contents) {
  std::string content;
  if (std::string e = ReadWhole(path, content); !e.empty()) return path + ": " + e;
  if (content.size() > kLargestFile) return path + ": larger than 16 MiB";
  contents = {};
  contents.format = format.value_or(DetectFormat(content));
  std::string error;
  if (contents.format == FileFormat::IntelHex) {
    error = ParseIntelHex(WithoutByteOrderMark(content), contents);
  } else if (contents.format == FileFormat::SRecord) {
    error = ParseSRecord(WithoutByteOrderMark(content), contents);
  } else {
    for (size_t i = 0; i < content.size(); ++i) {
      contents.bytes.emplace_hint(contents.bytes.end(), static_cast<uint32_t>(i),
                                  GivenByte{static_cast<uint8_t>(content[i]), 0});
    }
  }
  return error.empty() ? "" : path + ":" + error;
}

std::string FitToChip(const FileContents& contents, const std::string& path, DeviceType chip,
                      ChipImage& image) {
  const uint32_t top = ChipTop(chip);
  for (const auto& [address, byte] : contents.bytes) {
    if (address > top) {
      const std::string where = byte.line > 0 ? path + ":" + std::to_string(byte.line)
                                              : path + ": offset " + Hex(address, 4);
      return where + ": address " + Hex(address, 4) + " is outside the " + ChipName(chip) + " (" +
             RangeText({0, top}) + ")";
    }
    image.bytes[address] = byte.value;
    image.given[address] = true;
  }
  return {};
}

std::optional<AddressRange> GivenSpan(const ChipImage& image, uint32_t top) {
  std::optional<AddressRange> span;
  for (uint32_t a = 0; a <= top && a < image.given.size(); ++a) {
    if (!image.given[a]) continue;
    if (!span) span = AddressRange{a, a};
    span->last = a;
  }
  return span;
}

unsigned GivenCount(const ChipImage& image, AddressRange range) {
  unsigned count = 0;
  for (uint32_t a = range.first; a <= range.last && a < image.given.size(); ++a) {
    count += image.given[a] ? 1 : 0;
  }
  return count;
}

uint16_t ByteSum(const uint8_t* bytes, AddressRange range) {
  unsigned sum = 0;
  for (uint32_t a = range.first; a <= range.last; ++a) sum += bytes[a];
  return static_cast<uint16_t>(sum);
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string RangeText(AddressRange range) { return Hex(range.first, 4) + "-" + Hex(range.last, 4); }

}  // namespace r5x

#include "cli/chip_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/hex.h"
#include "host/process.h"

namespace r5x {

namespace {
// A line of a record file, its number counted from 1.
struct Line {
  std::string_view text;
  int number;
};

// Splits at LF, CRLF or a CR alone (as the full-screen loader does); the blanks around a
// record belong to neither it nor the line end.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;
    }
    text.remove_prefix(next);
    const size_t first = line.find_first_not_of(" \t");
    line = first == std::string_view::npos ? std::string_view{} : line.substr(first);
    line = line.substr(0, line.find_last_not_of(" \t") + 1);
    lines.push_back({line, number});
  }
  return lines;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `at`, 0 when
// there is none (an ASCII byte, a stray continuation byte, a cut, overlong or surrogate
// sequence, a code point above 10FFFF).
size_t Utf8Length(std::string_view s, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned lead = byte(0);
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || at + length > s.size()) return 0;
  // The second byte's range depends on the lead: it rules out the overlong forms, the
  // surrogates (ED A0-BF) and what lies above 10FFFF (F4 90-BF).
  const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// C0 controls, DEL, and U+0080-U+009F: some terminals take U+009B for CSI.
bool ControlCharacter(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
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
      return std::string("'").append(Escaped(std::string_view(&bad, 1))) +
             "' is not a hexadecimal digit";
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
  if (width == 0) return "unknown record type S" + Escaped(std::string_view(&type, 1));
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

// The system's reason in the words of a sentence: "no such file or directory".
std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string TooLarge() {
  return "larger than " + std::to_string(kLargestChipFile >> 20) +
         " MiB, more than a file of any chip holds";
}

// Opens the file (standard input for "-"); -1 with the reason in `error`. A FIFO's open
// waits for its writer: a stop signal ends that wait.
int OpenInput(const std::string& path, std::string& error) {
  if (path == "-") return STDIN_FILENO;
  int fd;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    StopIfRequested();
  }
  if (fd < 0) error = "cannot open it: " + Reason(errno);
  return fd;
}

// Reads in slices up to the size no chip file exceeds, so that an endless device or pipe
// is refused instead of filling the memory, and a stop signal is taken between slices.
std::string ReadSlices(int fd, std::string& content) {
  std::vector<char> slice(64 * 1024);
  for (;;) {
    StopIfRequested();
    const ssize_t n = ::read(fd, slice.data(), slice.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return "cannot read it: " + Reason(errno);
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, 100);
      continue;
    }
    content.append(slice.data(), static_cast<size_t>(n));
    if (content.size() > kLargestChipFile) return TooLarge();
  }
}

// A file's type and size are looked at before it is read: a folder or a regular file too
// large for any chip is refused at once.
std::string ReadBounded(const std::string& path, std::string& content) {
  std::string error;
  const int fd = OpenInput(path, error);
  if (fd < 0) return error;
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      error = "it is a folder";
    } else if (S_ISREG(status.st_mode) &&
               static_cast<uintmax_t>(status.st_size) > kLargestChipFile) {
      error = TooLarge();
    }
  }
  if (error.empty()) error = ReadSlices(fd, content);
  if (fd != STDIN_FILENO) ::close(fd);
  return error;
}

bool TextByte(unsigned char c) {
  return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The offset of the first byte that is not text (printable characters and line ends, in
// UTF-8: what an editor leaves), npos when there is none.
size_t FirstNonText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t length = c < 0x80 ? (TextByte(c) ? 1 : 0) : Utf8Length(s, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

bool Utf8Text(std::string_view s) {
  return !s.empty() && FirstNonText(s) == std::string_view::npos;
}

// UTF-16 text: a byte order mark, or ASCII text with a zero byte after (or before) each
// character.
bool Utf16Text(std::string_view s) {
  if (s.size() < 2) return false;
  if (s.substr(0, 2) == "\xFF\xFE" || s.substr(0, 2) == "\xFE\xFF") return true;
  if (s.size() % 2 != 0) return false;
  for (size_t zero : {size_t{0}, size_t{1}}) {
    bool all = true;
    for (size_t i = 0; i + 1 < s.size() && all; i += 2) {
      const auto character = static_cast<unsigned char>(s[i + 1 - zero]);
      all = s[i + zero] == '\0' && character != 0 && TextByte(character);
    }
    if (all) return true;
  }
  return false;
}

// The bytes a damaged record file has around its records, that make no record.
constexpr std::string_view kBlanksAndNuls(" \t\0", 3);

// The format a line reads as once the blanks and NULs around it are cut off: ':' and at
// least the ten digits of the shortest Intel HEX record, or 'S', a type digit and at
// least the eight digits of the shortest S-record. Binary for any other line.
FileFormat RecordLike(std::string_view line) {
  const size_t first = line.find_first_not_of(kBlanksAndNuls);
  if (first == std::string_view::npos) return FileFormat::Binary;
  line = line.substr(first, line.find_last_not_of(kBlanksAndNuls) + 1 - first);
  const bool hex = line[0] == ':';
  const bool srec = line.size() >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9';
  if (!hex && !srec) return FileFormat::Binary;
  const std::string_view digits = line.substr(hex ? 1 : 2);
  const bool allHex =
      std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; });
  if (!allHex || digits.size() < (hex ? 10u : 8u)) return FileFormat::Binary;
  return hex ? FileFormat::IntelHex : FileFormat::SRecord;
}

// The record format of the file when at least half of its lines that hold more than NULs
// and blanks read as records (of that format, mostly); nullopt otherwise. Lines, not bytes:
// one long garbled line (a header) must not hide the records of a small file.
std::optional<FileFormat> MostlyRecords(std::string_view content) {
  size_t lines = 0;
  size_t hexLines = 0;
  size_t srecLines = 0;
  for (size_t at = 0; at <= content.size();) {
    const size_t end = std::min(content.find_first_of("\r\n", at), content.size());
    const std::string_view line = content.substr(at, end - at);
    at = end + 1;
    if (line.find_first_not_of(kBlanksAndNuls) == std::string_view::npos) continue;
    ++lines;
    const FileFormat format = RecordLike(line);
    hexLines += format == FileFormat::IntelHex ? 1 : 0;
    srecLines += format == FileFormat::SRecord ? 1 : 0;
  }
  if (hexLines + srecLines == 0 || (hexLines + srecLines) * 2 < lines) return std::nullopt;
  return hexLines >= srecLines ? FileFormat::IntelHex : FileFormat::SRecord;
}

// A byte that made a record file look binary, as a message names it.
std::string StrayByte(std::string_view content, size_t at) {
  const auto byte = static_cast<unsigned char>(content[at]);
  return (byte == 0 ? std::string("a NUL") : "byte " + Hex(byte, 2)) + " at offset " +
         Hex(static_cast<uint32_t>(at), 4);
}

// Why a file that would be taken as binary is no binary file, "" when it may be one: text
// or record lines programmed as bytes would put their characters into the chip.
std::string NotBinary(std::string_view content, FileFormat detected) {
  const char* const asBytes = "; --format=bin programs it as bytes";
  if (Utf16Text(content) || (detected == FileFormat::Binary && Utf8Text(content))) {
    return std::string("looks like text, not Intel HEX or S-record records") + asBytes;
  }
  if (detected != FileFormat::Binary) return {};
  const std::optional<FileFormat> records = MostlyRecords(content);
  if (!records) return {};
  return std::string("looks like ") +
         (*records == FileFormat::IntelHex ? "Intel HEX records" : "S-records") +
         " with stray bytes (" + StrayByte(content, FirstNonText(content)) + ")" + asBytes;
}

// After the last record a DOS end-of-file mark (Ctrl-Z) or NUL padding may follow.
std::string_view WithoutPadding(std::string_view text) {
  const size_t last = text.find_last_not_of(std::string_view("\x1A\0 \t\r\n", 6));
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != end[i]) return false;
  }
  return true;
}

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
  content.remove_prefix(std::min(content.find_first_not_of(" \t\r\n"), content.size()));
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

std::string ShownName(const std::string& path) {
  return path == "-" ? "standard input" : Escaped(path);
}

std::string Escaped(std::string_view text) {
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = byte < 0x80 ? 1 : Utf8Length(text, i);
    if (byte == '\n' || byte == '\r' || byte == '\t') {
      shown += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
    } else if (length == 0 || ControlCharacter(text.substr(i, length))) {
      for (size_t k = 0; k < std::max<size_t>(length, 1); ++k) {
        shown += "\\x" + Hex(static_cast<unsigned char>(text[i + k]), 2);
      }
    } else {
      shown.append(text.substr(i, length));
    }
    i += std::max<size_t>(length, 1);
  }
  return shown;
}

std::string ReadChipFile(const std::string& path, std::optional<FileFormat> format,
                         FileContents& contents) {
  const std::string name = ShownName(path);
  std::string content;
  if (std::string e = ReadBounded(path, content); !e.empty()) return name + ": " + e;
  contents = {};
  contents.format = format.value_or(DetectFormat(content));
  if (!format) {
    if (std::string why = NotBinary(content, contents.format); !why.empty()) {
      return name + ": " + why;
    }
  }
  std::string error;
  const std::string_view records = WithoutPadding(WithoutByteOrderMark(content));
  if (contents.format == FileFormat::IntelHex) {
    error = ParseIntelHex(records, contents);
  } else if (contents.format == FileFormat::SRecord) {
    error = ParseSRecord(records, contents);
  } else {
    for (size_t i = 0; i < content.size(); ++i) {
      contents.bytes.emplace_hint(contents.bytes.end(), static_cast<uint32_t>(i),
                                  GivenByte{static_cast<uint8_t>(content[i]), 0});
    }
  }
  return error.empty() ? "" : name + ":" + error;
}

std::string FitToChip(const FileContents& contents, const std::string& path, DeviceType chip,
                      ChipImage& image, uint32_t origin) {
  const uint32_t top = ChipTop(chip);
  const std::string name = ShownName(path);
  for (const auto& [offset, byte] : contents.bytes) {
    const uint64_t at = contents.format == FileFormat::Binary ? uint64_t{origin} + offset : offset;
    const auto address = static_cast<uint32_t>(std::min<uint64_t>(at, 0xFFFFFFFFu));
    if (at > top) {
      const std::string where = byte.line > 0 ? name + ":" + std::to_string(byte.line)
                                              : name + ": offset " + Hex(offset, 4);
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

std::string Hex(uint32_t value, int digits) { return HexText(value, digits); }

std::string RangeText(AddressRange range) { return Hex(range.first, 4) + "-" + Hex(range.last, 4); }

}  // namespace r5x

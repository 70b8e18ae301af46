#include "formats/record_lines.h"

#include <algorithm>

#include "formats/text_bytes.h"
#include "host/hex.h"

namespace r5x {

namespace {
// After the last record a DOS end-of-file mark (Ctrl-Z) or NUL padding may follow.
std::string_view WithoutPadding(std::string_view text) {
  const size_t last = text.find_last_not_of(std::string_view("\x1A\0 \t\r\n", 6));
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}
}  // namespace

std::vector<RecordLine> SplitLines(std::string_view text) {
  std::vector<RecordLine> lines;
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool AllHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; });
}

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

uint8_t Sum(std::span<const uint8_t> bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

std::string LineError(int line, const std::string& what) {
  return std::to_string(line) + ": " + what;
}

std::string Store(FileContents& contents, uint64_t address, uint8_t value, int line) {
  if (address > 0xFFFFFFFFull) return "address above FFFFFFFF";
  const auto [it, inserted] =
      contents.bytes.try_emplace(static_cast<uint32_t>(address), GivenByte{value, line});
  if (!inserted && it->second.value != value) {
    return "address " + HexText(static_cast<uint32_t>(address), 4) + " was already given on line " +
           std::to_string(it->second.line) + " with another value";
  }
  return {};
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

std::string_view RecordsOf(std::string_view content) {
  return WithoutPadding(WithoutByteOrderMark(content));
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) AppendHex(text, b, 2);
  return text;
}

}  // namespace r5x

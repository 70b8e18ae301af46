#include "formats/text_bytes.h"

#include <algorithm>

#include "host/hex.h"

namespace r5x {

namespace {
// C0 controls, DEL, and U+0080-U+009F: some terminals take U+009B for CSI.
bool ControlCharacter(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

bool TextByte(unsigned char c) {
  return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Two-byte units, each ASCII text with its zero byte at `zero` (0 or 1) of the unit.
bool AsciiUnits(std::string_view s, size_t zero) {
  if (s.size() % 2 != 0) return false;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const auto character = static_cast<unsigned char>(s[i + 1 - zero]);
    if (s[i + zero] != '\0' || character == 0 || !TextByte(character)) return false;
  }
  return true;
}
}  // namespace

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

std::string Escaped(std::string_view text) {
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = byte < 0x80 ? 1 : Utf8Length(text, i);
    if (byte == '\n' || byte == '\r' || byte == '\t') {
      shown += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
    } else if (length == 0 || ControlCharacter(text.substr(i, length))) {
      for (size_t k = 0; k < std::max<size_t>(length, 1); ++k) {
        shown += "\\x" + HexText(static_cast<unsigned char>(text[i + k]), 2);
      }
    } else {
      shown.append(text.substr(i, length));
    }
    i += std::max<size_t>(length, 1);
  }
  return shown;
}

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

bool Utf16Text(std::string_view s) {
  if (s.size() < 2) return false;
  // FE FF and FF FE also begin firmware (MOV R6,A; MOV R7,A): a byte-order mark makes
  // text only when text in its byte order follows.
  if (s.substr(0, 2) == "\xFF\xFE") return AsciiUnits(s.substr(2), 1);
  if (s.substr(0, 2) == "\xFE\xFF") return AsciiUnits(s.substr(2), 0);
  return AsciiUnits(s, 0) || AsciiUnits(s, 1);
}

}  // namespace r5x

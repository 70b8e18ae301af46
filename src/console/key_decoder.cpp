#include "console/key_decoder.h"

#include <array>
#include <charconv>

#include "console/cp437.h"
#include "console/keys.h"

namespace r5x {

namespace {
constexpr char kEsc = 0x1B;
constexpr size_t kLongestSequence = 32;  // longer "sequences" are noise, not keys

enum class Kind { Incomplete, Key, Nothing };

struct Parse {
  Kind kind = Kind::Nothing;
  size_t length = 0;
  PcKey key{};
};

Parse KeyOf(size_t length, PcKey key) { return {Kind::Key, length, key}; }
Parse Extended(size_t length, uint8_t scan) { return KeyOf(length, PcKey{0, scan}); }
Parse Skip(size_t length) { return {Kind::Nothing, length, {}}; }
Parse Incomplete() { return {Kind::Incomplete, 0, {}}; }

// The keys that terminals report by sequence, with their PC scan codes unmodified and
// with Shift, Ctrl and Alt (the enhanced keyboard's codes; Shift keeps the plain code
// where the PC has no code of its own).
enum class Named { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1 };

struct Scans {
  uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<Scans, 10> kMovementScans = {{{72, 72, 141, 152},    // Up
                                                   {80, 80, 145, 160},    // Down
                                                   {75, 75, 115, 155},    // Left
                                                   {77, 77, 116, 157},    // Right
                                                   {71, 71, 119, 151},    // Home
                                                   {79, 79, 117, 159},    // End
                                                   {73, 73, 132, 153},    // PgUp
                                                   {81, 81, 118, 161},    // PgDn
                                                   {82, 82, 146, 162},    // Ins
                                                   {83, 83, 147, 163}}};  // Del

// F1 to F12 as function key number 1 to 12.
Scans FunctionScans(int number) {
  if (number <= 10) {
    const auto n = static_cast<uint8_t>(number - 1);
    return {static_cast<uint8_t>(59 + n), static_cast<uint8_t>(84 + n),
            static_cast<uint8_t>(94 + n), static_cast<uint8_t>(104 + n)};
  }
  const auto n = static_cast<uint8_t>(number - 11);
  return {static_cast<uint8_t>(133 + n), static_cast<uint8_t>(135 + n),
          static_cast<uint8_t>(137 + n), static_cast<uint8_t>(139 + n)};
}

// xterm's modifier parameter is 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
uint8_t ModifiedScan(const Scans& scans, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return scans.ctrl;
  if (bits & (2 | 8)) return scans.alt;
  if (bits & 1) return scans.shift;
  return scans.plain;
}

constexpr int kShiftModifier = 2, kCtrlModifier = 5;

// Key (function key 1 to 12 when key is F1) with the xterm modifier.
Parse NamedKey(size_t length, Named key, int modifier, int function = 0) {
  const Scans scans =
      key == Named::F1 ? FunctionScans(function) : kMovementScans[static_cast<size_t>(key)];
  return Extended(length, ModifiedScan(scans, modifier));
}

// The letter keys' scan codes, which the PC reports with Alt.
constexpr std::array<uint8_t, 26> kLetterScans = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                  36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                  31, 20, 22, 47, 17, 45, 21, 44};

// Scan code of Alt with the character, 0 when the PC has none.
uint8_t AltScan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScans[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScans[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
  switch (c) {
    case '0':
      return 129;
    case '-':
      return 130;
    case '=':
      return 131;
    case '[':
      return 26;
    case ']':
      return 27;
    case ';':
      return 39;
    case '\'':
      return 40;
    case '`':
      return 41;
    case '\\':
      return 43;
    case ',':
      return 51;
    case '.':
      return 52;
    case '/':
      return 53;
    case Key::Backspace:
    case 127:
      return 14;  // Alt-Backspace
    case Key::Enter:
      return 28;  // Alt-Enter
    default:
      return 0;
  }
}

// A single byte as the PC gives it: Backspace (127 or 8) is 8, line feed is Enter,
// Ctrl-@ (0) is the extended code 3.
Parse PlainByte(uint8_t c) {
  if (c == 0) return Extended(1, 3);
  if (c == 127) return KeyOf(1, {Key::Backspace, 0});
  if (c == 10) return KeyOf(1, {Key::Enter, 0});
  return KeyOf(1, {c, 0});
}

// Parameters of a control sequence: "1;5" gives 1 and 5; absent ones give 1.
struct Params {
  int first = 1;
  int modifier = 1;
};

Params ParseParams(std::string_view text) {
  Params p;
  const size_t semi = text.find(';');
  const std::string_view a = text.substr(0, semi);
  if (!a.empty()) std::from_chars(a.data(), a.data() + a.size(), p.first);
  if (semi != std::string_view::npos) {
    const std::string_view b = text.substr(semi + 1);
    std::from_chars(b.data(), b.data() + b.size(), p.modifier);
  }
  return p;
}

// The modifier of a sequence ending in a letter: the second parameter ("1;5"), or the
// only one in the older forms (ESC [ 5 H, ESC O 5 H).
int LetterModifier(std::string_view text) {
  const Params p = ParseParams(text);
  return text.find(';') == std::string_view::npos ? p.first : p.modifier;
}

// ESC [ n ~ and rxvt's ESC [ n ^ (Ctrl), ESC [ n $ (Shift), ESC [ n @ (Ctrl-Shift).
Parse TildeKey(size_t length, const Params& p, char final) {
  int modifier = p.modifier;
  if (final == '^') modifier = kCtrlModifier;
  if (final == '$') modifier = kShiftModifier;
  if (final == '@') modifier = kCtrlModifier + 1;
  switch (p.first) {
    case 1:
    case 7:
      return NamedKey(length, Named::Home, modifier);
    case 2:
      return NamedKey(length, Named::Ins, modifier);
    case 3:
      return NamedKey(length, Named::Del, modifier);
    case 4:
    case 8:
      return NamedKey(length, Named::End, modifier);
    case 5:
      return NamedKey(length, Named::PgUp, modifier);
    case 6:
      return NamedKey(length, Named::PgDn, modifier);
    default:
      break;
  }
  // F1-F5 are 11-15, F6-F10 are 17-21, F11 and F12 are 23 and 24; 25-34 are Shift-F
  // keys that rxvt and the Linux console number differently, and are dropped.
  constexpr std::array<int, 12> kFunctionCodes = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (size_t i = 0; i < kFunctionCodes.size(); ++i) {
    if (kFunctionCodes[i] == p.first)
      return NamedKey(length, Named::F1, modifier, static_cast<int>(i) + 1);
  }
  return Skip(length);
}

// The final letter of ESC [ ... x or ESC O ... x; lower case a-d are rxvt's modified
// arrows (Shift after ESC [, Ctrl after ESC O).
Parse LetterKey(size_t length, char final, int modifier, int lowerModifier) {
  switch (final) {
    case 'A':
      return NamedKey(length, Named::Up, modifier);
    case 'B':
      return NamedKey(length, Named::Down, modifier);
    case 'C':
      return NamedKey(length, Named::Right, modifier);
    case 'D':
      return NamedKey(length, Named::Left, modifier);
    case 'H':
      return NamedKey(length, Named::Home, modifier);
    case 'F':
      return NamedKey(length, Named::End, modifier);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return NamedKey(length, Named::F1, modifier, final - 'P' + 1);
    case 'a':
      return NamedKey(length, Named::Up, lowerModifier);
    case 'b':
      return NamedKey(length, Named::Down, lowerModifier);
    case 'c':
      return NamedKey(length, Named::Right, lowerModifier);
    case 'd':
      return NamedKey(length, Named::Left, lowerModifier);
    case 'Z':
      return Extended(length, 15);  // Shift-Tab
    default:
      return Skip(length);
  }
}

// The keypad in application mode: ESC O M is Enter, ESC O j..y the signs and digits.
Parse KeypadKey(size_t length, char final) {
  constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (final == 'M') return KeyOf(length, {Key::Enter, 0});
  if (final >= 'j' && final <= 'y')
    return KeyOf(length, {static_cast<uint8_t>(kKeypad[final - 'j']), 0});
  return Skip(length);
}

// Skips the parameter bytes from `from`: the index of the byte after them (the final
// byte, or the end when the sequence is not complete yet).
size_t FindFinal(std::string_view b, size_t from) {
  size_t i = from;
  while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  return i;
}

bool IsFinal(char c) { return c >= 0x20 && c <= 0x7E; }

Parse ParseCsi(std::string_view b) {
  if (b.size() > 2 && b[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (b.size() < 4) return Incomplete();
    if (b[3] >= 'A' && b[3] <= 'E') return NamedKey(4, Named::F1, 1, b[3] - 'A' + 1);
    return Skip(4);
  }
  const size_t i = FindFinal(b, 2);
  if (i >= kLongestSequence) return Skip(i);
  if (i == b.size()) return Incomplete();
  if (!IsFinal(b[i])) return Skip(i);  // broken off; the byte starts anew
  const Params p = ParseParams(b.substr(2, i - 2));
  const char final = b[i];
  if (final == '~' || final == '^' || final == '$' || final == '@')
    return TildeKey(i + 1, p, final);
  return LetterKey(i + 1, final, LetterModifier(b.substr(2, i - 2)), kShiftModifier);
}

Parse ParseSs3(std::string_view b) {
  const size_t i = FindFinal(b, 2);  // some terminals send ESC O 5 H
  if (i >= kLongestSequence) return Skip(i);
  if (i == b.size()) return Incomplete();
  if (!IsFinal(b[i])) return Skip(i);
  const char final = b[i];
  if (final == 'M' || (final >= 'j' && final <= 'y')) return KeypadKey(i + 1, final);
  return LetterKey(i + 1, final, LetterModifier(b.substr(2, i - 2)), kCtrlModifier);
}

Parse ParseEscape(std::string_view b) {
  if (b.size() == 1) return Incomplete();
  if (b[1] == '[') return ParseCsi(b);
  if (b[1] == 'O') return ParseSs3(b);
  if (const uint8_t scan = AltScan(static_cast<uint8_t>(b[1]))) return Extended(2, scan);
  return KeyOf(1, {Key::Esc, 0});  // Esc, then the next byte on its own
}

// Bytes that never completed: a lone Esc is Esc, ESC [ and ESC O are Alt-[ and Alt-O,
// anything longer is dropped.
Parse ParseStale(std::string_view b) {
  if (b.size() == 1 && b[0] == kEsc) return KeyOf(1, {Key::Esc, 0});
  if (b.size() == 2 && b[0] == kEsc) return Extended(2, AltScan(static_cast<uint8_t>(b[1])));
  return Skip(b.size());
}

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Parse ParseUtf8(std::string_view b) {
  const auto lead = static_cast<uint8_t>(b[0]);
  const size_t length = Utf8Length(lead);
  if (length == 0) return Skip(1);
  char32_t ch = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i >= b.size()) return Incomplete();
    const auto c = static_cast<uint8_t>(b[i]);
    if ((c & 0xC0) != 0x80) return Skip(i);
    ch = (ch << 6) | (c & 0x3F);
  }
  // xterm, unless told to send Meta as an Esc prefix, sends Alt-a as the letter with its
  // eighth bit set: "á" (or "Á"). Nothing in the program takes that letter as text, and
  // Alt-A is the editor's go-to-address key, so it counts as Alt-A.
  if (ch == U'\u00E1' || ch == U'\u00C1') return Extended(length, AltScan('a'));
  const int code = Cp437FromUnicode(ch);
  if (code < 128) return Skip(length);  // not on the PC keyboard (or an overlong form)
  return KeyOf(length, {static_cast<uint8_t>(code), 0});
}

Parse ParseAt(std::string_view b, bool utf8) {
  const auto c = static_cast<uint8_t>(b[0]);
  if (c == kEsc) return ParseEscape(b);
  if (c >= 0x80 && utf8) return ParseUtf8(b);
  return PlainByte(c);
}
}  // namespace

std::optional<PcKey> KeyDecoder::Next(bool timedOut) {
  while (!bytes_.empty()) {
    Parse p = ParseAt(bytes_, utf8_);
    if (p.kind == Kind::Incomplete) {
      if (!timedOut) return std::nullopt;
      p = ParseStale(bytes_);
    }
    bytes_.erase(0, p.length);
    if (p.kind == Kind::Key) return p.key;
  }
  return std::nullopt;
}

std::vector<PcKey> DecodeKeys(std::string_view bytes, bool utf8) {
  KeyDecoder decoder(utf8);
  decoder.Push(bytes);
  std::vector<PcKey> keys;
  while (auto key = decoder.Next(true)) keys.push_back(*key);
  return keys;
}

}  // namespace r5x

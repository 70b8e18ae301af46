#pragma once
// Bytes as text: UTF-8 sequences, what an editor leaves in a file, and text escaped so
// that a message line cannot be garbled by it.

#include <cstddef>
#include <string>
#include <string_view>

namespace r5x {

// The length of the well-formed UTF-8 sequence of two to four bytes at `at`, 0 when
// there is none (an ASCII byte, a stray continuation byte, a cut, overlong or surrogate
// sequence, a code point above 10FFFF).
size_t Utf8Length(std::string_view s, size_t at);

// Control characters and every byte that is not part of well-formed UTF-8 escaped
// ("a\rb", "\x00", "\xFF"); UTF-8 characters stay as they are.
std::string Escaped(std::string_view text);

// The offset of the first byte that is not text (printable characters and line ends, in
// UTF-8: what an editor leaves), npos when there is none.
size_t FirstNonText(std::string_view s);
// Text in UTF-8 throughout, and not empty.
bool Utf8Text(std::string_view s);
// UTF-16 text: ASCII text with a zero byte after (or before) each character, after a
// byte order mark that names the order or without one.
bool Utf16Text(std::string_view s);

}  // namespace r5x

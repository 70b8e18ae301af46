#pragma once
// Code page 437, the character set of the PC text screen, as Unicode: what the terminal
// front end draws for each cell and how a typed Unicode character maps back to a code.

#include <cstdint>

namespace r5x {

// The glyph a PC text screen shows for the code: the IBM graphic characters for 1 to 31
// and 127, the box drawing, shade and block characters, the accented letters and the
// Greek and mathematical signs. 0 and 255 show as blanks.
char32_t Cp437Glyph(uint8_t code);

// The code whose glyph is the character, for keys typed on a Unicode keyboard: ASCII
// 1 to 127 stand for themselves, other characters give a code 128 to 255; -1 when code
// page 437 has no such character.
int Cp437FromUnicode(char32_t ch);

}  // namespace r5x

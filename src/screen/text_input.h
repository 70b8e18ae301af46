#pragma once
// The line-input field and the single-key choice.

#include <bitset>
#include <cstdint>
#include <string>

#include "console/text_console.h"

namespace r5x {

// The text ReadLine returns for a cancelled field.
inline const std::string EscText = "\x1b";

using CharSet = std::bitset<256>;
CharSet MakeCharSet(std::string_view chars);

// Reads at most maxLength characters (32..127) with echo; Esc gives EscText.
void ReadLine(TextConsole& con, std::string& text, int maxLength);
// Reads keys until one in `allowed` (upper-cased); echoes at window (x, y). Returns it,
// or 27 when Esc is allowed and typed (and also once the input has ended).
uint8_t AskChoice(TextConsole& con, uint8_t& result, const CharSet& allowed, int x, int y);

// The upper-case letter of a lower-case one; any other character unchanged.
uint8_t UpCase(uint8_t ch);

}  // namespace r5x

#pragma once
#include <cstdint>
#include <string_view>

#include "console/text_console.h"

namespace r5x {

struct FileErrorText {
  uint16_t code;
  std::string_view text;
};

// The message line of a file error code; empty when the code has none.
std::string_view FileErrorMessage(uint16_t code);
// Writes the code's text and a line break; nothing at all for an unknown code.
void ShowFileError(TextConsole& con, uint16_t code);

}  // namespace r5x
